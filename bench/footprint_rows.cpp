// What the module leaves behind: the host's private bytes after many
// requests, and the module's file with what it imports.
#include "bench/bench.h"

#include <psapi.h>

#include <math.h>

#include <algorithm>

namespace {

// The process's private bytes: its commit charge, which Windows reports as
// PagefileUsage and again as PrivateUsage. Wine 8 leaves PrivateUsage 0 and
// reports in PagefileUsage the process's private memory that is in use
// (resident or swapped), which grows as a leak does.
double private_bytes() {
    PROCESS_MEMORY_COUNTERS counters = {};
    // GetProcessMemoryInfo takes the size of the caller's structure from cb, so it must be set
    // before the call.
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        fail("cannot read the process's memory counters");
    return (double)counters.PagefileUsage;
}

// Private bytes after 1,000 requests and after 100,000, typical requests and
// GET Version taking turns.
struct Footprint {
    double after_thousand;
    double after_hundred_thousand;
};

// Sends 100,000 requests in one run and samples twice on the way. What a module allocates once,
// within its first 1,000 requests, is in both figures and cancels out in their difference; only
// what the later 99,000 leave behind shows as growth.
Footprint footprint(SaoriModule& module) {
    Footprint figures = {0, 0};
    for (int i = 1; i <= 100000; i++) {
        // Odd turns send the typical request, even ones GET Version. Both must be answered 204, so
        // the module has to be in a state that allows it before the loop starts.
        if (module.request(i % 2 ? typical_request : get_version_request).bytes != no_content)
            fail(printf_text("%s did not answer 204 No Content", module.name().c_str()).c_str());
        if (i == 1000) figures.after_thousand = private_bytes();
    }
    figures.after_hundred_thousand = private_bytes();
    return figures;
}

// The sign is written by hand because format_bytes gets the magnitude: 4,096 bytes less gives "-"
// and the text for 4,096. Comparing with 0 is exact, as both figures are whole byte counts.
std::string footprint_text(const Footprint& figures) {
    double growth = figures.after_hundred_thousand - figures.after_thousand;
    return format_bytes(figures.after_thousand) + " → " +
           format_bytes(figures.after_hundred_thousand) +
           (growth == 0 ? std::string(" (no growth)")
                        : " (" + std::string(growth > 0 ? "+" : "-") + format_bytes(fabs(growth)) + ")");
}

std::string file_text(const char* path) {
    std::string bytes;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) fail(printf_text("cannot open %s", path).c_str());
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, NULL) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

// Copies a T out of the file's bytes with memcpy, so the offset need not be aligned for T. T must
// be a plain structure.
template <class T>
T read_at(const std::string& image, size_t offset) {
    T value;
    if (offset + sizeof value > image.size()) fail("the DLL file ends inside its headers");
    memcpy(&value, image.data() + offset, sizeof value);
    return value;
}

// The names of the DLLs that a PE file imports, read from its import table.
std::vector<std::string> imported_dlls(const std::string& image) {
    LONG header_offset = read_at<IMAGE_DOS_HEADER>(image, 0).e_lfanew;
    // This is the 32-bit layout; in a 64-bit image the data directories lie at other offsets.
    IMAGE_NT_HEADERS32 headers = read_at<IMAGE_NT_HEADERS32>(image, (size_t)header_offset);
    if (headers.Signature != IMAGE_NT_SIGNATURE) fail("not a PE file");
    // The section table follows the optional header, whose length the file itself states. With
    // headers at 128 and an optional header of 224 bytes, it starts at 128 + 24 + 224 = 376.
    size_t sections = (size_t)header_offset + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                      headers.FileHeader.SizeOfOptionalHeader;
    // Turns an address in the loaded image into an offset in the file. For a section at 0x2000
    // with 0x200 bytes stored at 0x600, address 0x2010 becomes 0x610, while 0x2200 is already
    // outside it.
    auto file_offset = [&](DWORD address) -> size_t {
        for (WORD i = 0; i < headers.FileHeader.NumberOfSections; i++) {
            IMAGE_SECTION_HEADER section =
                read_at<IMAGE_SECTION_HEADER>(image, sections + i * sizeof(IMAGE_SECTION_HEADER));
            if (address >= section.VirtualAddress &&
                address < section.VirtualAddress + section.SizeOfRawData)
                return address - section.VirtualAddress + section.PointerToRawData;
        }
        // The lambda has no value to return here, so it relies on fail not returning.
        fail("an import lies outside every section");
    };
    std::vector<std::string> names;
    DWORD table = headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    if (table == 0) return names;
    // Descriptors lie one after another, so only the table's start is translated. A descriptor
    // whose Name is 0 ends the list.
    for (size_t entry = file_offset(table);; entry += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR import = read_at<IMAGE_IMPORT_DESCRIPTOR>(image, entry);
        if (import.Name == 0) break;
        size_t name = file_offset(import.Name);
        names.push_back(std::string(image.c_str() + name));
    }
    return names;
}

// Takes the name by value to lower-case its own copy, since import tables spell names in varying
// case: "KERNEL32.dll" matches.
bool is_system_dll(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    return name == "kernel32.dll" || name == "user32.dll" || name == "msvcrt.dll";
}

std::string module_path(SaoriModule& module) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module.library(), path, MAX_PATH);
    // A path that does not fit is cut off and reported with the buffer's full length, so MAX_PATH
    // counts as failure too.
    if (length == 0 || length == MAX_PATH) fail("cannot find the module's file");
    return path;
}

}  // namespace

// The pair is bound before the requests are counted and the hook removed after both runs. Both
// modules share one process, so each figure covers the whole process; only zarlo's growth decides
// the verdict, and a single byte more misses it.
void add_memory_row(Table& table, SaoriModule& zarlo, SaoriModule& floor,
                    const Desktop& desktop) {
    if (zarlo.request(hwnd_request(desktop.first, desktop.second)).bytes != no_content)
        fail("zarlo.dll did not bind the pair");
    Footprint zarlo_figures = footprint(zarlo);
    Footprint floor_figures = footprint(floor);
    if (!zarlo.unload()) fail("zarlo.dll did not remove its hook");
    bool grew = zarlo_figures.after_hundred_thousand > zarlo_figures.after_thousand;
    table.push_back({"memory: private bytes after 1,000 → 100,000 requests",
                     footprint_text(zarlo_figures), footprint_text(floor_figures), "", "",
                     "no growth", grew ? Missed : Met});
}

void add_size_row(Table& table, SaoriModule& zarlo, SaoriModule& floor) {
    std::string image = file_text(module_path(zarlo).c_str());
    std::vector<std::string> imports = imported_dlls(image);
    std::string import_text;
    // An empty import list does not pass as system DLLs only, and one foreign name turns the
    // result false for good.
    bool system_only = !imports.empty();
    for (const std::string& name : imports) {
        import_text += (import_text.empty() ? "" : ", ") + name;
        system_only = system_only && is_system_dll(name);
    }
    double size = (double)image.size();
    double floor_size = (double)file_text(module_path(floor).c_str()).size();
    // The limit is inclusive: 32,768 bytes meet it, 32,769 miss it. The floor's size is shown for
    // comparison only.
    table.push_back({"size: zarlo.dll on disk, its imports",
                     format_bytes(size) + "; " + import_text, format_bytes(floor_size), "", "",
                     "≤ 32 KiB, system DLLs only",
                     size <= 32 * 1024 && system_only ? Met : Missed});
}
