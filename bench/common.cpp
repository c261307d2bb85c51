/*
 * Holds what the benchmark's rows share: the requests they send, the clock, the statistics over
 * rounds and the text of the table. Per-round figures go through compare_rounds, which picks a
 * median round and the spread of the ratios; the format functions turn these into cells, and
 * format_table pads the cells into Markdown. Trouble goes to fail, which ends the process, so
 * callers have no error results to handle. The request texts are built during static
 * initialisation and need engine_headers defined above them.
 */
#include "bench/bench.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

// Compared byte for byte with whole responses, so the blank line that ends the headers is part of
// it.
const std::string no_content = "SAORI/1.0 204 No Content\r\n\r\n";

// The headers of a script engine's requests.
static const RequestHeaders engine_headers = {"Shift_JIS", "host", "local"};

// With the pair bound, "unzarlo" is answered 204, like the floor's fixed
// answer, and moves no window.
const std::string typical_request = execute_request(engine_headers, {"unzarlo", "123", "456"});

// What engines send right after loading a module.
const std::string get_version_request = version_request(engine_headers);

void fail(const char* what) {
    std::string text = std::string("bench: ") + what + "\n";
    DWORD written = 0;
    // WriteFile needs somewhere to put the count when no OVERLAPPED is given, though the count is
    // not used.
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), (DWORD)text.size(), &written, NULL);
    ExitProcess(1);
}

void open_bench_module(SaoriModule& module, const char* file) {
    if (!module.open(beside_program(file))) fail(module.error().c_str());
    if (!module.load()) fail(printf_text("%s refused load", file).c_str());
}

void close_bench_module(SaoriModule& module) {
    if (!module.unload_and_close())
        fail(printf_text("%s refused unload", module.name().c_str()).c_str());
}

// Never returns NULL. A block serves one call, since the floor's load and request free the one
// they are given.
HGLOBAL bench_block(const std::string& bytes) {
    HGLOBAL block = host_block(bytes);
    if (!block) fail("the host cannot allocate a request block");
    return block;
}

double now_seconds() {
    static double seconds_per_tick;
    // Zero means not asked yet; the frequency is fixed while the system runs, so one query is
    // enough.
    if (seconds_per_tick == 0) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        seconds_per_tick = 1.0 / (double)frequency.QuadPart;
    }
    LARGE_INTEGER ticks;
    QueryPerformanceCounter(&ticks);
    return (double)ticks.QuadPart * seconds_per_tick;
}

void spin_for(double seconds) {
    double end = now_seconds() + seconds;
    // Spins because Sleep is only as fine as the system's timer tick, too coarse for waits given
    // in microseconds.
    while (now_seconds() < end) {
    }
}

// Takes a copy, so sorting leaves the caller's rounds in order. Of 4, 1, 3, 2 the middle two are 2
// and 3, giving 2.5; no values give 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Between the two values nearest to the fraction's place, as the median
// takes the middle two of an even count.
static double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Counted in steps between sorted values: for 15 values and 0.25 the place is 3.5, halfway
    // between the values at index 3 and 4.
    double place = fraction * (double)(values.size() - 1);
    size_t below = (size_t)place;
    // A place on the last value has no upper neighbour to interpolate towards.
    if (below + 1 >= values.size()) return values.back();
    return values[below] + (place - (double)below) * (values[below + 1] - values[below]);
}

Comparison compare_rounds(const std::vector<double>& zarlo, const std::vector<double>& baseline) {
    // Refusing even counts also refuses zero, so a middle round exists below.
    if (zarlo.size() != baseline.size() || zarlo.size() % 2 == 0)
        fail("a comparison needs the same odd number of rounds on both sides");
    std::vector<double> ratios;
    for (size_t round = 0; round < zarlo.size(); round++)
        ratios.push_back(zarlo[round] / baseline[round]);
    // The round whose ratio is the median: the middle one in order of ratio.
    std::vector<size_t> by_ratio;
    for (size_t round = 0; round < ratios.size(); round++) by_ratio.push_back(round);
    // Sorts round numbers rather than ratios, so that both figures can be taken from the same
    // round. Ratios 1.3, 0.9, 1.1 give the order 1, 2, 0, and round 2 is the median.
    std::sort(by_ratio.begin(), by_ratio.end(),
              [&](size_t a, size_t b) { return ratios[a] < ratios[b]; });
    size_t middle = by_ratio[by_ratio.size() / 2];
    return {zarlo[middle], baseline[middle],
            {ratios[middle], percentile(ratios, 0.25), percentile(ratios, 0.75)}};
}

uint32_t next_random(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    // The state wraps at 32 bits, and its low bits repeat after short periods, so the lowest eight
    // are dropped; results stay below 2^24.
    return *state >> 8;
}

// ---- Formatting ----

std::string printf_text(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    // Longer text is cut to 511 characters and still terminated.
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string format_time(double seconds) {
    // Each unit up to where rounding would print the next unit's 1 (999.6 ns
    // is 1.00 µs, not 1000 ns).
    if (seconds < 0.9995e-6) return printf_text("%.0f ns", seconds * 1e9);
    if (seconds < 0.9995e-5) return printf_text("%.2f µs", seconds * 1e6);
    if (seconds < 0.9995e-3) return printf_text("%.1f µs", seconds * 1e6);
    if (seconds < 0.9995e-2) return printf_text("%.3f ms", seconds * 1e3);
    return printf_text("%.1f ms", seconds * 1e3);
}

std::string format_ratio(double ratio) {
    return printf_text(ratio < 10 ? "%.2f×" : "%.1f×", ratio);
}

std::string format_ratio_for(double ratio, double limit) {
    std::string two_places = format_ratio(ratio);
    double shown = atof(two_places.c_str());
    // With limit 1.20, a ratio of 1.203 would print as 1.20× and look met, so it is shown as
    // 1.203×.
    if ((ratio <= limit) == (shown <= limit)) return two_places;
    return printf_text("%.3f×", ratio);
}

std::string format_spread(const Ratio& ratio, double limit) {
    // Differing texts mean that the median was given three places.
    bool three_places =
        limit != 0 && format_ratio_for(ratio.median, limit) != format_ratio(ratio.median);
    const char* format = three_places ? "%.3f–%.3f" : ratio.high < 10 ? "%.2f–%.2f" : "%.1f–%.1f";
    return printf_text(format, ratio.low, ratio.high);
}

std::string format_bytes(double bytes) {
    if (bytes < 1024) return printf_text("%.0f B", bytes);
    if (bytes < 1024 * 1024) return printf_text("%.1f KiB", bytes / 1024);
    return printf_text("%.1f MiB", bytes / (1024 * 1024));
}

// Width as a terminal shows it: UTF-8 continuation bytes take no column.
static size_t text_width(const std::string& text) {
    size_t width = 0;
    // "µs" is three bytes but two columns.
    for (unsigned char byte : text) width += (byte & 0xC0) != 0x80;
    return width;
}

std::string format_table(const Table& table) {
    // Indexed by Verdict, so the order must match the enum.
    static const char* verdicts[] = {"met", "MISSED", ""};
    std::vector<std::vector<std::string>> cells;
    cells.push_back({"row", "zarlo, median round", "floor or alternative, median round", "ratio",
                     "rounds 25–75%", "target", ""});
    for (const Row& row : table)
        cells.push_back({row.name, row.zarlo, row.baseline, row.ratio, row.spread, row.target,
                         verdicts[row.verdict]});
    // At least three wide, which keeps the last column visible when its header and cells are
    // empty.
    std::vector<size_t> widths(cells[0].size(), 3);
    for (const auto& line : cells)
        for (size_t column = 0; column < line.size(); column++)
            widths[column] = std::max(widths[column], text_width(line[column]));
    std::string text;
    for (size_t index = 0; index < cells.size(); index++) {
        text += "|";
        for (size_t column = 0; column < widths.size(); column++)
            text += " " + cells[index][column] +
                    std::string(widths[column] - text_width(cells[index][column]), ' ') + " |";
        text += "\n";
        if (index == 0) {
            text += "|";
            // The two extra dashes cover the spaces around each cell.
            for (size_t width : widths) text += std::string(width + 2, '-') + "|";
            text += "\n";
        }
    }
    return text;
}

std::string hwnd_request(HWND first, HWND second) {
    return execute_request(engine_headers, {"hwnd", handle_text(first), handle_text(second)});
}

std::string command_request(const char* command) {
    return execute_request(engine_headers, {command});
}

// ---- Windows ----

void fail_on_refused_window_call(const char* call, DWORD error) {
    fail(printf_text("the system refused %s (error %lu)", call, (unsigned long)error).c_str());
}
