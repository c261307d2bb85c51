// The simulation's picture of what the X server shows under Wine, rule by
// rule: which changes of the list reach the X server, which exposures a
// change sends, and what handling an exposure does to the list. The module's
// tests under Wine rest on these rules, so each is pinned here on its own.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

constexpr DWORD kHostThread = 100;
constexpr DWORD kOtherThread = 200;
constexpr UINT kNoMoveNoSize = SWP_NOMOVE | SWP_NOSIZE;

void raise_to_top(HWND window) {
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, kNoMoveNoSize);
}

void put_behind(HWND window, HWND in_front) {
    SetWindowPos(window, in_front, 0, 0, 0, 0, kNoMoveNoSize);
}

// A and B overlap; C and H are clear of both and of each other. Made in that
// order, so the X server and the list both have H C B A from the top; H is
// hidden.
struct Screen {
    HWND a, b, c, h;
};

class SimScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim_reset();
        sim_model_wine_screen(1);
    }
    void TearDown() override { sim_reset(); }

    Screen open_screen(DWORD b_thread = kHostThread) {
        Screen screen;
        screen.a = sim_create_window(kHostThread, 0, 0, 100, 100);
        screen.b = sim_create_window(b_thread, 50, 50, 100, 100);
        screen.c = sim_create_window(kHostThread, 500, 0, 50, 50);
        screen.h = sim_create_window(kHostThread, 700, 0, 50, 50);
        sim_show_window(screen.h, 0);
        return screen;
    }
};

// Wine tells the X server of a change of a window's place in the list only
// as a raise to the top, and only where no shown window stands before the
// window in the list afterwards; hidden windows before it do not count.
TEST_F(SimScreenTest, ListChangesReachTheXServerOnlyAsARaiseOfAWindowWithNoShownOneBefore) {
    const struct {
        const char* name;
        void (*change)(const Screen& screen);
        bool a_over_b;  // on the X server afterwards
    } cases[] = {
        {"A raised to the top", [](const Screen& s) { raise_to_top(s.a); }, true},
        {"A put directly behind the hidden H, at the top of the list",
         [](const Screen& s) { put_behind(s.a, s.h); }, true},
        {"A put directly behind the shown C", [](const Screen& s) { put_behind(s.a, s.c); }, false},
        {"B put directly behind A", [](const Screen& s) { put_behind(s.b, s.a); }, false},
        {"A moved without a change of place", [](const Screen& s) {
             SetWindowPos(s.a, HWND_TOP, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
         },
         false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        sim_reset();
        sim_model_wine_screen(1);
        const Screen screen = open_screen();
        ASSERT_TRUE(sim_screen_has_below(screen.a, screen.b));
        row.change(screen);
        EXPECT_EQ(sim_screen_has_below(screen.b, screen.a) != 0, row.a_over_b);
        EXPECT_EQ(sim_screen_has_below(screen.a, screen.b) != 0, !row.a_over_b);
        EXPECT_EQ(sim_screen_window_at(75, 75), row.a_over_b ? screen.a : screen.b);
    }
}

// A raise of the window that already stands first in the list changes
// nothing there, so nothing reaches the X server, where B, put behind A in
// the list alone, still shows over it.
TEST_F(SimScreenTest, ARaiseOfTheListsFirstWindowDoesNotReachTheXServer) {
    const HWND a = sim_create_window(kHostThread, 0, 0, 100, 100);
    const HWND b = sim_create_window(kHostThread, 50, 50, 100, 100);
    put_behind(b, a);
    ASSERT_EQ(sim_window_in_front(a), (HWND)NULL);
    ASSERT_EQ(sim_screen_window_at(75, 75), b);
    raise_to_top(a);
    EXPECT_EQ(sim_screen_window_at(75, 75), b);
    EXPECT_TRUE(sim_screen_has_below(a, b));
}

// A window shown in its place reaches the X server as a raise only where no
// shown window stands before it in the list. So B, hidden above A while A is
// hidden and shown again with only hidden windows before it, stays under A
// on the X server when it is shown behind the shown C; with C still hidden,
// its show raises it over A there, as the list has it.
TEST_F(SimScreenTest, AWindowShownBehindAShownOneStaysUnderAWindowRaisedWhileItWasHidden) {
    for (bool c_shown : {true, false}) {
        SCOPED_TRACE(c_shown ? "C shown before B" : "only hidden windows before B");
        sim_reset();
        sim_model_wine_screen(1);
        const Screen screen = open_screen();
        sim_show_window(screen.b, 0);
        sim_show_window(screen.c, 0);
        sim_show_window(screen.a, 0);
        sim_show_window(screen.a, 1);
        ASSERT_TRUE(sim_screen_has_below(screen.b, screen.a)) << "A raised over the hidden B";
        if (c_shown) sim_show_window(screen.c, 1);
        sim_show_window(screen.b, 1);
        ASSERT_EQ(sim_window_behind(screen.b), screen.a) << "the list has B over A throughout";
        EXPECT_EQ(sim_screen_window_at(75, 75), c_shown ? screen.a : screen.b);
    }
}

// A raise that reaches the X server over windows that overlap the raised one
// there sends the raised window's thread one exposure, of those parts; a
// raise over nothing that overlaps it, one that does not reach the X server,
// and a hidden window's, send none. With the X server modelled, the
// list-only exposures of sim_expose_uncovered add nothing.
TEST_F(SimScreenTest, ARaiseOnTheXServerExposesTheRaisedWindowOnceWhereItWasCovered) {
    const struct {
        const char* name;
        DWORD b_thread;
        void (*change)(const Screen& screen);
        size_t host_exposures;   // waiting on the host thread afterwards
        size_t other_exposures;  // and on the other thread
    } cases[] = {
        {"A raised over B", kHostThread, [](const Screen& s) { raise_to_top(s.a); }, 1, 0},
        {"A raised over B of another thread", kOtherThread, [](const Screen& s) { raise_to_top(s.a); }, 1, 0},
        {"B of another thread raised back over A", kOtherThread,
         [](const Screen& s) {
             raise_to_top(s.a);
             raise_to_top(s.b);
         },
         1, 1},
        {"C raised over nothing that overlaps it", kHostThread, [](const Screen& s) { raise_to_top(s.c); }, 0, 0},
        {"A put behind the shown C, over B in the list only", kHostThread,
         [](const Screen& s) { put_behind(s.a, s.c); }, 0, 0},
        {"A raised while hidden", kHostThread,
         [](const Screen& s) {
             sim_show_window(s.a, 0);
             raise_to_top(s.a);
         },
         0, 0},
    };
    for (int list_exposures : {0, 1}) {
        for (const auto& row : cases) {
            SCOPED_TRACE(std::string(row.name) + (list_exposures ? ", list-only exposures on" : ""));
            sim_reset();
            sim_model_wine_screen(1);
            sim_expose_uncovered(list_exposures);
            const Screen screen = open_screen(row.b_thread);
            ASSERT_EQ(sim_exposures_waiting(kHostThread) + sim_exposures_waiting(kOtherThread), 0u);
            row.change(screen);
            EXPECT_EQ(sim_exposures_waiting(kHostThread), row.host_exposures);
            EXPECT_EQ(sim_exposures_waiting(kOtherThread), row.other_exposures);
        }
    }
}

// Handled, an exposure puts its window in the list directly before the first
// shown window above it there that overlaps the exposed part, where that one
// is below it on the X server; a window that does not stay on top goes no
// higher than one that does, as Wine's server keeps the two bands. The
// exposure of a window hidden meanwhile changes nothing.
TEST_F(SimScreenTest, AnExposureHandledPutsItsWindowBackInFrontWithinItsBand) {
    // A raised over B on the X server, then put back behind B in the list
    // alone: its exposure waits.
    {
        SCOPED_TRACE("put back behind in the list alone");
        const Screen screen = open_screen();
        raise_to_top(screen.a);
        put_behind(screen.a, screen.b);
        ASSERT_EQ(sim_window_behind(screen.b), screen.a);
        ASSERT_EQ(sim_exposures_waiting(kHostThread), 1u);
        sim_handle_exposures(kOtherThread);
        EXPECT_EQ(sim_window_behind(screen.b), screen.a) << "the news is the host thread's";
        sim_handle_exposures(kHostThread);
        EXPECT_EQ(sim_window_behind(screen.a), screen.b) << "back in front of B";
        EXPECT_EQ(sim_exposures_waiting(kHostThread), 0u);
    }
    {
        SCOPED_TRACE("hidden before its news is handled");
        sim_reset();
        sim_model_wine_screen(1);
        const Screen screen = open_screen();
        raise_to_top(screen.a);
        put_behind(screen.a, screen.b);
        sim_show_window(screen.a, 0);
        sim_handle_exposures(kHostThread);
        EXPECT_EQ(sim_window_behind(screen.b), screen.a);
    }
    // T stays on top and the X server shows W over it, where the list has T
    // in front: T, made before W and put on top of the list while hidden, is
    // shown behind C, which also stays on top, and so is not raised on the X
    // server. A cover over their overlap, gone, exposes W there.
    for (bool w_on_top : {false, true}) {
        SCOPED_TRACE(w_on_top ? "both stay on top" : "only the window in front stays on top");
        sim_reset();
        sim_model_wine_screen(1);
        HWND t = sim_create_window(kHostThread, 0, 0, 100, 100);
        sim_show_window(t, 0);
        SetWindowPos(t, HWND_TOPMOST, 0, 0, 0, 0, kNoMoveNoSize);
        HWND c = sim_create_window(kHostThread, 500, 0, 50, 50);
        SetWindowPos(c, HWND_TOPMOST, 0, 0, 0, 0, kNoMoveNoSize);
        HWND w = sim_create_window(kHostThread, 50, 50, 100, 100);
        if (w_on_top) {
            // Behind C, before T: it comes to stay on top, and the shown C
            // before it keeps the X server from hearing of it.
            put_behind(w, c);
            ASSERT_TRUE(sim_stays_on_top(w));
        }
        sim_show_window(t, 1);
        ASSERT_EQ(sim_screen_window_at(75, 75), w) << "W over T on the X server";
        ASSERT_EQ(sim_z_index(t) < sim_z_index(w), !w_on_top) << "and T before W in the list";
        if (w_on_top) put_behind(w, t);
        ASSERT_LT(sim_z_index(t), sim_z_index(w));
        HWND cover = sim_create_window(kHostThread, 60, 60, 20, 20);
        sim_destroy_window(cover);
        ASSERT_EQ(sim_exposures_waiting(kHostThread), 1u) << "W's news of the part it shows again";
        sim_handle_exposures(kHostThread);
        EXPECT_EQ(sim_z_index(w) < sim_z_index(t), w_on_top)
            << (w_on_top ? "both stay on top: W goes in front of T"
                         : "W, which does not stay on top, stays behind T");
        EXPECT_EQ(sim_stays_on_top(w) != 0, w_on_top);
    }
}

}  // namespace
