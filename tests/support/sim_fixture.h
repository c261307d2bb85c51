// Shared pieces of the native tests: a fresh simulated desktop per test, a
// host that sends requests the way SAORI hosts do, and the fixed answers.
#ifndef ZARLO_TESTS_SIM_FIXTURE_H
#define ZARLO_TESTS_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "module/module.h"
#include "pairing/window_pair.h"
#include "platform/platform.h"

// The fixed answers of the build under test: zarlo.dll's, or, built with
// ZARLO_ANSWERS_DECLARE_CHARSET, zarlo-charset.dll's with their Charset line.
#ifdef ZARLO_ANSWERS_DECLARE_CHARSET
inline const std::string kNoContent = "SAORI/1.0 204 No Content\r\nCharset: UTF-8\r\n\r\n";
inline const std::string kBadRequest = "SAORI/1.0 400 Bad Request\r\nCharset: UTF-8\r\n\r\n";
inline const std::string kInternalError =
    "SAORI/1.0 500 Internal Server Error\r\nCharset: UTF-8\r\n\r\n";
#else
inline const std::string kNoContent = "SAORI/1.0 204 No Content\r\n\r\n";
inline const std::string kBadRequest = "SAORI/1.0 400 Bad Request\r\n\r\n";
inline const std::string kInternalError = "SAORI/1.0 500 Internal Server Error\r\n\r\n";
#endif

// Threads of the simulated desktop.
constexpr DWORD kHostThread = 100;
constexpr DWORD kOtherThread = 200;

// What the host got back from one request.
struct Answer {
    bool null_block;
    LONG length;       // the host's length variable afterwards
    std::string text;  // exactly `length` bytes of the block
};

// A fixed block holding `bytes`, without a terminating NUL, as hosts send.
inline HGLOBAL host_block(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes.size());
    if (!bytes.empty()) memcpy(block, bytes.data(), bytes.size());
    return block;
}

// The host's side of `request`: reads the answer and releases it.
inline Answer read_answer(HGLOBAL response, LONG length) {
    Answer answer{response == NULL, length, std::string()};
    if (response) {
        answer.text.assign(static_cast<const char*>(response), (size_t)length);
        EXPECT_EQ(GlobalFree(response), nullptr);
    }
    return answer;
}

inline Answer send_request(const std::string& bytes) {
    HGLOBAL block = host_block(bytes);
    LONG length = (LONG)bytes.size();
    HGLOBAL response = request(block, &length);
    return read_answer(response, length);
}

inline std::string execute_text(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string text = "EXECUTE SAORI/1.0\r\nCharset: Shift_JIS\r\nSender: test\r\n";
    for (const auto& header : headers) text += header.first + ": " + header.second + "\r\n";
    return text + "\r\n";
}

inline std::string handle_text(HWND window) {
    return std::to_string((uint32_t)(uintptr_t)window);
}

inline std::string hwnd_request(HWND first, HWND second) {
    return execute_text({{"Argument0", "hwnd"},
                         {"Argument1", handle_text(first)},
                         {"Argument2", handle_text(second)}});
}

inline std::string command_request(const std::string& command) {
    return execute_text({{"Argument0", command}});
}

// Makes the allocation numbered `nth` from now fail, and with `onward` every
// one after it too.
inline void fail_allocation(SimAllocator& allocator, uint32_t nth, bool onward = false) {
    allocator.fail_at = allocator.allocations + nth;
    allocator.fail_onward = onward;
}

inline HINSTANCE test_instance() {
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x10000000));
}

// The first logged call of `kind`, or null; calls that only read are logged
// too, so a call is found by what it is rather than by its place.
inline const SimCall* first_call_of(SimCallKind kind) {
    for (size_t i = 0; i < sim_call_count(); i++)
        if (sim_call(i)->kind == kind) return sim_call(i);
    return nullptr;
}

// A fresh desktop and a freshly mapped module for every test; afterwards no
// scratch memory or response block may be left and nothing released twice.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim_reset();
        window_pair = WindowPair();
        DllMain(test_instance(), DLL_PROCESS_ATTACH, NULL);
        sim_clear_log();
    }

    void TearDown() override {
        EXPECT_EQ(sim_heap_memory.live, 0) << "scratch memory left behind";
        EXPECT_EQ(sim_global_memory.live, 0) << "a host block or response was not released";
        EXPECT_EQ(sim_heap_memory.bad_releases, 0u);
        EXPECT_EQ(sim_global_memory.bad_releases, 0u);
        sim_reset();
        window_pair = WindowPair();
        module_instance = NULL;
    }

    // Two windows of the host thread, the second on top, their left edges apart.
    void open_two_windows(DWORD second_thread = kHostThread) {
        first = sim_create_window(kHostThread, 100, 200, 300, 150);
        second = sim_create_window(second_thread, 500, 50, 200, 100);
        sim_clear_log();
    }

    void bind_and_follow() {
        ASSERT_EQ(send_request(hwnd_request(first, second)).text, kNoContent);
        ASSERT_EQ(send_request(command_request("zarlo")).text, kNoContent);
        sim_clear_log();
    }

    // Both the left edges equal and the first window directly behind the second.
    void expect_lined_up() {
        EXPECT_EQ(sim_window_rect(first).left, sim_window_rect(second).left);
        EXPECT_EQ(sim_window_behind(second), first);
    }

    HWND first = NULL;
    HWND second = NULL;
};

#endif
