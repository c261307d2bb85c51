// zarlo_bench: what zarlo.dll costs its host, against the floor, as one table.
//
//   zarlo_bench.exe [--hook-instructions=ON,OFF,PASS_ON]
//                   [--request-instructions=TYPICAL,VERSION]
//                   [--large-instructions=64KIB,1MIB] [--rows=GROUP,...]
//
// GROUP is one of requests, hook, follow, memory, size; all by default.
// The hook's and the request path's own instruction counts (per request;
// for the large requests, per request of 64 KiB and of 1 MiB) come from the
// native count under callgrind (make bench passes them on); under Windows or
// Wine alone those rows say where to get them.
#include "bench/bench.h"

#include <stdlib.h>

void add_hook_instruction_row(Table& table, const char* figures) {
    const char* name = "hook, a message it ignores (instructions, natively)";
    double following_on = 0;
    double following_off = 0;
    double pass_on = 0;
    if (!figures || sscanf(figures, "%lf,%lf,%lf", &following_on, &following_off, &pass_on) != 3) {
        table.push_back({name, "counted by make bench", "", "", "", "≤ +20 instructions", Informative});
        return;
    }
    double beyond = std::max(following_on, following_off) - pass_on;
    table.push_back({name, printf_text("%.0f (following on), %.0f (off)", following_on, following_off),
                     printf_text("%.0f (passes on only)", pass_on), printf_text("%+.0f", beyond), "",
                     "≤ +20 instructions", beyond <= 20 ? Met : Missed});
}

// The module's own instructions for one request, held to the floor of the
// design (867 and 539 when it was set) with a little room, as guards against
// a regress; why the floor is where it is, docs/performance.md tells.
static void add_request_instruction_rows(Table& table, const char* figures) {
    const struct {
        const char* name;
        double target;
    } rows[] = {
        {"typical request (EXECUTE), 129 B (own instructions, natively)", 880},
        {"GET Version, 81 B (own instructions, natively)", 550},
    };
    double counts[2] = {0, 0};
    bool counted = figures && sscanf(figures, "%lf,%lf", &counts[0], &counts[1]) == 2;
    for (int i = 0; i < 2; i++) {
        std::string target = printf_text("≤ %.0f instructions", rows[i].target);
        if (!counted) {
            table.push_back({rows[i].name, "counted by make bench", "", "", "", target, Informative});
            continue;
        }
        table.push_back({rows[i].name, printf_text("%.0f", counts[i]), "", "", "", target,
                         counts[i] <= rows[i].target ? Met : Missed});
    }
}

// The module's own instructions per byte of a large request, 1 MiB against
// 64 KiB: exact counts, where the time per byte under Wine goes with the
// load of the machine and with how the system serves large blocks. The parse
// is linear, so the two differ by the few lines' worth that a request costs
// whatever its size.
static void add_large_instruction_row(Table& table, const char* figures) {
    const char* name = "large request, own instructions per byte, 1 MiB against 64 KiB (natively)";
    const double limit = 1.05;
    const std::string target = "≤ " + format_ratio(limit);
    double per_small = 0;
    double per_big = 0;
    if (!figures || sscanf(figures, "%lf,%lf", &per_small, &per_big) != 2 || per_small <= 0) {
        table.push_back({name, "counted by make bench", "", "", "", target, Informative});
        return;
    }
    double small_per_byte = per_small / (64 * 1024);
    double big_per_byte = per_big / (1024 * 1024);
    double ratio = big_per_byte / small_per_byte;
    table.push_back({name, printf_text("%.3f (1 MiB)", big_per_byte),
                     printf_text("%.3f (64 KiB)", small_per_byte), format_ratio_for(ratio, limit), "",
                     target, ratio <= limit ? Met : Missed});
}

static bool wanted(const char* rows, const char* group) {
    if (!rows) return true;
    std::string list = std::string(",") + rows + ",";
    return list.find(std::string(",") + group + ",") != std::string::npos;
}

int main(int argc, char** argv) {
    const char* hook_instructions = NULL;
    const char* request_instructions = NULL;
    const char* large_instructions = NULL;
    const char* rows = NULL;
    for (int i = 1; i < argc; i++) {
        const char instructions_option[] = "--hook-instructions=";
        const char request_option[] = "--request-instructions=";
        const char large_option[] = "--large-instructions=";
        const char rows_option[] = "--rows=";
        if (strncmp(argv[i], instructions_option, sizeof instructions_option - 1) == 0)
            hook_instructions = argv[i] + sizeof instructions_option - 1;
        else if (strncmp(argv[i], request_option, sizeof request_option - 1) == 0)
            request_instructions = argv[i] + sizeof request_option - 1;
        else if (strncmp(argv[i], large_option, sizeof large_option - 1) == 0)
            large_instructions = argv[i] + sizeof large_option - 1;
        else if (strncmp(argv[i], rows_option, sizeof rows_option - 1) == 0)
            rows = argv[i] + sizeof rows_option - 1;
        else
            fail("usage: zarlo_bench.exe [--hook-instructions=ON,OFF,PASS_ON] "
                 "[--request-instructions=TYPICAL,VERSION] [--large-instructions=64KIB,1MIB] "
                 "[--rows=GROUP,...]");
    }
    SetConsoleOutputCP(CP_UTF8);

    on_refused_window_call(fail_on_refused_window_call);
    SaoriModule zarlo;
    SaoriModule floor;
    open_bench_module(zarlo, "zarlo.dll");
    open_bench_module(floor, "floor.dll");
    Desktop desktop = {create_plain_window(Placement{100, 100, 300, 200}),
                       create_plain_window(Placement{600, 300, 200, 100})};
    // A host's window is the foreground one while its user works with it.
    // (Under Wine, large requests measure markedly slower while no window of
    // the process is active.)
    SetForegroundWindow(desktop.second);
    handle_waiting_messages();

    Table table;
    if (wanted(rows, "requests")) {
        add_request_instruction_rows(table, request_instructions);
        add_request_rows(table, zarlo, floor, desktop);
        add_large_instruction_row(table, large_instructions);
    }
    if (wanted(rows, "hook")) {
        add_hook_instruction_row(table, hook_instructions);
        add_hook_rows(table, zarlo, floor.library(), desktop);
    }
    if (wanted(rows, "follow")) add_follow_rows(table, zarlo, floor.library(), desktop);
    if (wanted(rows, "memory")) add_memory_row(table, zarlo, floor, desktop);
    if (wanted(rows, "size")) add_size_row(table, zarlo, floor);

    std::string text = format_table(table);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), (DWORD)text.size(), &written, NULL);

    DestroyWindow(desktop.first);
    DestroyWindow(desktop.second);
    close_bench_module(zarlo);
    close_bench_module(floor);
    return 0;
}
