// The benchmark's shared pieces: the two modules under measurement, the
// clock, the alternating measurement of a pair, and the table it all ends in.
#ifndef ZARLO_BENCH_BENCH_H
#define ZARLO_BENCH_BENCH_H

#include <windows.h>

#include <string>
#include <vector>

#include "host/real_windows.h"
#include "host/saori_module.h"
#include "host/saori_requests.h"

// Loads `file` from the benchmark's directory and calls its load, as hosts
// do; the benchmark ends when either fails.
void open_bench_module(SaoriModule& module, const char* file);
// Calls unload, which must answer TRUE, and frees the library.
void close_bench_module(SaoriModule& module);

// A fixed block holding `bytes`, as host_block makes it; the benchmark ends
// when the system refuses it.
HGLOBAL bench_block(const std::string& bytes);

// The response the benchmark expects, and the requests it sends most.
extern const std::string no_content;
extern const std::string typical_request;  // needs the pair bound
extern const std::string get_version_request;
std::string hwnd_request(HWND first, HWND second);
std::string command_request(const char* command);

// Reports a run that cannot give a figure (a wrong answer, a refused call)
// and ends the benchmark.
[[noreturn]] void fail(const char* what);

// The performance counter, in seconds.
double now_seconds();
// Waits, spinning, until `seconds` have passed.
void spin_for(double seconds);

double median(std::vector<double> values);

// The rounds' own ratios of one comparison: their median, which a target is
// held to, and the 25th and 75th percentiles, between which the middle half
// of the rounds lie. A median near its limit with the limit inside that
// spread is no verdict.
struct Ratio {
    double median;
    double low;
    double high;
};

// One comparison over rounds, zarlo's figure of each round against the
// baseline's of the same round: the rounds' own ratios, and the two figures
// of the median round, the round whose own ratio is their median. That
// ratio is the quotient of those two figures, which the table prints beside
// it. The rounds are odd in number, so that one round is the median.
struct Comparison {
    double zarlo;     // of the median round
    double baseline;  // of the median round
    Ratio ratio;      // zarlo / baseline over the rounds
};

Comparison compare_rounds(const std::vector<double>& zarlo, const std::vector<double>& baseline);

// A small, repeatable pseudo-random sequence.
uint32_t next_random(uint32_t* state);

// Two measurements taken alternately in the same process: each round runs
// both, the first of them swapping from round to round, so that drift of the
// machine falls on both alike. The ratio is the median of the rounds' own
// ratios, which a change of the machine's speed between rounds does not
// disturb, and the figures are its round's.
template <class Zarlo, class Baseline>
Comparison measure_alternately(int rounds, Zarlo&& zarlo_round, Baseline&& baseline_round) {
    std::vector<double> zarlo;
    std::vector<double> baseline;
    for (int round = 0; round < rounds; round++) {
        if (round % 2 == 0) {
            zarlo.push_back(zarlo_round());
            baseline.push_back(baseline_round());
        } else {
            baseline.push_back(baseline_round());
            zarlo.push_back(zarlo_round());
        }
    }
    return compare_rounds(zarlo, baseline);
}

// ---- The table ----

enum Verdict { Met, Missed, Informative };

struct Row {
    std::string name;
    std::string zarlo;
    std::string baseline;
    std::string ratio;
    std::string spread;  // of the ratio over the rounds
    std::string target;
    Verdict verdict;
};

typedef std::vector<Row> Table;

std::string format_time(double seconds);
std::string format_ratio(double ratio);
// A ratio beside its target: to two places, or to three where two would
// round it onto the other side of the limit.
std::string format_ratio_for(double ratio, double limit);
// A ratio's 25th to 75th percentile over the rounds, to the places of its
// median as format_ratio_for(median, limit) shows it (limit 0: format_ratio).
std::string format_spread(const Ratio& ratio, double limit = 0);
std::string format_bytes(double bytes);
std::string printf_text(const char* format, ...);

// The table as Markdown, columns padded.
std::string format_table(const Table& table);

// ---- Windows of the benchmark's own ----

// Ends the benchmark when the system refuses a window call (host/real_windows.h).
void fail_on_refused_window_call(const char* call, DWORD error);

// ---- The rows, each group in its own file ----

struct Desktop {
    HWND first;   // both of the benchmark's thread
    HWND second;
};

void add_request_rows(Table& table, SaoriModule& zarlo, SaoriModule& floor,
                      const Desktop& desktop);
void add_hook_instruction_row(Table& table, const char* figures);
void add_hook_rows(Table& table, SaoriModule& zarlo, HMODULE floor_library,
                   const Desktop& desktop);
void add_follow_rows(Table& table, SaoriModule& zarlo, HMODULE floor_library,
                     const Desktop& desktop);
void add_memory_row(Table& table, SaoriModule& zarlo, SaoriModule& floor,
                    const Desktop& desktop);
void add_size_row(Table& table, SaoriModule& zarlo, SaoriModule& floor);

#endif
