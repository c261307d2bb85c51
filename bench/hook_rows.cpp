// What the follow hook costs the hooked thread under Wine: sent messages that
// it ignores, against the floor's hook that only passes the call on. Each
// round installs the hook it measures and removes it again, so that only one
// hook is ever in the chain.
#include "bench/bench.h"

namespace {

const int messages_per_round = 100;
const int rounds = 15;

// Seconds per SendMessage(WM_NULL) round trip to a window of this thread.
double time_sent_messages(HWND window) {
    double start = now_seconds();
    for (int i = 0; i < messages_per_round; i++) SendMessageA(window, WM_NULL, 0, 0);
    return (now_seconds() - start) / messages_per_round;
}

}  // namespace

void add_hook_rows(Table& table, SaoriModule& zarlo, HMODULE floor_library,
                   const Desktop& desktop) {
    BOOL(__cdecl * install_pass_on_hook)(DWORD) =
        (BOOL(__cdecl*)(DWORD))(void*)GetProcAddress(floor_library, "install_pass_on_hook");
    BOOL(__cdecl * remove_pass_on_hook)(void) =
        (BOOL(__cdecl*)(void))(void*)GetProcAddress(floor_library, "remove_pass_on_hook");
    if (!install_pass_on_hook || !remove_pass_on_hook) fail("floor.dll lacks its hook");

    // The module's hook goes in by binding a pair and comes out at unload.
    auto zarlo_round = [&](bool following) {
        if (zarlo.request(hwnd_request(desktop.first, desktop.second)).bytes != no_content)
            fail("zarlo.dll did not bind the pair");
        if (following && zarlo.request(command_request("zarlo")).bytes != no_content)
            fail("zarlo.dll did not switch following on");
        handle_waiting_messages();
        double seconds = time_sent_messages(desktop.first);
        if (!zarlo.unload()) fail("zarlo.dll did not remove its hook");
        return seconds;
    };
    auto pass_on_round = [&] {
        if (!install_pass_on_hook(GetCurrentThreadId())) fail("floor.dll did not hook the thread");
        double seconds = time_sent_messages(desktop.first);
        if (!remove_pass_on_hook()) fail("floor.dll did not remove its hook");
        return seconds;
    };

    double unhooked = median({time_sent_messages(desktop.first), time_sent_messages(desktop.first),
                              time_sent_messages(desktop.first)});
    for (int following = 0; following <= 1; following++) {
        Comparison figures = measure_alternately(
            rounds, [&] { return zarlo_round(following == 1); }, pass_on_round);
        const double limit = 1.05;
        const Ratio& ratio = figures.ratio;
        table.push_back({following ? "hook under Wine, following on (WM_NULL sent)"
                                   : "hook under Wine, following off (WM_NULL sent)",
                         format_time(figures.zarlo), format_time(figures.baseline),
                         format_ratio_for(ratio.median, limit), format_spread(ratio, limit),
                         "≤ 1.05× the do-nothing hook", ratio.median <= limit ? Met : Missed});
    }
    table.push_back({"WM_NULL sent without any hook, for scale", "", format_time(unhooked), "", "",
                     "", Informative});
}
