// Every allocation and every system refusal on the way of each request, in
// turn: the 1st, the 2nd, ... fails until a run needs no failure, and again
// with every one from the N-th on failing. After each run the host has the
// answer prescribed for that failure, every block is released, nothing is
// left behind and the pair is in a state of its transition table.
#include "tests/support/sim_fixture.h"

namespace {

// The states of the pair's transition table.
enum class PairState { NoPair, PairWithoutHook, Hooked, FollowingOn, NotInTable };

// With no default label, a compiler that warns about unhandled enumerators points here when a
// state is added; the last return serves only a value outside the enum.
const char* name_of(PairState state) {
    switch (state) {
    case PairState::NoPair: return "no pair";
    case PairState::PairWithoutHook: return "pair without hook";
    case PairState::Hooked: return "hooked";
    case PairState::FollowingOn: return "following on";
    case PairState::NotInTable: return "NOT IN THE TABLE";
    }
    return "?";
}

// The record's state, checked against the system's hooks as well.
PairState state_of(const WindowPair& pair) {
    if (pair.following != 0 && pair.following != 1) return PairState::NotInTable;
    // A recorded hook must go with exactly one live one. The first test alone would let through a
    // null record beside two live hooks (false equals false), so the count is checked too.
    if ((pair.hook != NULL) != (sim_live_hooks() == 1) || sim_live_hooks() > 1)
        return PairState::NotInTable;
    // Without windows, neither a hook nor a set flag may remain.
    if (!pair.first_window && !pair.second_window)
        return pair.hook || pair.following ? PairState::NotInTable : PairState::NoPair;
    if (!pair.hook) return PairState::PairWithoutHook;  // following may be left at 1
    return pair.following ? PairState::FollowingOn : PairState::Hooked;
}

// Includes the hook handle, so a hook that was removed and replaced by one with another handle
// counts as a change even when the windows and the flag are the same.
bool same_record(const WindowPair& a, const WindowPair& b) {
    return a.following == b.following && a.first_window == b.first_window &&
           a.second_window == b.second_window && a.hook == b.hook;
}

// The state name depends on the hooks live at the time of the call, so the text must be built
// before the simulation changes again.
std::string describe(const WindowPair& pair) {
    return testing::PrintToString(pair.first_window) + ", " +
           testing::PrintToString(pair.second_window) + ", hook " +
           testing::PrintToString(pair.hook) + ", following " + std::to_string(pair.following) +
           " (" + name_of(state_of(pair)) + ")";
}

// Adds a second pair of windows on another thread, so that rebinding has to move the hook across
// threads, and lets one test body go through many fresh processes.
class FaultSweepTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        open_two_windows();
        third = sim_create_window(kOtherThread, 700, 300, 120, 80);
        fourth = sim_create_window(kOtherThread, 900, 20, 120, 80);
        sim_clear_log();
    }

    // A fresh process, its desktop and module, with the previous run checked.
    void restart() {
        // The test framework runs these two only once around a whole test body, so a sweep calls
        // them itself between runs. The first call takes down what the framework set up, and the
        // framework takes down the last run.
        TearDown();
        SetUp();
    }

    // Call it once the answer has been read: read_answer releases the response block, which would
    // otherwise still count as live.
    void expect_clean() {
        EXPECT_EQ(sim_heap_memory.live, 0) << "scratch memory left behind";
        EXPECT_EQ(sim_global_memory.live, 0) << "a host block or response was not released";
        EXPECT_EQ(sim_heap_memory.bad_releases, 0u);
        EXPECT_EQ(sim_global_memory.bad_releases, 0u);
        EXPECT_NE(state_of(window_pair), PairState::NotInTable) << describe(window_pair);
    }

    HWND third = NULL;
    HWND fourth = NULL;
};

// ---- Allocations ----

enum class Start { NoPair, Hooked, FollowingOn };

// One request, the state it starts from and what it leaves when nothing fails. The end state and
// windows are also expected when only the response block is refused.
struct Shape {
    const char* name;
    Start start;
    std::string text;
    std::string answer;  // without any failure
    PairState end;       // without any failure
    HWND end_first, end_second;
};

// Each combination of shape, allocator and mode counts nth up until a run meets no refusal. If a
// request takes five scratch blocks, runs 1 to 5 are refused and run 6 goes through, checks the
// unharmed answer and ends the loop.
TEST_F(FaultSweepTest, EveryAllocationOfEachRequestShape) {
    const std::string get_version = "GET Version SAORI/1.0\r\nCharset: UTF-8\r\nSender: test\r\n\r\n";
    // The separator is a literal of its own: hex digits following it inside one literal would be
    // read as part of the escape.
    const std::string hwnds = execute_text(
        {{"Argument0", "hwnds"}, {"Argument1", handle_text(first) + "\x01" + handle_text(second)}});
    // The texts and expected windows are built once, from the handles of the first desktop, while
    // each run restarts it. The table therefore relies on SetUp creating windows with the same
    // handles every time.
    const Shape shapes[] = {
        {"GET Version", Start::NoPair, get_version, kNoContent, PairState::NoPair, NULL, NULL},
        {"GET Version while following", Start::FollowingOn, get_version, kNoContent,
         PairState::FollowingOn, first, second},
        {"hwnd", Start::NoPair, hwnd_request(first, second), kNoContent, PairState::Hooked, first,
         second},
        {"hwnd over a followed pair", Start::FollowingOn, hwnd_request(second, first), kNoContent,
         PairState::Hooked, second, first},
        {"hwnds", Start::NoPair, hwnds, kNoContent, PairState::Hooked, first, second},
        {"zarlo", Start::Hooked, command_request("zarlo"), kNoContent, PairState::FollowingOn, first,
         second},
        {"unzarlo", Start::FollowingOn, command_request("unzarlo"), kNoContent, PairState::Hooked,
         first, second},
        {"zarlo without a pair", Start::NoPair, command_request("zarlo"), kInternalError,
         PairState::NoPair, NULL, NULL},
        {"an unknown command", Start::FollowingOn, command_request("Zarlo"), kBadRequest,
         PairState::FollowingOn, first, second},
        {"a bad request line", Start::NoPair, "GET Version SAORI/1.1\r\n\r\n", kBadRequest,
         PairState::NoPair, NULL, NULL},
        {"an empty request", Start::NoPair, "", kBadRequest, PairState::NoPair, NULL, NULL},
    };
    const struct {
        const char* name;
        SimAllocator* allocator;
    } allocators[] = {{"scratch", &sim_heap_memory}, {"global", &sim_global_memory}};

    for (const Shape& shape : shapes) {
        for (const auto& faulty : allocators) {
            // A single refusal shows that later allocations do not hide the failure; refusing all
            // later ones as well shows that the way out needs no further block from that
            // allocator.
            for (bool onward : {false, true}) {
                for (uint32_t nth = 1;; nth++) {
                    SCOPED_TRACE(testing::Message()
                                 << shape.name << ": " << faulty.name << " allocation " << nth
                                 << (onward ? " and every later one" : "") << " refused");
                    // Ends the test if refusals never stop, where the loop would otherwise run
                    // forever.
                    ASSERT_LT(nth, 20u) << "a request should need only a few allocations";
                    restart();
                    // The starting state is reached through real requests, before any failure is
                    // armed, so their allocations are not counted in nth.
                    if (shape.start != Start::NoPair) {
                        ASSERT_EQ(send_request(hwnd_request(first, second)).text, kNoContent);
                    }
                    if (shape.start == Start::FollowingOn) {
                        ASSERT_EQ(send_request(command_request("zarlo")).text, kNoContent);
                    }
                    const WindowPair start = window_pair;

                    HGLOBAL block = host_block(shape.text);
                    LONG length = (LONG)shape.text.size();
                    // Whether the nth allocation was reached shows only in the growth of these
                    // counts, so they are taken before the request.
                    const uint32_t heap_refused = sim_heap_memory.refused;
                    const uint32_t global_refused = sim_global_memory.refused;
                    // Armed after host_block, which itself takes global memory; armed earlier,
                    // global allocation 1 would be the host's block and not the response.
                    fail_allocation(*faulty.allocator, nth, onward);
                    HGLOBAL response = request(block, &length);
                    faulty.allocator->fail_at = 0;
                    const Answer answer = read_answer(response, length);
                    const bool scratch_failed = sim_heap_memory.refused != heap_refused;
                    const bool response_failed = sim_global_memory.refused != global_refused;

                    // With nth 1 there is no text to parse, hence the internal error. With nth 3 a
                    // table is missing: split_message answers -1 and on_request turns that into a
                    // bad request, whatever the shape would have answered.
                    if (scratch_failed) {
                        // The scratch text comes first, then the parser's four tables;
                        // nothing is dispatched.
                        EXPECT_EQ(answer.text, nth == 1 ? kInternalError : kBadRequest);
                        EXPECT_EQ(answer.length, (LONG)answer.text.size());
                        EXPECT_TRUE(same_record(window_pair, start)) << describe(window_pair);
                    } else {
                        // fixed_response stores 0 and returns null here, so the host cannot tell
                        // from the answer that the command took effect; the checks below show that
                        // it did.
                        if (response_failed) {
                            EXPECT_TRUE(answer.null_block);
                            EXPECT_EQ(answer.length, 0);
                        } else {
                            EXPECT_EQ(answer.text, shape.answer);
                            EXPECT_EQ(answer.length, (LONG)shape.answer.size());
                        }
                        // The request was carried out either way.
                        EXPECT_EQ(state_of(window_pair), shape.end) << describe(window_pair);
                        EXPECT_EQ(window_pair.first_window, shape.end_first);
                        EXPECT_EQ(window_pair.second_window, shape.end_second);
                    }
                    expect_clean();
                    // Nothing was refused, so nth lies past the last allocation of this shape.
                    if (!scratch_failed && !response_failed) break;
                }
            }
        }
    }
}

TEST_F(FaultSweepTest, LoadAnswersOneWhateverAllocationFails) {
    for (bool onward : {false, true}) {
        for (uint32_t nth = 1;; nth++) {
            SCOPED_TRACE(testing::Message() << "scratch allocation " << nth << (onward ? " on" : ""));
            ASSERT_LT(nth, 20u);
            restart();
            HGLOBAL block = host_block("C:\\ghost\\saori\\");
            const uint32_t refused = sim_heap_memory.refused;
            fail_allocation(sim_heap_memory, nth, onward);
            // The path is 15 bytes long, without its NUL. The host block comes from global memory
            // and so does not shift the scratch count.
            EXPECT_EQ(load(block, 15), 1);
            sim_heap_memory.fail_at = 0;
            expect_clean();
            if (sim_heap_memory.refused == refused) break;
        }
    }
}

// ---- System refusals ----

enum class Step { BindFirstPair, BindOtherPair, BindFirstPairListed, Zarlo, Unzarlo, Unload, Detach };

const char* name_of(Step step) {
    switch (step) {
    case Step::BindFirstPair: return "hwnd first second";
    case Step::BindOtherPair: return "hwnd third fourth";
    case Step::BindFirstPairListed: return "hwnds first second";
    case Step::Zarlo: return "zarlo";
    case Step::Unzarlo: return "unzarlo";
    case Step::Unload: return "unload";
    case Step::Detach: return "process detach";
    }
    return "?";
}

// Which calls of one service are refused: none (nth 0), the nth, or every one
// from the nth on.
struct Refusal {
    uint32_t nth;
    bool onward;
};

// What the pair should be, kept step by step from the transition table.
struct Model {
    // Starts as the empty record. It is advanced from the step, the refusals seen and its own
    // earlier state; only the handle of a new hook is taken over from the module, as it cannot be
    // foretold.
    HWND first = NULL, second = NULL;
    HHOOK hook = NULL;
    // Has no counterpart in the module's record and means something only while hook is set.
    DWORD hook_thread = 0;
    int32_t following = 0;
};

// Tells sweep whether the chosen positions were reached at all; zero means that the scenario made
// fewer calls than that.
struct ScenarioRun {
    uint32_t installs_refused = 0;
    uint32_t removals_refused = 0;
};

class SystemRefusalTest : public FaultSweepTest {
protected:
    // Runs the steps in a fresh process with the given refusals, checking each
    // step against the model, and tells which refusals happened.
    ScenarioRun run(const std::vector<Step>& steps, Refusal installs, Refusal removals) {
        // Must come before the arming, and must leave the call and refusal counts at zero: the
        // positions count from the start of the run, and the outcome below is read without
        // subtracting an earlier value.
        restart();
        sim_hook_installs.fail_at = installs.nth;
        sim_hook_installs.fail_onward = installs.onward;
        sim_hook_removals.fail_at = removals.nth;
        sim_hook_removals.fail_onward = removals.onward;
        Model model;
        for (Step step : steps) {
            SCOPED_TRACE(name_of(step));
            const uint32_t installs_before = sim_hook_installs.calls;
            const uint32_t removals_before = sim_hook_removals.calls;
            const uint32_t install_refusals = sim_hook_installs.refused;
            const uint32_t removal_refusals = sim_hook_removals.refused;
            const WindowPair before = window_pair;
            std::string answer;
            // Neither 0 nor 1, so a result that was never set cannot pass the checks on unload and
            // detach.
            BOOL result = -1;
            switch (step) {
            case Step::BindFirstPair: answer = send_request(hwnd_request(first, second)).text; break;
            case Step::BindOtherPair: answer = send_request(hwnd_request(third, fourth)).text; break;
            case Step::BindFirstPairListed:
                answer = send_request(execute_text(
                    {{"Argument0", "hwnds"},
                     {"Argument1", handle_text(first) + "\x01" + handle_text(second)}})).text;
                break;
            case Step::Zarlo: answer = send_request(command_request("zarlo")).text; break;
            case Step::Unzarlo: answer = send_request(command_request("unzarlo")).text; break;
            case Step::Unload: result = unload(); break;
            case Step::Detach: result = DllMain(test_instance(), DLL_PROCESS_DETACH, NULL); break;
            }
            // Refused calls count as made: a binding whose install is refused still shows one
            // install.
            const uint32_t installs_made = sim_hook_installs.calls - installs_before;
            const uint32_t removals_made = sim_hook_removals.calls - removals_before;
            const bool install_refused = sim_hook_installs.refused != install_refusals;
            const bool removal_refused = sim_hook_removals.refused != removal_refusals;

            switch (step) {
            case Step::BindFirstPair:
            case Step::BindOtherPair:
            case Step::BindFirstPairListed: {
                const bool other = step == Step::BindOtherPair;
                // An installed hook is removed first; a pair without one needs no call.
                EXPECT_EQ(removals_made, model.hook ? 1u : 0u);
                // The removal comes before anything is stored, so its refusal ends the binding
                // with no install tried. The break leaves only the switch; the record is still
                // compared with the unchanged model below.
                if (model.hook && removal_refused) {
                    EXPECT_EQ(answer, kInternalError);
                    EXPECT_EQ(installs_made, 0u);
                    break;  // the old pair, its hook and its flag stay
                }
                // The new pair is stored and the flag cleared even if the install is then refused.
                // In the rebinding scenario with install 2 refused, the third and fourth windows
                // are recorded with no hook, and the zarlo after them answers an internal error.
                model.first = other ? third : first;
                model.second = other ? fourth : second;
                model.following = 0;
                model.hook = NULL;
                EXPECT_EQ(installs_made, 1u);
                if (install_refused) {
                    EXPECT_EQ(answer, kInternalError);
                } else {
                    EXPECT_EQ(answer, kNoContent);
                    model.hook = window_pair.hook;
                    model.hook_thread = other ? kOtherThread : kHostThread;
                    EXPECT_NE(model.hook, nullptr);
                    EXPECT_NE(model.hook, before.hook) << "a new hook";
                }
                break;
            }
            case Step::Zarlo:
            case Step::Unzarlo:
                EXPECT_EQ(installs_made + removals_made, 0u);
                // Success hangs on the hook, not on the windows: a pair whose hook is gone is
                // refused like no pair, and its flag stays as it was.
                EXPECT_EQ(answer, model.hook ? kNoContent : kInternalError);
                if (model.hook) model.following = step == Step::Zarlo ? 1 : 0;
                break;
            case Step::Unload:
            case Step::Detach:
                EXPECT_EQ(installs_made, 0u);
                // Without a hook no system call is made and the answer is 1, which is why a second
                // unload succeeds.
                EXPECT_EQ(removals_made, model.hook ? 1u : 0u);
                if (model.hook && removal_refused) {
                    EXPECT_EQ(result, 0) << "the hook stays recorded for a later try";
                } else {
                    EXPECT_EQ(result, 1);
                    model.hook = NULL;  // the windows and the flag stay
                }
                break;
            }

            EXPECT_EQ(window_pair.first_window, model.first);
            EXPECT_EQ(window_pair.second_window, model.second);
            EXPECT_EQ(window_pair.hook, model.hook);
            EXPECT_EQ(window_pair.following, model.following);
            EXPECT_EQ(sim_live_hooks(), model.hook ? 1u : 0u);
            // Ties the hook to the thread of the bound windows; a hook left on the former pair's
            // thread would pass the count above.
            if (model.hook) {
                EXPECT_EQ(sim_hooks_on_thread(model.hook_thread), 1u);
            }
            expect_clean();
        }
        ScenarioRun outcome;
        outcome.installs_refused = sim_hook_installs.refused;
        outcome.removals_refused = sim_hook_removals.refused;
        // Disarmed so that no refusal outlasts the run into the teardown.
        sim_hook_installs.fail_at = 0;
        sim_hook_removals.fail_at = 0;
        return outcome;
    }

    // Each install refusal, each removal refusal, and every pair of the two in
    // sequence, each alone and from there on.
    void sweep(const std::vector<Step>& steps) {
        for (bool installs_onward : {false, true}) {
            for (bool removals_onward : {false, true}) {
                // Position 0 refuses nothing, so the grid also holds the plain run and the runs
                // with one kind of refusal only.
                for (uint32_t install_nth = 0;; install_nth++) {
                    bool install_refused = false;
                    for (uint32_t removal_nth = 0;; removal_nth++) {
                        SCOPED_TRACE(testing::Message()
                                     << "install " << install_nth << (installs_onward ? " on" : "")
                                     << ", removal " << removal_nth
                                     << (removals_onward ? " on" : "") << " refused");
                        // A failed ASSERT returns from the function, which must be void for it;
                        // that is why this stands in sweep and run uses only EXPECT.
                        ASSERT_LT(install_nth + removal_nth, 40u);
                        ScenarioRun outcome = run(steps, {install_nth, installs_onward},
                                                  {removal_nth, removals_onward});
                        // Gathered over the whole row, because a refused removal stops a rebinding
                        // before its install and so changes how many installs happen. An install
                        // position is past the end only if no removal position reached it.
                        install_refused = install_refused || outcome.installs_refused != 0;
                        // At position 0 no refusal is possible, so zero refusals there say nothing
                        // about the end of the row.
                        if (removal_nth > 0 && outcome.removals_refused == 0) break;
                    }
                    if (install_nth > 0 && !install_refused) break;
                }
            }
        }
    }
};

// Unrefused, this makes three installs and three removals, the third by the first unload. If only
// that one is refused, the first unload answers 0 and the second succeeds with removal 4.
TEST_F(SystemRefusalTest, RebindingFollowingUnloadAndDetach) {
    sweep({Step::BindFirstPair, Step::Zarlo, Step::BindOtherPair, Step::Zarlo,
           Step::BindFirstPairListed, Step::Unzarlo, Step::Unload, Step::Unload, Step::Detach});
}

// The second detach is the retry. With removal 1 alone refused, the first detach answers 0 and the
// second removes the hook; at position 2 the first detach succeeds, no second removal is made, and
// the row ends.
TEST_F(SystemRefusalTest, DetachWithoutUnloadWhileFollowing) {
    sweep({Step::BindFirstPair, Step::Zarlo, Step::Detach, Step::Detach});
}

// With install 1 refused, the second binding meets a pair without a hook and must make no removal
// call. Later, unload leaves the flag at 1 without a hook, and the binding after it has to clear
// it.
TEST_F(SystemRefusalTest, BindingAgainAfterAPairWithoutHook) {
    sweep({Step::BindOtherPair, Step::BindFirstPair, Step::Zarlo, Step::Unload,
           Step::BindOtherPair, Step::Zarlo, Step::Detach});
}

}  // namespace
