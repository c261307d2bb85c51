// What the user sees of a pair that overlaps once lined up: wherever the two
// windows overlap, the second is in front, whichever way the host brings the
// first forward; and a minimized window of the pair leaves the other where
// it was, on the screen. The screen is read from the desktop's device
// context, which under Wine is the X server's picture (the screen_pixels
// test compares the two), so that a window the system's list has behind but
// the window server still shows in front is caught.
#include "tests/win32/module_fixture.h"

#include <memory>
#include <string>

namespace {

const COLORREF first_colour = RGB(0, 0, 255);
const COLORREF second_colour = RGB(255, 128, 0);
const COLORREF cover_colour = RGB(0, 160, 0);
const COLORREF balloon_colour = RGB(255, 255, 160);
const COLORREF third_colour = RGB(160, 0, 160);

// Lined up, the second (its top at 250) overlaps the lower half of the first.
const Placement overlapping_first{100, 100, 300, 300};
const Placement overlapping_second{450, 250, 300, 300};

// Where a host's balloon may stand: clear of the pair, or over the right end
// of both windows of the pair lined up (clear of the centre of their overlap).
const Placement balloon_beside{700, 100, 200, 100};
const Placement balloon_over_both{300, 200, 80, 100};

const char* colour_name(COLORREF colour) {
    return colour == first_colour    ? "the first window"
           : colour == second_colour ? "the second window"
           : colour == cover_colour  ? "the cover window"
           : colour == balloon_colour ? "the balloon"
           : colour == third_colour  ? "the third window"
                                     : "something else";
}

// One way for the host to bring the first window forward.
struct BringForward {
    const char* name;
    void (*apply)(HWND first);
};

void activate(HWND first) {
    SetForegroundWindow(first);
}

void activate_then_raise(HWND first) {
    SetForegroundWindow(first);
    SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The thread that owns the second window of the pair under test, where that
// is not the host's thread (ScreenTest::open_pair).
WindowThread* second_windows_thread = NULL;

// One frame of a drag: the host handles its messages for 16 ms. A second
// window of another thread is restacked by that thread, and under Wine that
// thread takes the X server's order for its own when it handles the X
// server's news of its raise, without a message. News handled after the
// host's next move, which raises the first again, puts the second in front
// of the first in the list, over a hidden balloon above them, and no call of
// the module's can undo that (docs/wine.md). So each frame also lets that
// thread carry out what was asked of it and handle that news, as it always
// did within the frame on an idle machine: GetCursorPos asks the X server
// over the thread's own connection under Wine, so once it has its answer,
// the news of all that the thread sent before has come too.
void wait_a_frame() {
    if (second_windows_thread) {
        second_windows_thread->run([] {
            POINT cursor;
            GetCursorPos(&cursor);
            handle_waiting_messages();
        });
    }
    wait_handling_messages(NULL, 16);
}

const BringForward ways_forward[] = {
    {"raised", [](HWND first) { SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }},
    {"moved and raised at once",
     [](HWND first) {
         Placement at = placement_of(first);
         SetWindowPos(first, HWND_TOP, at.left + 20, at.top + 10, 0, 0, SWP_NOSIZE);
     }},
    {"BringWindowToTop", [](HWND first) { BringWindowToTop(first); }},
    {"activated, then raised", activate_then_raise},
    {"activated", activate},
    // A click on the first, then thirty moves of it, one a frame.
    {"dragged",
     [](HWND first) {
         SetForegroundWindow(first);
         Placement at = placement_of(first);
         for (int step = 1; step <= 30; step++) {
             SetWindowPos(first, HWND_TOP, at.left + step, at.top + step / 2, 0, 0, SWP_NOSIZE);
             wait_a_frame();
         }
     }},
};

// What else the host has on the first window's thread, made after the pair
// as a balloon is: one window, hidden or shown and where.
enum class Balloon { None, Hidden, ShownBeside, ShownOverBoth };

class ScreenTest : public ModuleTest {
protected:
    void TearDown() override {
        ModuleTest::TearDown();
        for (HWND window : {first, second, balloon, third})
            if (window && GetWindowThreadProcessId(window, NULL) == GetCurrentThreadId())
                DestroyWindow(window);
        balloon = third = NULL;
        // Its windows go with it.
        second_windows_thread = NULL;
        other.reset();
        first = second = NULL;
    }

    // The pair, lined up and followed, with the second window on the other
    // thread when `on_other_thread`.
    void open_pair(DWORD ex_style, bool on_other_thread) {
        first = create_test_window(overlapping_first, first_colour, ex_style);
        if (on_other_thread) {
            other.reset(new WindowThread);
            second_windows_thread = other.get();
            second = other->create_window(overlapping_second, second_colour, ex_style);
        } else {
            second = create_test_window(overlapping_second, second_colour, ex_style);
        }
        ASSERT_TRUE(first && second);
        settle();
        ASSERT_NO_FATAL_FAILURE(bind_and_follow(first, second));
        // Following puts the first behind the second after a change of the
        // first; a second of another thread was only moved. Start from the
        // order that following keeps.
        place_behind(first, second);
        settle();
        ASSERT_EQ(placement_of(second).left, placement_of(first).left);
        ASSERT_GT(overlap().height, 0) << "the pair overlaps once lined up";
    }

    // A balloon of the host's, made after the pair on the first window's
    // thread and so above both in the list; a shown one is shown without
    // being activated, as a host shows its balloons.
    void open_balloon(Balloon kind, DWORD ex_style) {
        balloon_kind = kind;
        if (kind == Balloon::None) return;
        balloon = create_test_window(kind == Balloon::ShownOverBoth ? balloon_over_both : balloon_beside,
                                     balloon_colour, ex_style);
        ASSERT_TRUE(balloon);
        if (kind == Balloon::Hidden) ShowWindow(balloon, SW_HIDE);
        settle();
        balloon_and_second = stacking_order({balloon, second});
    }

    Placement overlap() {
        return overlap_of(placement_of(first), placement_of(second));
    }

    // Both threads' waiting messages handled, then a short while for the X
    // server's side of it.
    void settle(DWORD ms = 200) {
        if (other) other->flush();
        wait_handling_messages(NULL, ms);
        if (other) other->flush();
        handle_waiting_messages();
    }

    // The overlap covered by a window that stays on top and uncovered again.
    // Under Wine, an overlapped window that the X server shows in front is
    // put back on top of the system's list when it is exposed, without a
    // message: this is where it would be.
    void expose_the_overlap() {
        HWND cover = create_test_window(overlap(), cover_colour, WS_EX_TOPMOST);
        settle();
        ASSERT_EQ(screen_colour_at(centre_x(), centre_y()), cover_colour) << "the overlap is covered";
        DestroyWindow(cover);
        settle(500);
    }

    // After a second of handling messages and again after the overlap has
    // been exposed.
    void expect_second_in_front_now_and_exposed() {
        settle(1000);
        {
            SCOPED_TRACE("after a second of handling messages");
            expect_second_in_front();
        }
        ASSERT_NO_FATAL_FAILURE(expose_the_overlap());
        SCOPED_TRACE("after the overlap was exposed again");
        expect_second_in_front();
    }

    // The desktop's windows from the front, for a failure's message: the
    // pair by name, others by class, hidden ones marked.
    std::string desktop_order() {
        std::string order;
        for (HWND window = GetTopWindow(NULL); window; window = GetWindow(window, GW_HWNDNEXT)) {
            char class_name[64] = "";
            GetClassNameA(window, class_name, sizeof class_name);
            order += window == first ? " first" : window == second ? " second" : std::string(" ") + class_name;
            if (!IsWindowVisible(window)) order += " (hidden)";
        }
        return order;
    }
    int centre_x() { return overlap().left + overlap().width / 2; }
    int centre_y() { return overlap().top + overlap().height / 2; }

    void expect_second_in_front() {
        EXPECT_EQ(placement_of(second).left, placement_of(first).left);
        EXPECT_TRUE(directly_behind(first, second)) << "in the system's list:" << desktop_order();
        COLORREF seen = screen_colour_at(centre_x(), centre_y());
        EXPECT_EQ(seen, second_colour) << "on the screen the overlap shows " << colour_name(seen);
        if (balloon_kind == Balloon::ShownOverBoth) {
            // Putting the first behind the second leaves the balloon above
            // both, in the list and on the screen.
            EXPECT_EQ(stacking_order({balloon, second, first}), (std::vector<HWND>{balloon, second, first}))
                << "in the system's list:" << desktop_order();
            Placement shown = placement_of(balloon);
            for (const Placement& window : {placement_of(first), overlap()}) {
                Placement covered = overlap_of(shown, window);
                COLORREF at = screen_colour_at(covered.left + covered.width / 2, covered.top + covered.height / 2);
                EXPECT_EQ(at, balloon_colour) << "the balloon over the pair shows " << colour_name(at);
            }
        } else if (balloon) {
            // Where the host last put it: putting the first behind the second
            // moves neither the balloon nor the second.
            EXPECT_EQ(stacking_order({balloon, second}), balloon_and_second)
                << "the balloon stays where it was beside the second in the list:" << desktop_order();
        }
    }

    // Every way forward in turn, each from the pair lined up as following
    // leaves it. With `from_the_second`, the activation is on the second
    // window's thread before each (as after a click on the second), and the
    // host is busy for a while before it handles messages again: under Wine
    // the first window's thread then holds back what its activation asked of
    // the X server, and handles the exposures that its raise caused late.
    void bring_the_first_forward_every_way(bool from_the_second = false) {
        {
            SCOPED_TRACE("before any change");
            expect_second_in_front_now_and_exposed();
        }
        for (const BringForward& way : ways_forward) {
            SCOPED_TRACE(way.name);

            if (from_the_second) {
                SetForegroundWindow(second);
                settle();
                ASSERT_EQ(GetForegroundWindow(), second);
            }
            // Not held: the first activated alone while the second's thread
            // had the active window. Wine raises it on the X server only, and
            // the exposure that follows puts it on top of the list without a
            // message: nothing tells the hook.
            if (from_the_second && way.apply == activate) continue;
            // Not held: a balloon above a second of another thread, the first
            // activated and at once raised by the host. The host's raise and
            // that thread's carrying out of the module's calls for the
            // activation cross, and the balloon may end behind the second.
            if (balloon && other && way.apply == activate_then_raise) continue;
            if (balloon) balloon_and_second = stacking_order({balloon, second});
            way.apply(first);
            if (from_the_second) Sleep(300);
            expect_second_in_front_now_and_exposed();
        }
    }

    std::unique_ptr<WindowThread> other;  // owns the second window, where it has one
    HWND first = NULL;
    HWND second = NULL;
    HWND balloon = NULL;  // of the host's, not of the pair
    Balloon balloon_kind = Balloon::None;
    std::vector<HWND> balloon_and_second;  // their order before the host's change
    HWND third = NULL;
};

TEST_F(ScreenTest, BroughtForwardTheFirstStaysBehindTheSecondOnTheScreen) {
    ASSERT_NO_FATAL_FAILURE(open_pair(0, false));
    bring_the_first_forward_every_way();
}

// The second window's thread raises the second, while the first window's
// thread may still owe the X server its activation's raise of the first.
TEST_F(ScreenTest, BroughtForwardTheFirstStaysBehindASecondOfAnotherThread) {
    ASSERT_NO_FATAL_FAILURE(open_pair(0, true));
    bring_the_first_forward_every_way(true);
}

TEST_F(ScreenTest, BroughtForwardTheFirstStaysBehindTheSecondWhenBothStayOnTop) {
    ASSERT_NO_FATAL_FAILURE(open_pair(WS_EX_TOPMOST, false));
    bring_the_first_forward_every_way();
}

// Character windows with a shape are layered windows.
TEST_F(ScreenTest, BroughtForwardTheFirstStaysBehindTheSecondWhenBothAreLayered) {
    ASSERT_NO_FATAL_FAILURE(open_pair(WS_EX_LAYERED, false));
    bring_the_first_forward_every_way();
}

// The host's own windows beside the pair, as each character's balloon is:
// made after the pair, hidden or shown beside it or over both windows, which
// stays above the pair in the list once it has been shown.
struct BalloonCase {
    const char* name;
    Balloon balloon;
    DWORD ex_style;  // of the pair and the balloon alike
    bool second_on_other_thread;
};

const BalloonCase balloon_cases[] = {
    {"a hidden balloon", Balloon::Hidden, 0, false},
    {"a balloon shown beside the pair", Balloon::ShownBeside, 0, false},
    {"a balloon shown over both windows", Balloon::ShownOverBoth, 0, false},
    {"all staying on top, a hidden balloon", Balloon::Hidden, WS_EX_TOPMOST, false},
    {"all staying on top, a balloon shown over both", Balloon::ShownOverBoth, WS_EX_TOPMOST, false},
    {"a hidden balloon, the second of another thread", Balloon::Hidden, 0, true},
    // Not held: a balloon shown beside or over both with the second of
    // another thread. That thread carries out the module's calls when it next
    // handles messages; a change of the host's that comes between them may
    // leave the balloon behind the second, and one over both covered by it.
};

TEST_F(ScreenTest, BroughtForwardTheFirstStaysBehindTheSecondBesideTheHostsBalloons) {
    for (const BalloonCase& row : balloon_cases) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(open_pair(row.ex_style, row.second_on_other_thread));
        ASSERT_NO_FATAL_FAILURE(open_balloon(row.balloon, row.ex_style));
        bring_the_first_forward_every_way(row.second_on_other_thread);
    }
}

// A window hidden for a moment in its place, as a host hides a character's
// window or its balloon and shows it again, while the host brings the first
// forward: shown again, it must show where the list has it. The hidden
// window's own raises reach the X server, but the raise of an activated
// first is held back until the host next waits for messages, after the
// hook's raises; so the show restacks by raises once more.
struct HiddenForAMomentCase {
    const char* name;
    DWORD ex_style;  // of the pair and the balloon alike
    Balloon balloon;
    bool balloon_hidden;  // the balloon hidden and shown, else the second
};

const HiddenForAMomentCase hidden_for_a_moment_cases[] = {
    {"the second, a balloon over both", 0, Balloon::ShownOverBoth, false},
    {"the second, all layered, a balloon over both", WS_EX_LAYERED, Balloon::ShownOverBoth, false},
    {"the second, all staying on top, a balloon over both", WS_EX_TOPMOST, Balloon::ShownOverBoth, false},
    {"a balloon over both", 0, Balloon::ShownOverBoth, true},
    {"a balloon beside the pair", 0, Balloon::ShownBeside, true},
};

void hide_in_place(HWND window) {
    SetWindowPos(window, NULL, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

TEST_F(ScreenTest, AWindowHiddenWhileTheFirstComesForwardShowsInItsPlaceAgain) {
    for (const HiddenForAMomentCase& row : hidden_for_a_moment_cases) {
        for (const BringForward& way : ways_forward) {
            SCOPED_TRACE(std::string(row.name) + " hidden, the first " + way.name);
            // Not held: a balloon shown at once after the first was activated
            // alone. The activation's raise of the first reaches the X server
            // after the hook's raises, and the balloon's show is no change of
            // the pair, which the hook answers alone.
            if (row.balloon_hidden && way.apply == activate) continue;
            TearDown();
            SetUp();
            ASSERT_NO_FATAL_FAILURE(open_pair(row.ex_style, false));
            ASSERT_NO_FATAL_FAILURE(open_balloon(row.balloon, row.ex_style));
            HWND hidden = row.balloon_hidden ? balloon : second;
            balloon_and_second = stacking_order({balloon, second});
            hide_in_place(hidden);
            way.apply(first);
            ShowWindow(hidden, SW_SHOWNOACTIVATE);
            ASSERT_TRUE(IsWindowVisible(hidden));
            expect_second_in_front_now_and_exposed();
        }
    }
}

// What the simulation takes from Wine (the native test
// TheXServerTakesTheRaiseOfAHiddenWindowAndShowsItThereAgain), without the
// module: a window hidden in its place and raised is raised on the X server
// too, and shown again in its place it shows there, under a window raised
// after it and over one raised before.
TEST_F(ScreenTest, WineCarriesTheRaiseOfAHiddenWindowToTheXServer) {
    first = create_test_window(overlapping_first, first_colour);
    second = create_test_window(Placement{overlapping_first.left, overlapping_second.top, 300, 300}, second_colour);
    balloon = create_test_window(balloon_over_both, balloon_colour);
    ASSERT_TRUE(first && second && balloon);
    settle();
    hide_in_place(second);
    raise_window(first);
    raise_window(second);
    raise_window(balloon);
    ShowWindow(second, SW_SHOWNOACTIVATE);
    settle(1000);
    ASSERT_EQ(stacking_order({balloon, second, first}), (std::vector<HWND>{balloon, second, first}));
    Placement covered = overlap_of(placement_of(balloon), overlap());
    COLORREF over_both = screen_colour_at(covered.left + covered.width / 2, covered.top + covered.height / 2);
    EXPECT_EQ(over_both, balloon_colour) << "the balloon raised after it shows " << colour_name(over_both);
    COLORREF at_overlap = screen_colour_at(centre_x(), centre_y());
    EXPECT_EQ(at_overlap, second_colour) << "over the first, raised before it, the overlap shows "
                                         << colour_name(at_overlap);
}

// What the simulation takes from Wine (the native test
// AWindowShownBehindAShownOneStaysUnderAWindowRaisedWhileItWasHidden),
// without the module: a balloon left hidden over the second while the host
// hides the second and shows it again with nothing shown above it stays
// under the second on the X server when it is shown behind a window shown
// before it in the list; where none is, its show raises it over the second
// there. Windows shows the balloon over the second either way.
TEST_F(ScreenTest, WineShowsABalloonShownBehindAShownWindowUnderTheSecondShownWhileItWasHidden) {
    for (bool cover_shown : {true, false}) {
        SCOPED_TRACE(cover_shown ? "a window shown before the balloon" : "only hidden windows before it");
        TearDown();
        SetUp();
        second = create_test_window(overlapping_second, second_colour);
        balloon = create_test_window(Placement{overlapping_second.left + 50, overlapping_second.top + 50, 100, 100},
                                     balloon_colour);
        third = create_test_window(Placement{overlapping_second.left + 400, overlapping_second.top, 100, 100},
                                   third_colour);
        ASSERT_TRUE(second && balloon && third);
        settle();
        hide_in_place(third);
        hide_in_place(balloon);
        hide_in_place(second);
        ShowWindow(second, SW_SHOWNOACTIVATE);
        settle();
        if (cover_shown) ShowWindow(third, SW_SHOWNOACTIVATE);
        ShowWindow(balloon, SW_SHOWNOACTIVATE);
        settle(1000);
        ASSERT_EQ(stacking_order({third, balloon, second}), (std::vector<HWND>{third, balloon, second}));
        const Placement shared = overlap_of(placement_of(balloon), placement_of(second));
        COLORREF seen = screen_colour_at(shared.left + shared.width / 2, shared.top + shared.height / 2);
        EXPECT_EQ(seen, cover_shown && runs_under_wine() ? second_colour : balloon_colour)
            << "where the balloon and the second overlap the screen shows " << colour_name(seen);
    }
}

// A third window of the host's that overlaps only the first, raised and put
// back to the bottom just before the first is raised: the X server still
// shows it above the pair, where the system's list has it below.
TEST_F(ScreenTest, AWindowPutBackBelowThePairLeavesTheFirstBehindASecondOfAnotherThread) {
    ASSERT_NO_FATAL_FAILURE(open_pair(0, true));
    const Placement first_at = placement_of(first);
    third = create_test_window(Placement{first_at.left + 20, first_at.top + 20, 100, 80}, third_colour);
    ASSERT_TRUE(third);
    settle();
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        SetWindowPos(third, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SetWindowPos(third, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        expect_second_in_front_now_and_exposed();
    }
}

// The hook handles nothing of the host's queue: what the host posted before
// it raised the first is still waiting afterwards, a WM_QUIT included, and
// was not handled during the raise, also where the second window is of
// another thread and the module catches up with the window server.
unsigned posted_to_first;
LRESULT CALLBACK counting_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) posted_to_first++;
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(ScreenTest, RaisingTheFirstLeavesTheHostsPostedMessagesInTheQueue) {
    for (bool on_other_thread : {false, true}) {
        SCOPED_TRACE(on_other_thread ? "the second of another thread" : "both of one thread");
        TearDown();
        SetUp();
        first = create_plain_window(overlapping_first, counting_procedure);
        if (on_other_thread) {
            other.reset(new WindowThread);
            second = other->create_window(overlapping_second, second_colour);
        } else {
            second = create_test_window(overlapping_second, second_colour);
        }
        ASSERT_TRUE(first && second);
        ASSERT_NO_FATAL_FAILURE(bind_and_follow(first, second));
        place_behind(first, second);
        settle();
        ASSERT_NO_FATAL_FAILURE(open_balloon(Balloon::Hidden, 0));

        posted_to_first = 0;
        ASSERT_TRUE(PostMessageA(first, WM_APP, 0, 0));
        PostQuitMessage(7);
        SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        EXPECT_EQ(posted_to_first, 0u) << "a posted message was handled during the raise";
        MSG message;
        ASSERT_TRUE(PeekMessageA(&message, NULL, 0, 0, PM_REMOVE | PM_NOYIELD));
        EXPECT_EQ(message.message, (UINT)WM_APP);
        ASSERT_TRUE(PeekMessageA(&message, NULL, WM_QUIT, WM_QUIT, PM_REMOVE | PM_NOYIELD));
        EXPECT_EQ(message.wParam, (WPARAM)7);
        if (other) other->flush();
        handle_waiting_messages();
        EXPECT_TRUE(directly_behind(first, second));
    }
}

// A point of `window` that the other window of the pair does not cover.
POINT uncovered_point(const Placement& window, const Placement& other) {
    Placement shared = overlap_of(window, other);
    int y = shared.top > window.top ? (window.top + shared.top) / 2
                                    : (shared.top + shared.height + window.top + window.height) / 2;
    return POINT{window.left + window.width / 2, y};
}

// The system parks a minimized window at -32000: the one left shown must not
// follow it there, and after the restore the pair is lined up again.
TEST_F(ScreenTest, AMinimizedWindowLeavesTheOtherWhereItWasOnTheScreen) {
    for (bool on_other_thread : {false, true}) {
        for (bool minimize_first : {true, false}) {
            SCOPED_TRACE(std::string(minimize_first ? "the first minimized" : "the second minimized") +
                         (on_other_thread ? ", the second of another thread" : ""));
            TearDown();
            SetUp();
            ASSERT_NO_FATAL_FAILURE(open_pair(0, on_other_thread));
            HWND minimized = minimize_first ? first : second;
            HWND shown = minimize_first ? second : first;
            const COLORREF shown_colour = minimize_first ? second_colour : first_colour;
            const Placement shown_at = placement_of(shown);
            const Placement minimized_at = placement_of(minimized);
            const POINT look = uncovered_point(shown_at, minimized_at);

            ShowWindow(minimized, SW_MINIMIZE);
            settle(500);
            ASSERT_TRUE(IsIconic(minimized));
            // Where the system parks a minimized window depends on the
            // desktop: at -32000 on Windows and on Wine's own desktop, at the
            // foot of a desktop of the program's own. Either way it is not
            // where the shown window is, which must not follow it there.
            ASSERT_NE(placement_of(minimized).left, shown_at.left);
            EXPECT_EQ(placement_of(shown), shown_at) << "the shown window stays where it was";
            EXPECT_EQ(screen_colour_at(look.x, look.y), shown_colour) << "and on the screen";

            ShowWindow(minimized, SW_RESTORE);
            settle(500);
            ASSERT_FALSE(IsIconic(minimized));
            EXPECT_EQ(placement_of(minimized), minimized_at) << "restored where it was";
            EXPECT_EQ(placement_of(shown), shown_at);
            // The restore of a second window of another thread tells the hook
            // nothing, so there the order is what the restore left.
            if (minimize_first || !on_other_thread) {
                EXPECT_TRUE(directly_behind(first, second)) << "lined up again";
            }
            EXPECT_EQ(screen_colour_at(look.x, look.y), shown_colour);
        }
    }
}


// What Wine itself does between its list and the X server's picture, which
// the simulation's model of the screen stands in for in the module's tests;
// each case read back from the X server's pixels. The two windows of a case
// overlap at `look`.
TEST_F(ScreenTest, WhatWinesListChangesShowOnTheXServer) {
    if (!runs_under_wine()) GTEST_SKIP() << "Windows shows every change of the list as it is";
    const UINT quiet = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    const Placement a_at{100, 100, 200, 200};
    const Placement b_at{200, 200, 200, 200};
    const POINT look{250, 250};
    auto at_look = [&]() { return screen_colour_at(look.x, look.y); };
    {
        SCOPED_TRACE("a raise exposes the raised window, whose news puts it back in front in the list");
        first = create_test_window(a_at, first_colour);
        second = create_test_window(b_at, second_colour);
        ASSERT_TRUE(first && second);
        settle();
        ASSERT_EQ(at_look(), second_colour);
        // Raised on the X server, then put behind in the list alone, before
        // the news of the raise is handled.
        SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, quiet);
        SetWindowPos(first, second, 0, 0, 0, 0, quiet);
        ASSERT_TRUE(directly_behind(first, second));
        settle(1000);
        EXPECT_EQ(at_look(), first_colour) << "behind that window never reached the X server";
        EXPECT_TRUE(directly_behind(second, first)) << "the news put it back in front:" << desktop_order();
        DestroyWindow(first);
        DestroyWindow(second);
        first = second = NULL;
    }
    {
        SCOPED_TRACE("the news of a window that does not stay on top leaves it behind one that does");
        // T stays on top and is shown behind C, which also does, with no
        // change of place: the X server keeps it below W, made after it,
        // while the list has it in front of W.
        third = create_test_window(a_at, third_colour, WS_EX_TOPMOST);
        ASSERT_TRUE(third);
        ShowWindow(third, SW_HIDE);
        balloon = create_test_window(Placement{600, 100, 50, 50}, cover_colour, WS_EX_TOPMOST);
        second = create_test_window(b_at, second_colour);
        ASSERT_TRUE(balloon && second);
        settle();
        SetWindowPos(third, NULL, 0, 0, 0, 0, quiet | SWP_NOZORDER | SWP_SHOWWINDOW);
        settle();
        ASSERT_EQ(at_look(), second_colour) << "W over T on the X server";
        ASSERT_EQ(stacking_order({third, second}), (std::vector<HWND>{third, second})) << desktop_order();
        // A cover over their overlap, gone: W shows there again and is told.
        HWND cover = create_test_window(Placement{look.x - 20, look.y - 20, 40, 40}, cover_colour, WS_EX_TOPMOST);
        ASSERT_TRUE(cover);
        settle();
        DestroyWindow(cover);
        settle(1000);
        EXPECT_EQ(at_look(), second_colour);
        EXPECT_EQ(stacking_order({third, second}), (std::vector<HWND>{third, second}))
            << "W stays behind T in the list:" << desktop_order();
        EXPECT_FALSE(GetWindowLongA(second, GWL_EXSTYLE) & WS_EX_TOPMOST);
        for (HWND window : {third, balloon, second}) DestroyWindow(window);
        third = balloon = second = NULL;
    }
    {
        SCOPED_TRACE("a raise of the window that is already first in the list does not reach the X server");
        first = create_test_window(a_at, first_colour);
        second = create_test_window(b_at, second_colour);
        ASSERT_TRUE(first && second);
        settle();
        SetWindowPos(second, first, 0, 0, 0, 0, quiet);
        settle();
        ASSERT_EQ(GetTopWindow(NULL), first);
        ASSERT_EQ(at_look(), second_colour) << "behind that window never reaches the X server";
        SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, quiet);
        settle(1000);
        EXPECT_EQ(at_look(), second_colour) << "the list did not change, and the X server was not told";
        EXPECT_EQ(GetTopWindow(NULL), first);
    }
}

}  // namespace

