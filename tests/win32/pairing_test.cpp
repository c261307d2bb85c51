// A pair of windows of the host's own thread, bound, followed and let go.
#include "tests/win32/module_fixture.h"

namespace {


class PairTest : public ThreeWindowsTest {
protected:
    void bind_and_follow() {
        ModuleTest::bind_and_follow(first, second);
    }
};

TEST_F(PairTest, BindingMovesNothing) {
    std::vector<HWND> order = stacking_order({first, second, third});
    ASSERT_EQ(ask(hwnd_request(first, second)), kNoContent);
    flush_events();
    EXPECT_EQ(placement_of(first), first_at);
    EXPECT_EQ(placement_of(second), second_at);
    EXPECT_EQ(stacking_order({first, second, third}), order);
}

// The line-up's SetWindowPos carries no SWP_NOACTIVATE, so the system
// activates the second window, and activation moves a window to the front:
// only a second window already in front of the others keeps its place. It is
// in front here, as when the user has just used it.
TEST_F(PairTest, ZarloLinesUpTheSecondAtOnceKeepingItsTopSizeAndPlace) {
    std::vector<HWND> order = stacking_order({first, second, third});
    ASSERT_EQ(order, (std::vector<HWND>{second, first, third}));
    ASSERT_EQ(ask(hwnd_request(first, second)), kNoContent);
    ASSERT_EQ(ask(command_request("zarlo")), kNoContent);
    // No message handled yet: the line-up is done within the request.
    EXPECT_EQ(placement_of(second),
              (Placement{first_at.left, second_at.top, second_at.width, second_at.height}));
    EXPECT_EQ(placement_of(first), first_at);
    flush_events();
    EXPECT_EQ(stacking_order({first, second, third}), order);
}

// One change of one window of the pair, and where that window is afterwards.
struct Change {
    const char* name;
    bool of_first;  // the window changed is the first, else the second
    void (*apply)(HWND window);
    Placement (*expected)(Placement before);  // the changed window's placement
};

Placement unchanged(Placement before) {
    return before;
}

const Change changes[] = {
    {"first moved", true, [](HWND window) { move_window(window, 150, 320); },
     [](Placement p) { return Placement{150, 320, p.width, p.height}; }},
    {"first resized at its left edge", true,
     [](HWND window) { place_window(window, Placement{60, 200, 340, 150}); },
     [](Placement) { return Placement{60, 200, 340, 150}; }},
    {"first resized at its right and bottom edges", true,
     [](HWND window) { resize_window(window, 260, 190); },
     [](Placement p) { return Placement{p.left, p.top, 260, 190}; }},
    {"second moved", false, [](HWND window) { move_window(window, 420, 90); },
     [](Placement p) { return Placement{420, 90, p.width, p.height}; }},
    {"second resized at its left edge", false,
     [](HWND window) { place_window(window, Placement{30, 50, 270, 100}); },
     [](Placement) { return Placement{30, 50, 270, 100}; }},
    // Its left edge is the first's already: only the restack is to be done.
    {"second moved down at the left edge it shares with the first", false,
     [](HWND window) {
         Placement at = placement_of(window);
         move_window(window, at.left, at.top + 40);
     },
     [](Placement p) { return Placement{p.left, p.top + 40, p.width, p.height}; }},
    {"first raised", true, raise_window, unchanged},
    {"first activated", true,
     [](HWND window) {
         SetActiveWindow(window);
         // Windows brings an activated window to the front. Wine (X11
         // driver, no window manager) activates it where it stands, so no
         // change reaches the hook: raise it as Windows does, so that the
         // change is the same on both.
         raise_window(window);
     },
     unchanged},
};

// Each change starts from the pair lined up with the third window between
// the two, so that restacking the first behind the second is a real change:
// Wine sends no WM_WINDOWPOSCHANGED for a SetWindowPos that changes nothing,
// and a first window already in place would show nothing either way.
void prepare_change(HWND first, HWND second, HWND third) {
    place_behind(third, second);
    flush_events();
    ASSERT_TRUE(directly_behind(third, second));
    ASSERT_FALSE(directly_behind(first, second));
}

// What a change was made to, and the other window's placement before it.
struct ChangeMade {
    HWND changed;
    HWND other;
    Placement other_before;
};

// Makes `change` with the third window between the pair, lets it settle, and
// checks that the changed window ends as the change says.
void make_change(const Change& change, HWND first, HWND second, HWND third, ChangeMade* made) {
    ASSERT_NO_FATAL_FAILURE(prepare_change(first, second, third));
    made->changed = change.of_first ? first : second;
    made->other = change.of_first ? second : first;
    made->other_before = placement_of(made->other);
    Placement changed_before = placement_of(made->changed);
    change.apply(made->changed);
    flush_events();
    EXPECT_EQ(placement_of(made->changed), change.expected(changed_before));
}

TEST_F(PairTest, WhileFollowingEitherWindowsChangeLinesUpTheOther) {
    bind_and_follow();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        ChangeMade made;
        ASSERT_NO_FATAL_FAILURE(make_change(change, first, second, third, &made));
        EXPECT_EQ(placement_of(made.other),
                  (Placement{placement_of(made.changed).left, made.other_before.top,
                             made.other_before.width, made.other_before.height}));
        EXPECT_TRUE(directly_behind(first, second));
    }
}

// A pair whose two windows are one window has nothing to line up: the
// window lands wherever the host puts it, and no other window moves.
TEST_F(PairTest, APairOfOneWindowFollowsNothing) {
    ASSERT_EQ(ask(hwnd_request(first, first)), kNoContent);
    ASSERT_EQ(ask(command_request("zarlo")), kNoContent);
    flush_events();
    ASSERT_EQ(placement_of(first), first_at);
    for (const Change& change : changes) {
        if (!change.of_first) continue;
        SCOPED_TRACE(change.name);
        Placement before = placement_of(first);
        change.apply(first);
        flush_events();
        EXPECT_EQ(placement_of(first), change.expected(before));
        EXPECT_EQ(placement_of(second), second_at);
        EXPECT_EQ(placement_of(third), third_at);
    }
    EXPECT_EQ(stacking_order({first, second, third}), (std::vector<HWND>{first, second, third}))
        << "raised, and left in front";
}

TEST_F(PairTest, AfterUnzarloNothingFollows) {
    bind_and_follow();
    ASSERT_EQ(ask(command_request("unzarlo")), kNoContent);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        ChangeMade made;
        ASSERT_NO_FATAL_FAILURE(make_change(change, first, second, third, &made));
        EXPECT_EQ(placement_of(made.other), made.other_before);
        EXPECT_FALSE(directly_behind(first, second));
    }
}

TEST_F(PairTest, ZarloAgainLinesUpAtOnce) {
    bind_and_follow();
    ASSERT_EQ(ask(command_request("unzarlo")), kNoContent);
    move_window(first, 40, 260);
    flush_events();
    ASSERT_EQ(placement_of(second).left, first_at.left);

    ASSERT_EQ(ask(command_request("zarlo")), kNoContent);
    EXPECT_EQ(placement_of(second),
              (Placement{40, second_at.top, second_at.width, second_at.height}));
    move_window(first, 70, 260);
    flush_events();
    EXPECT_EQ(placement_of(second).left, 70);
}

// "zarlo" with the first window in front of the second, or a third window
// between them, and their left edges apart: the line-up's own change comes
// back to the hook with following already on, and the hook puts the first
// directly behind the second before the request returns.
TEST_F(PairTest, ZarloPutsTheFirstDirectlyBehindTheSecondAtOnce) {
    const struct {
        const char* name;
        void (*arrange)(HWND first, HWND second, HWND third);
    } starts[] = {
        {"the first in front", [](HWND first, HWND, HWND) { raise_window(first); }},
        {"a third window between",
         [](HWND, HWND second, HWND third) { place_behind(third, second); }},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        ASSERT_EQ(ask(hwnd_request(first, second)), kNoContent);
        place_window(second, second_at);
        start.arrange(first, second, third);
        flush_events();
        ASSERT_FALSE(directly_behind(first, second));
        ASSERT_NE(placement_of(first).left, placement_of(second).left);

        ASSERT_EQ(ask(command_request("zarlo")), kNoContent);
        EXPECT_EQ(placement_of(second).left, placement_of(first).left);
        EXPECT_TRUE(directly_behind(first, second));
        flush_events();
        EXPECT_TRUE(directly_behind(first, second));
    }
}

TEST_F(PairTest, ANewPairIsNotFollowedUntilZarloAndTheOldOneIsFree) {
    bind_and_follow();
    HWND new_first = create_test_window(50, 500, 200, 100);
    HWND new_second = create_test_window(600, 450, 150, 100);
    flush_events();
    ASSERT_EQ(ask(hwnd_request(new_first, new_second)), kNoContent);

    move_window(new_first, 80, 520);
    move_window(first, 120, 210);
    flush_events();
    EXPECT_EQ(placement_of(new_second), (Placement{600, 450, 150, 100}));
    EXPECT_EQ(placement_of(second).left, first_at.left) << "the old pair is free";

    ASSERT_EQ(ask(command_request("zarlo")), kNoContent);
    EXPECT_EQ(placement_of(new_second), (Placement{80, 450, 150, 100}));
    move_window(new_first, 90, 520);
    move_window(first, 130, 210);
    flush_events();
    EXPECT_EQ(placement_of(new_second).left, 90);
    EXPECT_EQ(placement_of(second).left, first_at.left) << "the old pair is free";
    DestroyWindow(new_first);
    DestroyWindow(new_second);
}

}  // namespace
