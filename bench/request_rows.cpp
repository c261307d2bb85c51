// What one request costs the host, against the floor module answering the
// same bytes. Host blocks are made before the clock starts and responses
// released after it stops, so the time is the module's alone.
#include "bench/bench.h"

namespace {

// The host's side of a batch of requests of the same bytes.
struct Batch {
    std::vector<HGLOBAL> blocks;
    std::vector<HGLOBAL> responses;
    std::vector<LONG> lengths;
};

// Seconds per request over `count` requests of `bytes`, each to be answered
// with the no-content response.
double time_requests(const SaoriModule& module, const std::string& bytes, int count) {
    Batch batch;
    for (int i = 0; i < count; i++) batch.blocks.push_back(host_block(bytes));
    batch.responses.resize((size_t)count);
    batch.lengths.assign((size_t)count, (LONG)bytes.size());
    double start = now_seconds();
    for (size_t i = 0; i < (size_t)count; i++)
        batch.responses[i] = module.request(batch.blocks[i], &batch.lengths[i]);
    double seconds = now_seconds() - start;
    for (size_t i = 0; i < (size_t)count; i++) {
        if (!batch.responses[i] || batch.lengths[i] != (LONG)no_content.size() ||
            memcmp(batch.responses[i], no_content.data(), no_content.size()) != 0)
            fail(printf_text("%s did not answer 204 No Content", module.file).c_str());
        GlobalFree(batch.responses[i]);
    }
    return seconds / count;
}

PairFigures compare(const SaoriModule& zarlo, const SaoriModule& floor, const std::string& bytes,
                    int count, int rounds) {
    // One batch each before measuring, so that both heaps have settled.
    time_requests(zarlo, bytes, count);
    time_requests(floor, bytes, count);
    return measure_alternately(
        rounds, [&] { return time_requests(zarlo, bytes, count); },
        [&] { return time_requests(floor, bytes, count); });
}

// An EXECUTE request of exactly `size` bytes: the usual headers, the command,
// then argument lines of 64 bytes each, as a script that passes a long list
// would send; the last argument is lengthened to make the size exact.
std::string large_request(size_t size) {
    std::string text = "EXECUTE SAORI/1.0\r\nCharset: Shift_JIS\r\nSender: AYA\r\n"
                       "SecurityLevel: local\r\nArgument0: unzarlo\r\n";
    for (unsigned index = 1; text.size() + 64 + 2 <= size; index++) {
        std::string line = printf_text("Argument%u: ", index);
        text += line + std::string(62 - line.size(), 'x') + "\r\n";
    }
    text.insert(text.size() - 2, size - 2 - text.size(), 'x');
    return text + "\r\n";
}

void add_pair_row(Table& table, const char* name, const PairFigures& figures, double limit) {
    double ratio = figures.zarlo / figures.baseline;
    table.push_back({name, format_time(figures.zarlo), format_time(figures.baseline),
                     format_ratio(ratio), "≤ " + format_ratio(limit) + " the floor",
                     ratio <= limit ? Met : Missed});
}

std::string per_byte(double seconds_per_request, size_t size) {
    return printf_text("%.2f ns/B", seconds_per_request / (double)size * 1e9);
}

}  // namespace

void add_request_rows(Table& table, const SaoriModule& zarlo, const SaoriModule& floor,
                      const Desktop& desktop) {
    if (send_request(zarlo, hwnd_request(desktop.first, desktop.second)) != no_content)
        fail("zarlo.dll did not bind the pair");
    // YAYA's form of an EXECUTE request; the pair is bound, so "unzarlo" is
    // answered 204 like the floor's fixed answer, and it moves no window.
    const std::string typical =
        "EXECUTE SAORI/1.0\r\nCharset: Shift_JIS\r\nSender: AYA\r\nSecurityLevel: local\r\n"
        "Argument0: unzarlo\r\nArgument1: 123\r\nArgument2: 456\r\n\r\n";
    const std::string version =
        "GET Version SAORI/1.0\r\nCharset: Shift_JIS\r\nSender: AYA\r\nSecurityLevel: local\r\n\r\n";
    add_pair_row(table, printf_text("typical request (EXECUTE, %u B)", (unsigned)typical.size()).c_str(),
                 compare(zarlo, floor, typical, 2000, 31), 2.0);
    add_pair_row(table, printf_text("GET Version (%u B)", (unsigned)version.size()).c_str(),
                 compare(zarlo, floor, version, 2000, 31), 2.0);

    const size_t small = 64 * 1024;
    const size_t big = 1024 * 1024;
    PairFigures small_figures = compare(zarlo, floor, large_request(small), 32, 15);
    PairFigures big_figures = compare(zarlo, floor, large_request(big), 4, 11);
    double small_ratio = small_figures.zarlo / small_figures.baseline;
    table.push_back({"large request, 64 KiB", per_byte(small_figures.zarlo, small),
                     per_byte(small_figures.baseline, small), format_ratio(small_ratio),
                     "≤ 25× the floor", small_ratio <= 25 ? Met : Missed});
    table.push_back({"large request, 1 MiB", per_byte(big_figures.zarlo, big),
                     per_byte(big_figures.baseline, big),
                     format_ratio(big_figures.zarlo / big_figures.baseline), "", Informative});
    double growth = (big_figures.zarlo / big) / (small_figures.zarlo / small);
    table.push_back({"large request, 1 MiB per byte against 64 KiB", per_byte(big_figures.zarlo, big),
                     per_byte(small_figures.zarlo, small) + " (64 KiB)", format_ratio(growth),
                     "≤ 1.20×", growth <= 1.2 ? Met : Missed});
    if (!zarlo.unload()) fail("zarlo.dll did not remove its hook");
}
