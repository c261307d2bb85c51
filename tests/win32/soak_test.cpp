// A long run of every kind of request, mixed with window moves on two
// threads: the host's memory and the module's hooks are where they were.
#include <random>

#include "tests/win32/module_fixture.h"

namespace {

TEST(Soak, AHundredThousandRequestsWithWindowMovesOnTwoThreads) {
    const int requests = 100000;
    const int warm_up = 2000;
    const int move_every = 50;

    WindowThread other;
    const HWND host_windows[] = {create_test_window(100, 200, 300, 150),
                                 create_test_window(500, 50, 200, 100)};
    const HWND other_windows[] = {other.create_window(Placement{700, 300, 250, 120}),
                                  other.create_window(Placement{300, 600, 180, 90})};
    const HWND windows[] = {host_windows[0], host_windows[1], other_windows[0], other_windows[1]};
    HWND gone = create_test_window(0, 0, 50, 50);
    DestroyWindow(gone);
    flush_events();

    SaoriModule module(SaoriModule::StackMeasured);
    ASSERT_TRUE(module.open(module_path())) << module.error();
    ASSERT_EQ(module.load(program_directory()), 1);

    const std::string bad_requests[] = {
        "", "\r\n", "get version saori/1.0\r\n\r\n", "EXECUTE SAORI/1.0\r\n\r\n",
        saori_execute_request({"HWND", "1", "2"}), saori_execute_request({"hwnd", "1"}),
        saori_execute_request({"hwnds", "1 2"}), saori_execute_request({"zarlo "}),
    };

    // A fixed seed: a failure is seen again on the next run.
    std::minstd_rand random(20240613);
    auto any_window = [&] { return windows[random() % 4]; };
    auto no_window = [&] { return random() % 2 ? std::string("0") : handle_text(gone); };
    bool hooked = false;     // the module has a hook: zarlo and unzarlo succeed
    bool following = false;  // and following is on
    int moves_followed = 0;
    int heap_blocks = 0;
    SIZE_T bytes = 0;

    for (int i = 0; i < requests; i++) {
        if (i == warm_up) {
            other.flush();
            flush_events();
            heap_blocks = process_heap_blocks();
            bytes = private_bytes();
        }
        std::string request;
        const std::string* answer = &kNoContent;
        // Mostly requests that change nothing, so that following, once on,
        // stays on for a while and the moves meet it.
        unsigned kind = random() % 100;
        if (kind < 2) {
            request = hwnd_request(any_window(), any_window());
            hooked = true;
            following = false;
        } else if (kind < 4) {
            std::string list = handle_text(any_window()) + "\x01" + handle_text(any_window());
            if (random() % 2) list += "\x01" + handle_text(any_window());
            request = saori_execute_request({"hwnds", list});
            hooked = true;
            following = false;
        } else if (kind < 5) {
            request = saori_execute_request({"hwnd", no_window(), handle_text(any_window())});
            answer = &kInternalError;
            hooked = false;
            following = false;
        } else if (kind < 6) {
            request = saori_execute_request({"hwnd", handle_text(any_window()), no_window()});
            hooked = true;
            following = false;
        } else if (kind < 8) {
            request = command_request("zarlo");
            answer = hooked ? &kNoContent : &kInternalError;
            following = hooked;
        } else if (kind < 9) {
            request = command_request("unzarlo");
            answer = hooked ? &kNoContent : &kInternalError;
            following = false;
        } else if (kind < 55) {
            request = saori_get_version_request();
        } else {
            request = bad_requests[random() % (sizeof bad_requests / sizeof bad_requests[0])];
            answer = &kBadRequest;
        }
        SaoriAnswer got = module.request(request);
        if (got.bytes != *answer || got.block_size != (SIZE_T)got.length || !got.released ||
            got.stack_drift != 0) {
            ADD_FAILURE() << "request " << i << ": " << request << "answered " << got.bytes;
            break;
        }

        // The host thread moves its windows between requests, while the other
        // thread moves its own whenever it gets to them.
        if (i % move_every == 0 || i % move_every == move_every / 2) moves_followed += following;
        if (i % move_every == 0) {
            HWND window = host_windows[random() % 2];
            Placement to = placement_of(window);
            to.left = 50 + (int)(random() % 600);
            to.top = 50 + (int)(random() % 400);
            place_window(window, to);
            handle_waiting_messages();
        }
        if (i % move_every == move_every / 2) {
            HWND window = other_windows[random() % 2];
            int left = 50 + (int)(random() % 600);
            int top = 50 + (int)(random() % 400);
            other.post([=] { move_window(window, left, top); });
        }
        if (i % 5000 == 0) other.flush();
    }

    // The mix must have moved windows while they were followed, or the run
    // proves little about the hook.
    EXPECT_GT(moves_followed, 500) << moves_followed;

    // Still at work: a pair across the threads follows.
    ASSERT_EQ(ask(module, hwnd_request(host_windows[0], other_windows[0])), kNoContent);
    ASSERT_EQ(ask(module, command_request("zarlo")), kNoContent);
    move_window(host_windows[0], 222, 333);
    other.flush();
    flush_events();
    EXPECT_EQ(placement_of(other_windows[0]).left, 222);
    ASSERT_EQ(ask(module, command_request("unzarlo")), kNoContent);

    other.flush();
    flush_events();
    EXPECT_EQ(process_heap_blocks(), heap_blocks);
    EXPECT_LE(private_bytes(), bytes + kPrivateBytesSlack);

    // No hook is left on either thread once the module is gone: one would
    // bring it back when it fires (see the lifecycle tests).
    EXPECT_EQ(module.unload(), 1);
    EXPECT_TRUE(module.stack_always_kept());
    EXPECT_TRUE(module.close());
    for (HWND window : windows) move_window(window, 400, 400);
    other.flush();
    flush_events();
    EXPECT_FALSE(module_mapped()) << "a hook outlived the module";
    for (HWND window : host_windows) DestroyWindow(window);
}

}  // namespace
