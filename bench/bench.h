// The benchmark's shared pieces: the two modules under measurement, the
// clock, the alternating measurement of a pair, and the table it all ends in.
#ifndef ZARLO_BENCH_BENCH_H
#define ZARLO_BENCH_BENCH_H

#include <windows.h>

#include <string>
#include <vector>

// A SAORI/1.0 module loaded the way hosts load one, called through its exports.
struct SaoriModule {
    const char* file;
    HMODULE library;
    BOOL(__cdecl* load)(HGLOBAL block, LONG length);
    BOOL(__cdecl* unload)(void);
    HGLOBAL(__cdecl* request)(HGLOBAL block, LONG* length);
};

// Loads `file` from the benchmark's directory and calls its load with that
// directory, as hosts do.
SaoriModule open_module(const char* file);
void close_module(SaoriModule& module);

// A fixed block holding `bytes` without a terminating NUL, as hosts send.
HGLOBAL host_block(const std::string& bytes);

// Sends one request as a host does and answers the response text; an empty
// text for a null block.
std::string send_request(const SaoriModule& module, const std::string& bytes);

// The response the benchmark expects, and the requests it sends most.
extern const std::string no_content;
extern const std::string typical_request;  // needs the pair bound
extern const std::string version_request;

// Reports a run that cannot give a figure (a wrong answer, a refused call)
// and ends the benchmark.
[[noreturn]] void fail(const char* what);

// The performance counter, in seconds.
double now_seconds();
// Waits, spinning, until `seconds` have passed.
void spin_for(double seconds);

double median(std::vector<double> values);

// A small, repeatable pseudo-random sequence.
uint32_t next_random(uint32_t* state);

// Two measurements taken alternately in the same process: each round runs
// both, the first of them swapping from round to round, so that drift of the
// machine falls on both alike. The figures are the medians over the rounds,
// and the ratio is the median of the rounds' own ratios, which a change of
// the machine's speed between rounds does not disturb.
struct PairFigures {
    double zarlo;
    double baseline;
    double ratio;  // zarlo / baseline
};

template <class Zarlo, class Baseline>
PairFigures measure_alternately(int rounds, Zarlo&& zarlo_round, Baseline&& baseline_round) {
    std::vector<double> zarlo;
    std::vector<double> baseline;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; round++) {
        if (round % 2 == 0) {
            zarlo.push_back(zarlo_round());
            baseline.push_back(baseline_round());
        } else {
            baseline.push_back(baseline_round());
            zarlo.push_back(zarlo_round());
        }
        ratios.push_back(zarlo.back() / baseline.back());
    }
    return {median(zarlo), median(baseline), median(ratios)};
}

// ---- The table ----

enum Verdict { Met, Missed, Informative };

struct Row {
    std::string name;
    std::string zarlo;
    std::string baseline;
    std::string ratio;
    std::string target;
    Verdict verdict;
};

typedef std::vector<Row> Table;

std::string format_time(double seconds);
std::string format_ratio(double ratio);
// A ratio beside its target: to two places, or to three where two would
// round it onto the other side of the limit.
std::string format_ratio_for(double ratio, double limit);
std::string format_bytes(double bytes);
std::string printf_text(const char* format, ...);

// The table as Markdown, columns padded.
std::string format_table(const Table& table);

// ---- Windows of the benchmark's own ----

// A plain visible top-level window of the calling thread.
HWND open_window(int left, int top, int width, int height);
// Handles whatever is waiting in the calling thread's queue.
void pump_messages();
std::string handle_text(HWND window);
std::string hwnd_request(HWND first, HWND second);
std::string command_request(const char* command);

// ---- The rows, each group in its own file ----

struct Desktop {
    HWND first;   // both of the benchmark's thread
    HWND second;
};

void add_request_rows(Table& table, const SaoriModule& zarlo, const SaoriModule& floor,
                      const Desktop& desktop);
void add_hook_instruction_row(Table& table, const char* figures);
void add_hook_rows(Table& table, const SaoriModule& zarlo, HMODULE floor_library,
                   const Desktop& desktop);
void add_follow_rows(Table& table, const SaoriModule& zarlo, HMODULE floor_library,
                     const Desktop& desktop);
void add_memory_row(Table& table, const SaoriModule& zarlo, const SaoriModule& floor,
                    const Desktop& desktop);
void add_size_row(Table& table, const SaoriModule& zarlo, const SaoriModule& floor);

#endif
