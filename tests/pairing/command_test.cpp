// The commands, as a ghost sends them, and the handle conversion.
#include "tests/support/sim_fixture.h"

namespace {

// Each test begins with the two windows that SetUp opens, so `first` and `second` can be put into
// requests at once; the handle texts are made from whichever windows are open at the time of the
// call.
class CommandTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        open_two_windows();
    }
    std::string first_text() { return handle_text(first); }
    std::string second_text() { return handle_text(second); }
};

// Which pair a request left recorded, and whether it hooked it.
struct PairAfter {
    // A failed request can still leave a handle here: the row with "12345" answers kInternalError,
    // yet expects that number recorded as the first window.
    HWND first;
    HWND second;
    // True expects a recorded hook and exactly one live hook in the simulation; false expects
    // neither.
    bool hooked;
};

TEST_F(CommandTest, AnswersEachCommandByTheTable) {
    // The texts and the expected pairs are copied when the table is built, while each row opens
    // its windows anew. The rows therefore hold only as long as a reset desktop hands out the same
    // two handles again.
    const std::string f = first_text(), s = second_text();
    // Byte 1 separates the handles of a list. Where a digit follows it in a literal, the literal
    // is split, as in "\x01" "999", because a hex escape would take the digits in as well.
    const std::string list = f + "\x01" + s;
    // Expected both where nothing was recorded and where a text converts to zero: an empty
    // Argument2 binds with no second window, whereas a missing Argument2 is a bad request.
    HWND none = NULL;
    const struct {
        // A list of pairs rather than a map, since order and repeated names matter: "unzarlo"
        // ahead of "hwnd" in two Argument0 headers must fail and bind nothing.
        std::vector<std::pair<std::string, std::string>> headers;
        std::string answer;
        PairAfter pair;
    } cases[] = {
        // Binding.
        {{{"Argument0", "hwnd"}, {"Argument1", f}, {"Argument2", s}}, kNoContent, {first, second, true}},
        {{{"Argument0", "hwnd"}, {"Argument1", f}, {"Argument2", ""}}, kNoContent, {first, none, true}},
        {{{"Argument0", "hwnd"}, {"Argument1", list}, {"Argument2", f}}, kNoContent, {first, first, true}},
        {{{"Argument0", "hwnds"}, {"Argument1", list}}, kNoContent, {first, second, true}},
        {{{"Argument0", "hwnds"}, {"Argument1", list + "\x01" "999"}}, kNoContent, {first, second, true}},
        {{{"Argument0", "hwnds"}, {"Argument1", s + "\x01" + f}, {"Argument2", "1"}}, kNoContent, {second, first, true}},
        {{{"Argument0", "hwnds"}, {"Argument1", f + "\x01"}}, kNoContent, {first, none, true}},
        // The first handle names no window: no hook is asked for.
        {{{"Argument0", "hwnd"}, {"Argument1", "0"}, {"Argument2", s}}, kInternalError, {none, second, false}},
        {{{"Argument0", "hwnd"}, {"Argument1", "12345"}, {"Argument2", s}}, kInternalError, {(HWND)12345, second, false}},
        // Missing arguments: nothing is called.
        {{{"Argument0", "hwnd"}, {"Argument1", f}}, kBadRequest, {none, none, false}},
        {{{"Argument0", "hwnd"}, {"Argument2", s}}, kBadRequest, {none, none, false}},
        {{{"Argument0", "hwnds"}}, kBadRequest, {none, none, false}},
        {{{"Argument0", "hwnds"}, {"Argument1", f}, {"Argument2", s}}, kBadRequest, {none, none, false}},
        {{{"Argument0", "hwnds"}, {"Argument1", f + std::string("\0\x01", 2) + s}}, kBadRequest, {none, none, false}},
        // Command words are exact.
        {{{"Argument1", f}, {"Argument2", s}}, kBadRequest, {none, none, false}},
        {{{"Argument0", ""}}, kBadRequest, {none, none, false}},
        {{{"Argument0", "HWND"}, {"Argument1", f}, {"Argument2", s}}, kBadRequest, {none, none, false}},
        {{{"Argument0", "hwnd "}, {"Argument1", f}, {"Argument2", s}}, kBadRequest, {none, none, false}},
        {{{"Argument0", "hwnds "}, {"Argument1", list}}, kBadRequest, {none, none, false}},
        {{{"Argument0", "hwnds x"}, {"Argument1", list}}, kBadRequest, {none, none, false}},
        {{{"Argument0", "hwndsx"}, {"Argument1", list}}, kBadRequest, {none, none, false}},
        {{{"Argument0", "ZARLO"}}, kBadRequest, {none, none, false}},
        {{{"Argument0", "hwn"}, {"Argument1", f}, {"Argument2", s}}, kBadRequest, {none, none, false}},
        {{{"Argument0", "zarl"}}, kBadRequest, {none, none, false}},
        {{{"Argument0", "unzarlox"}}, kBadRequest, {none, none, false}},
        {{{"Argument0", "unknown"}}, kBadRequest, {none, none, false}},
        {{{"argument0", "hwnd"}, {"Argument1", f}, {"Argument2", s}}, kBadRequest, {none, none, false}},
        // The first Argument0 decides.
        {{{"Argument0", "unzarlo"}, {"Argument0", "hwnd"}, {"Argument1", f}, {"Argument2", s}}, kInternalError, {none, none, false}},
        {{{"Argument0", "hwnd"}, {"Argument0", "zarlo"}, {"Argument1", f}, {"Argument2", s}}, kNoContent, {first, second, true}},
        // Following needs a hook.
        {{{"Argument0", "zarlo"}}, kInternalError, {none, none, false}},
        {{{"Argument0", "unzarlo"}}, kInternalError, {none, none, false}},
    };
    for (const auto& c : cases) {
        sim_reset();
        // Cleared for every row, or a pair left by the row before would break the rows that expect
        // none recorded.
        window_pair = WindowPair();
        DllMain(test_instance(), DLL_PROCESS_ATTACH, NULL);
        open_two_windows();
        std::string text = execute_text(c.headers);
        Answer answer = send_request(text);
        // PrintToString escapes the separator and zero bytes, which would otherwise be invisible
        // in a failure message.
        EXPECT_EQ(answer.text, c.answer) << testing::PrintToString(text);
        EXPECT_EQ(answer.length, (LONG)c.answer.size());
        EXPECT_EQ(window_pair.first_window, c.pair.first) << testing::PrintToString(text);
        EXPECT_EQ(window_pair.second_window, c.pair.second) << testing::PrintToString(text);
        EXPECT_EQ(window_pair.hook != NULL, c.pair.hooked) << testing::PrintToString(text);
        // Counted in the simulation as well as read from the pair, so a hook that was installed
        // but not recorded, or left over, shows up.
        EXPECT_EQ(sim_live_hooks(), c.pair.hooked ? 1u : 0u);
        EXPECT_EQ(sim_count_calls(SimSetWindowPos), 0u) << "binding moves nothing";
    }
}

TEST_F(CommandTest, ZarloAndUnzarloAfterABinding) {
    ASSERT_EQ(send_request(hwnd_request(first, second)).text, kNoContent);
    EXPECT_EQ(send_request(command_request("zarlo")).text, kNoContent);
    EXPECT_EQ(window_pair.following, 1);
    EXPECT_EQ(send_request(command_request("unzarlo")).text, kNoContent);
    EXPECT_EQ(window_pair.following, 0);
    // Turning following off twice is no error while the hook is there; the same command without a
    // hook answers kInternalError in the table above.
    EXPECT_EQ(send_request(command_request("unzarlo")).text, kNoContent);
}

TEST_F(CommandTest, ARejectedCommandLeavesThePairAsItWas) {
    ASSERT_EQ(send_request(hwnd_request(first, second)).text, kNoContent);
    ASSERT_EQ(send_request(command_request("zarlo")).text, kNoContent);
    // Kept so that the loop can compare the handle itself; a check for non-null would not notice a
    // hook that had been replaced.
    HHOOK hook = window_pair.hook;
    // One text lacks Argument2, one has a space where the separator belongs, and one differs in
    // case only. The pair is not bound again between them, so each must leave it intact for the
    // next.
    for (const std::string& text :
         {execute_text({{"Argument0", "hwnd"}, {"Argument1", "1"}}),
          execute_text({{"Argument0", "hwnds"}, {"Argument1", "1 2"}}),
          execute_text({{"Argument0", "Zarlo"}})}) {
        EXPECT_EQ(send_request(text).text, kBadRequest);
        EXPECT_EQ(window_pair.first_window, first);
        EXPECT_EQ(window_pair.second_window, second);
        EXPECT_EQ(window_pair.hook, hook);
        EXPECT_EQ(window_pair.following, 1);
    }
}

TEST_F(CommandTest, ARefusedHookIsAnInternalError) {
    sim_refuse_hooks(1);
    EXPECT_EQ(send_request(hwnd_request(first, second)).text, kInternalError);
    EXPECT_EQ(window_pair.first_window, first) << "the new pair stays recorded";
    // A recorded pair is not enough for following: without its hook the command fails too.
    EXPECT_EQ(send_request(command_request("zarlo")).text, kInternalError);
}

TEST_F(CommandTest, ARefusedUnhookKeepsTheOldPairAndAnswersInternalError) {
    ASSERT_EQ(send_request(hwnd_request(first, second)).text, kNoContent);
    sim_refuse_unhooks(ERROR_ACCESS_DENIED);
    EXPECT_EQ(send_request(hwnd_request(second, first)).text, kInternalError);
    // The refused request had the windows swapped, so finding `first` here shows that the new pair
    // did not replace the old one, unlike after a refused hook.
    EXPECT_EQ(window_pair.first_window, first);
    // Lifted again so that the hook still installed can be removed after the test.
    sim_refuse_unhooks(0);
}

// The rows describe a decimal conversion that skips leading white space, takes at most one sign
// directly before the digits, stops at the first other byte and keeps the result modulo 2^32. So
// "12abc" gives 12, "+-5" gives 0 for want of a digit after the sign, and "-1" gives 2^32 - 1 =
// 4294967295.
TEST(ParseHandle, ConvertsByTheExampleTable) {
    const struct {
        const char* text;
        // Unsigned, so that a negative text and its wrapped value can be written alike:
        // "-2147483648" and "2147483648" both expect 2147483648.
        uint32_t handle;
    } cases[] = {
        {"123", 123u},
        {"-1", 4294967295u},
        {"4294967295", 4294967295u},
        {"4294967296", 0u},  // wraps modulo 2^32
        {"4294967297", 1u},
        {"2147483648", 2147483648u},
        {"-2147483648", 2147483648u},
        {"2147483647", 2147483647u},
        {"+7", 7u},
        {"+-5", 0u},
        {"--5", 0u},
        {"-", 0u},
        {"12abc", 12u},
        {"0x10", 0u},
        {"007", 7u},
        {"", 0u},
        {"\t 42", 42u},
        {"\n\v\f\r 9", 9u},
        {"\xa0" "5", 0u},  // no byte from 0x80 up is white space
        {"5 6", 5u},
        {"- 5", 0u},
        {"99999999999999999999", 1661992959u},  // 10^20 - 1 modulo 2^32
    };
    for (const auto& c : cases) {
        // The handle is a pointer, so it goes through uintptr_t before it is narrowed; only its
        // low 32 bits are compared.
        EXPECT_EQ((uint32_t)(uintptr_t)parse_handle(c.text), c.handle)
            << testing::PrintToString(std::string(c.text));
    }
}

}  // namespace
