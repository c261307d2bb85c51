// What one request costs the host, against the floor module answering the
// same bytes. Host blocks are made before the clock starts and responses
// released after it stops, so the time is the module's alone.
#include "bench/bench.h"
#include "bench/large_request.h"

namespace {

// A module's bare request, called with no host work around it, and the
// module's name for a report.
struct TimedRequest {
    SaoriRequest request;
    const char* name;
};

TimedRequest bare_request(SaoriModule& module) {
    return {module.request_function(), module.name().c_str()};
}

// The host's side of a batch of requests of the same bytes.
struct Batch {
    std::vector<HGLOBAL> blocks;
    std::vector<HGLOBAL> responses;
    std::vector<long> lengths;
};

// Seconds per request over `count` requests of `bytes`, each to be answered
// with the no-content response.
double time_requests(const TimedRequest& module, const std::string& bytes, int count) {
    Batch batch;
    for (int i = 0; i < count; i++) batch.blocks.push_back(bench_block(bytes));
    batch.responses.resize((size_t)count);
    batch.lengths.assign((size_t)count, (long)bytes.size());
    double start = now_seconds();
    for (size_t i = 0; i < (size_t)count; i++)
        batch.responses[i] = module.request(batch.blocks[i], &batch.lengths[i]);
    double seconds = now_seconds() - start;
    for (size_t i = 0; i < (size_t)count; i++) {
        if (!batch.responses[i] || batch.lengths[i] != (long)no_content.size() ||
            memcmp(batch.responses[i], no_content.data(), no_content.size()) != 0)
            fail(printf_text("%s did not answer 204 No Content", module.name).c_str());
        GlobalFree(batch.responses[i]);
    }
    return seconds / count;
}

Comparison compare(const TimedRequest& zarlo, const TimedRequest& baseline,
                    const std::string& bytes, int count, int rounds) {
    // One batch each before measuring, so that the heap has settled.
    time_requests(zarlo, bytes, count);
    time_requests(baseline, bytes, count);
    return measure_alternately(
        rounds, [&] { return time_requests(zarlo, bytes, count); },
        [&] { return time_requests(baseline, bytes, count); });
}

// The lines that zarlo finds in `bytes`: one more than the CR LF pairs, which
// cannot overlap.
uint32_t crlf_lines(const std::string& bytes) {
    uint32_t lines = 1;
    for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2))
        lines++;
    return lines;
}

// The floor module's request_with_tables, its tables sized for the lines of
// `bytes` exactly as zarlo sizes its own: the least that a module of zarlo's
// design can cost.
TimedRequest least_of_the_design(SaoriModule& floor, const std::string& bytes) {
    void(__cdecl * set_table_lines)(uint32_t) =
        (void(__cdecl*)(uint32_t))(void*)GetProcAddress(floor.library(), "set_table_lines");
    TimedRequest least = {
        (SaoriRequest)(void*)GetProcAddress(floor.library(), "request_with_tables"), "floor.dll"};
    if (!set_table_lines || !least.request) fail("floor.dll lacks request_with_tables");
    set_table_lines(crlf_lines(bytes));
    return least;
}

// To three significant figures, so that a ratio beside two of them agrees
// with their quotient to the places it is printed with.
std::string per_byte(double seconds_per_byte) {
    double nanoseconds = seconds_per_byte * 1e9;
    return printf_text(nanoseconds < 100 ? "%#.3g ns/B" : "%.0f ns/B", nanoseconds);
}

// A small request against the least of the design (the floor with zarlo's
// four tables of the same sizes, on the same heap), which is what the module's
// own work is held to, as a guard against a regress: the own instructions
// are at the design's floor, and the time's rounds spread too widely under
// Wine to judge a closer limit; then against the bare floor, for scale.
void add_small_rows(Table& table, const char* name, const TimedRequest& zarlo,
                    SaoriModule& floor, const std::string& bytes) {
    const int count = 250;
    const int rounds = 61;
    const double limit = 1.20;
    Comparison against_least =
        compare(zarlo, least_of_the_design(floor, bytes), bytes, count, rounds);
    table.push_back({printf_text("%s, %u B", name, (unsigned)bytes.size()),
                     format_time(against_least.zarlo),
                     format_time(against_least.baseline) + " (the floor and four tables alone)",
                     format_ratio_for(against_least.ratio.median, limit),
                     format_spread(against_least.ratio, limit),
                     "≤ " + format_ratio(limit) + " the floor and four tables alone",
                     against_least.ratio.median <= limit ? Met : Missed});
    Comparison against_floor = compare(zarlo, bare_request(floor), bytes, count, rounds);
    table.push_back({printf_text("%s: against the bare floor, for scale", name),
                     format_time(against_floor.zarlo),
                     format_time(against_floor.baseline) + " (the floor)",
                     format_ratio(against_floor.ratio.median), format_spread(against_floor.ratio), "",
                     Informative});
}

// Requests of 64 KiB and of 1 MiB, from both modules, all four taken in each
// round. Each round gives the two ratios to the floor and how the module's
// own cost per byte (what it takes beyond the floor, which alone meets the
// platform's cost of large blocks) grows from 64 KiB to 1 MiB; each row
// prints its own median round. That growth is shown for scale only: its
// rounds spread too widely on a loaded machine to judge, so the linearity is
// judged on the own instructions per byte counted natively (main.cpp).
void add_large_rows(Table& table, const TimedRequest& zarlo, const TimedRequest& floor) {
    const size_t small = 64 * 1024;
    const size_t big = 1024 * 1024;
    const std::string small_request = large_request(small);
    const std::string big_request = large_request(big);
    const int small_count = 8;
    const int big_count = 2;
    const int rounds = 31;
    std::vector<double> zarlo_small, floor_small, zarlo_big, floor_big;  // seconds per byte
    std::vector<double> beyond_small, beyond_big;  // zarlo's less the floor's
    time_requests(zarlo, big_request, big_count);
    time_requests(floor, big_request, big_count);
    for (int round = 0; round < rounds; round++) {
        bool zarlo_first = round % 2 == 0;
        double first_small = time_requests(zarlo_first ? zarlo : floor, small_request, small_count);
        double second_small = time_requests(zarlo_first ? floor : zarlo, small_request, small_count);
        double first_big = time_requests(zarlo_first ? zarlo : floor, big_request, big_count);
        double second_big = time_requests(zarlo_first ? floor : zarlo, big_request, big_count);
        zarlo_small.push_back((zarlo_first ? first_small : second_small) / small);
        floor_small.push_back((zarlo_first ? second_small : first_small) / small);
        zarlo_big.push_back((zarlo_first ? first_big : second_big) / big);
        floor_big.push_back((zarlo_first ? second_big : first_big) / big);
        beyond_small.push_back(zarlo_small.back() - floor_small.back());
        beyond_big.push_back(zarlo_big.back() - floor_big.back());
    }
    Comparison small_ratio = compare_rounds(zarlo_small, floor_small);
    Comparison big_ratio = compare_rounds(zarlo_big, floor_big);
    Comparison growth = compare_rounds(beyond_big, beyond_small);
    table.push_back({"large request, 64 KiB (per byte)", per_byte(small_ratio.zarlo),
                     per_byte(small_ratio.baseline), format_ratio_for(small_ratio.ratio.median, 25),
                     format_spread(small_ratio.ratio, 25), "≤ 25× the floor",
                     small_ratio.ratio.median <= 25 ? Met : Missed});
    table.push_back({"large request, 1 MiB (per byte)", per_byte(big_ratio.zarlo),
                     per_byte(big_ratio.baseline), format_ratio(big_ratio.ratio.median),
                     format_spread(big_ratio.ratio), "", Informative});
    table.push_back(
        {"large request, own cost per byte beyond the floor, 1 MiB against 64 KiB, for scale",
         per_byte(growth.zarlo), per_byte(growth.baseline) + " (64 KiB)",
         format_ratio(growth.ratio.median), format_spread(growth.ratio), "", Informative});
}

}  // namespace

void add_request_rows(Table& table, SaoriModule& zarlo, SaoriModule& floor,
                      const Desktop& desktop) {
    if (zarlo.request(hwnd_request(desktop.first, desktop.second)).bytes != no_content)
        fail("zarlo.dll did not bind the pair");
    add_small_rows(table, "typical request (EXECUTE)", bare_request(zarlo), floor, typical_request);
    add_small_rows(table, "GET Version", bare_request(zarlo), floor, get_version_request);
    add_large_rows(table, bare_request(zarlo), bare_request(floor));
    if (!zarlo.unload()) fail("zarlo.dll did not remove its hook");
}
