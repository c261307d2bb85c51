// Which request line gets which answer, through the whole request path.
#include "tests/support/sim_fixture.h"

namespace {

using DispatchTest = SimTest;

// Each row goes through send_request and must give one fixed answer. The rows show that the
// request line is matched from its first byte, with case, and only as far as the literal reaches,
// so trailing bytes pass while a leading blank or a missing last digit does not.
TEST_F(DispatchTest, AnswersEachRequestLineByTheTable) {
    const struct {
        // A std::string with an explicit size keeps NUL bytes: 1 NUL + 21 bytes of request line +
        // 4 of line ends = 26. A leading NUL leaves an empty request line; one after the literal
        // still matches.
        std::string text;
        std::string answer;
    } cases[] = {
        {"GET Version SAORI/1.0\r\n\r\n", kNoContent},
        {"GET Version SAORI/1.0\r\nCharset: UTF-8\r\nSender: test\r\n\r\n", kNoContent},
        {"GET Version SAORI/1.00\r\n\r\n", kNoContent},  // a prefix test
        {"GET Version SAORI/1.0 and more\r\n\r\n", kNoContent},
        {"GET Version SAORI/1.0", kNoContent},  // no CR LF at all
        {"get version saori/1.0\r\n\r\n", kBadRequest},
        {"GET VERSION SAORI/1.0\r\n\r\n", kBadRequest},
        {"GET Version SAORI/1.1\r\n\r\n", kBadRequest},
        {"GET Version SAORI/1.\r\n\r\n", kBadRequest},  // shorter than the literal
        {" GET Version SAORI/1.0\r\n\r\n", kBadRequest},
        {"GET Version\r\nSAORI/1.0\r\n\r\n", kBadRequest},
        {"EXECUTE SAORI/1.1\r\nArgument0: zarlo\r\n\r\n", kBadRequest},
        {"execute saori/1.0\r\nArgument0: zarlo\r\n\r\n", kBadRequest},
        {" EXECUTE SAORI/1.0\r\nArgument0: zarlo\r\n\r\n", kBadRequest},
        {"EXECUTE SAORI/1.\r\n\r\n", kBadRequest},
        // EXECUTE goes to the interpreter: no pair yet, so "zarlo" fails.
        {"EXECUTE SAORI/1.0\r\nArgument0: zarlo\r\n\r\n", kInternalError},
        {"EXECUTE SAORI/1.0 trailing\r\nArgument0: zarlo\r\n\r\n", kInternalError},
        {"EXECUTE SAORI/1.0\r\n\r\n", kBadRequest},  // no command
        {"", kBadRequest},
        {"\r\n", kBadRequest},
        {"\r\n\r\n", kBadRequest},
        {std::string("\0GET Version SAORI/1.0\r\n\r\n", 26), kBadRequest},
        {std::string("GET Version SAORI/1.0\0\r\n\r\n", 26), kNoContent},
        {"NOTIFY SAORI/1.0\r\n\r\n", kBadRequest},
        {"SAORI/1.0 204 No Content\r\n\r\n", kBadRequest},
    };
    for (const auto& c : cases) {
        // All rows share one fixture, so no row may leave a pair behind: the "zarlo" rows rely on
        // there being none.
        Answer answer = send_request(c.text);
        EXPECT_EQ(answer.text, c.answer) << testing::PrintToString(c.text);
        EXPECT_EQ(answer.length, (LONG)c.answer.size());
    }
}

TEST_F(DispatchTest, ParserOutOfMemoryIsABadRequest) {
    // Scratch allocations: the text, two line tables, two header tables.
    for (uint32_t nth = 2; nth <= 5; nth++) {
        // Refusals 2 and 3 stop the splitter, 4 and 5 the header collection, all before dispatch.
        // The request itself is well formed, so only the refusal can explain a bad request.
        fail_allocation(sim_heap_memory, nth);
        Answer answer = send_request("GET Version SAORI/1.0\r\n\r\n");
        EXPECT_EQ(answer.text, kBadRequest) << "scratch allocation " << nth << " refused";
        EXPECT_EQ(answer.length, (LONG)kBadRequest.size());
    }
    // With refusals off, the same request must succeed again, which shows that the failures left
    // no lasting state.
    sim_heap_memory.fail_at = 0;
    EXPECT_EQ(send_request("GET Version SAORI/1.0\r\n\r\n").text, kNoContent);
}

TEST_F(DispatchTest, ParserOutOfMemoryChangesNoPair) {
    HWND first = sim_create_window(kHostThread, 0, 0, 10, 10);
    HWND second = sim_create_window(kHostThread, 50, 0, 10, 10);
    fail_allocation(sim_heap_memory, 4);  // the first header table
    // Both handles name existing windows, so the refused table is what stops the request.
    EXPECT_EQ(send_request(hwnd_request(first, second)).text, kBadRequest);
    EXPECT_EQ(window_pair.first_window, nullptr);
    EXPECT_EQ(sim_live_hooks(), 0u);
}

}  // namespace
