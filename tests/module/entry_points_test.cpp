// The library's life in a host: DllMain, load, request and unload.
#include "tests/support/sim_fixture.h"

namespace {

using EntryPointsTest = SimTest;

TEST_F(EntryPointsTest, DllMainAnswersEachNotification) {
    module_instance = NULL;
    HINSTANCE instance = test_instance();
    EXPECT_EQ(DllMain(instance, DLL_THREAD_ATTACH, NULL), 1);
    EXPECT_EQ(DllMain(instance, DLL_THREAD_DETACH, NULL), 1);
    EXPECT_EQ(DllMain(instance, 77, NULL), 1);
    EXPECT_EQ(module_instance, nullptr) << "only process attach records the instance";
    EXPECT_EQ(DllMain(instance, DLL_PROCESS_ATTACH, NULL), 1);
    EXPECT_EQ(module_instance, instance);
    EXPECT_EQ(DllMain(instance, DLL_PROCESS_DETACH, NULL), 1);
    EXPECT_EQ(module_instance, instance) << "nothing clears it";
    EXPECT_EQ(sim_call_count(), 0u) << "no system call without a hook";
}

TEST_F(EntryPointsTest, LoadReleasesItsBlockAndAnswersOne) {
    for (const std::string& text : {std::string(""), std::string("C:\\ghost\\saori\\"),
                                    std::string("\0\0\xff", 3)}) {
        HGLOBAL block = host_block(text);
        EXPECT_EQ(load(block, (LONG)text.size()), 1);
        EXPECT_EQ(sim_global_memory.live, 0) << "the host block is released";
    }
}

TEST_F(EntryPointsTest, LoadWithoutScratchMemoryStillReleasesAndAnswersOne) {
    HGLOBAL block = host_block("C:\\ghost\\");
    fail_allocation(sim_heap_memory, 1);
    EXPECT_EQ(load(block, 9), 1);
    EXPECT_EQ(sim_global_memory.live, 0);
    // A count whose +1 wraps cannot be copied at all.
    block = host_block("x");
    EXPECT_EQ(load(block, -1), 1);
    EXPECT_EQ(sim_global_memory.live, 0);
}

TEST_F(EntryPointsTest, UnloadAnswersOneTwiceWithoutAHook) {
    EXPECT_EQ(unload(), 1);
    EXPECT_EQ(unload(), 1);
    EXPECT_EQ(sim_call_count(), 0u);
}

TEST_F(EntryPointsTest, UnloadRemovesTheHookAndKeepsThePair) {
    open_two_windows();
    bind_and_follow();
    EXPECT_EQ(unload(), 1);
    EXPECT_EQ(sim_live_hooks(), 0u);
    EXPECT_EQ(window_pair.first_window, first);
    EXPECT_EQ(window_pair.following, 1) << "unload touches nothing but the hook";
    EXPECT_EQ(unload(), 1);
    // Detach after a successful unload finds nothing and calls nothing.
    sim_clear_log();
    EXPECT_EQ(DllMain(test_instance(), DLL_PROCESS_DETACH, NULL), 1);
    EXPECT_EQ(sim_call_count(), 0u);
    // Windows move without being followed.
    SetWindowPos(first, HWND_TOP, 3, 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(sim_window_rect(second).left, 100);
    // Requests still work, and a new binding hooks again.
    EXPECT_EQ(send_request(command_request("zarlo")).text, kInternalError);
    EXPECT_EQ(send_request(hwnd_request(first, second)).text, kNoContent);
    EXPECT_EQ(sim_live_hooks(), 1u);
    EXPECT_EQ(unload(), 1);
}

TEST_F(EntryPointsTest, DetachRemovesAHookThatUnloadDidNot) {
    open_two_windows();
    bind_and_follow();
    EXPECT_EQ(DllMain(test_instance(), DLL_PROCESS_DETACH, NULL), 1);
    EXPECT_EQ(sim_live_hooks(), 0u);
}

TEST_F(EntryPointsTest, ARefusedUnhookAnswersZeroAndDetachTriesAgain) {
    open_two_windows();
    bind_and_follow();
    sim_refuse_unhooks(ERROR_ACCESS_DENIED);
    EXPECT_EQ(unload(), 0);
    EXPECT_EQ(sim_live_hooks(), 1u);
    EXPECT_EQ(DllMain(test_instance(), DLL_PROCESS_DETACH, NULL), 0);
    sim_refuse_unhooks(0);
    EXPECT_EQ(DllMain(test_instance(), DLL_PROCESS_DETACH, NULL), 1);
    EXPECT_EQ(sim_live_hooks(), 0u);
}

TEST_F(EntryPointsTest, UnloadAfterTheHooksThreadEndedAnswersOne) {
    open_two_windows();
    bind_and_follow();
    sim_end_thread(kHostThread);
    EXPECT_EQ(unload(), 1);
    EXPECT_EQ(window_pair.hook, nullptr);
}

TEST_F(EntryPointsTest, RequestsNeedNoLoadAndWorkAfterUnload) {
    EXPECT_EQ(send_request("GET Version SAORI/1.0\r\n\r\n").text, kNoContent);
    EXPECT_EQ(unload(), 1);
    EXPECT_EQ(send_request("GET Version SAORI/1.0\r\n\r\n").text, kNoContent);
}

TEST_F(EntryPointsTest, EveryByteOfTheBlockIsCopied) {
    // NUL bytes inside the block are request bytes; the answer shows that
    // the line after them was read.
    const std::string text("GET Version SAORI/1.0\r\nA: \0\0\r\n\r\n", 32);
    Answer answer = send_request(text);
    EXPECT_EQ(answer.text, kNoContent);
    // The block is read for exactly its length: ASan would catch one more.
    open_two_windows();
    const std::string bind = std::string("EXECUTE SAORI/1.0\r\nX: \0\r\nArgument0: hwnd\r\n", 42) +
                             "Argument1: " + handle_text(first) + "\r\nArgument2: " +
                             handle_text(second);
    EXPECT_EQ(send_request(bind).text, kNoContent);
    EXPECT_EQ(window_pair.second_window, second) << "the last line, without CR LF, is whole";
}

TEST_F(EntryPointsTest, TheLengthVariableHoldsTheAnswersLengthOnEveryPath) {
    open_two_windows();
    const struct {
        std::string text;
        LONG length;
    } cases[] = {
        {"", 29},
        {"GET Version SAORI/1.0\r\n\r\n", 28},
        {"EXECUTE SAORI/1.0\r\n\r\n", 29},
        {command_request("zarlo"), 39},
        {hwnd_request(first, second), 28},
    };
    for (const auto& c : cases) {
        Answer answer = send_request(c.text);
        EXPECT_FALSE(answer.null_block);
        EXPECT_EQ(answer.length, c.length) << testing::PrintToString(c.text);
        EXPECT_EQ((LONG)answer.text.size(), c.length);
    }
}

TEST_F(EntryPointsTest, NoScratchTextIsAnInternalErrorAndTheBlockIsReleased) {
    HGLOBAL block = host_block("GET Version SAORI/1.0\r\n\r\n");
    LONG length = 25;
    fail_allocation(sim_heap_memory, 1);
    HGLOBAL response = request(block, &length);
    Answer answer = read_answer(response, length);
    EXPECT_EQ(answer.text, kInternalError);
    EXPECT_EQ(answer.length, 39);
}

// Host counts that no block of a 32-bit process can hold. Taken as unsigned,
// -1 is 0xFFFFFFFF, whose +1 wraps to 0 in a 32-bit size_t (in zarlo.dll and
// in native32); -2 and INT32_MIN ask for a scratch text of 4 GiB - 1 and of
// 2 GiB + 1 bytes. Each comes with a block of one byte, so ASan reports any
// read past it.
const LONG kCountsBeyondAnyBlock[] = {-1, -2, INT32_MIN};

TEST_F(EntryPointsTest, AByteCountThatWrapsIsNeverRead) {
    for (LONG count : kCountsBeyondAnyBlock) {
        HGLOBAL block = host_block("x");
        LONG length = count;
        HGLOBAL response = request(block, &length);
        Answer answer = read_answer(response, length);
        EXPECT_EQ(answer.text, kInternalError) << count;
        EXPECT_EQ(answer.length, 39);
        EXPECT_EQ(sim_global_memory.live, 0) << "the host block is released";
    }
}

TEST_F(EntryPointsTest, LoadWithAByteCountThatWrapsReadsNothingAndAnswersOne) {
    for (LONG count : kCountsBeyondAnyBlock) {
        HGLOBAL block = host_block("C");
        EXPECT_EQ(load(block, count), 1) << count;
        EXPECT_EQ(sim_global_memory.live, 0) << "the host block is released";
        EXPECT_EQ(sim_heap_memory.live, 0);
    }
}

TEST_F(EntryPointsTest, NeitherScratchNorAnswerMemoryIsANullBlockWithZero) {
    HGLOBAL block = host_block("GET Version SAORI/1.0\r\n\r\n");
    LONG length = 25;
    fail_allocation(sim_heap_memory, 1);
    fail_allocation(sim_global_memory, 1);
    EXPECT_EQ(request(block, &length), nullptr);
    EXPECT_EQ(length, 0);
}

}  // namespace
