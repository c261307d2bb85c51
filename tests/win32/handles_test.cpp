// How the two windows are named: every written form of a handle, lists of
// handles, and handles that name no window in the second place.
#include "tests/win32/module_fixture.h"

namespace {


uint32_t handle_value(HWND window) {
    return (uint32_t)(uintptr_t)window;
}

// Decimal texts that all name the same 32-bit handle.
struct HandleForm {
    const char* name;
    std::string (*text)(HWND window);
};

const HandleForm handle_forms[] = {
    {"unsigned", [](HWND w) { return std::to_string(handle_value(w)); }},
    {"signed: negative, wrapping to the handle",
     [](HWND w) { return "-" + std::to_string(4294967296ull - handle_value(w)); }},
    {"with a plus sign", [](HWND w) { return "+" + std::to_string(handle_value(w)); }},
    {"after blanks", [](HWND w) { return "\t " + std::to_string(handle_value(w)); }},
    {"with leading zeros", [](HWND w) { return "000" + std::to_string(handle_value(w)); }},
    {"past 2^32, wrapping", [](HWND w) { return std::to_string(4294967296ull + handle_value(w)); }},
    {"with text after the digits", [](HWND w) { return std::to_string(handle_value(w)) + "px"; }},
};

// The bind under test, in "hwnd" or "hwnds" form.
struct BindForm {
    const char* name;
    std::string (*request)(const std::string& first, const std::string& second, HWND third);
};

const BindForm bind_forms[] = {
    {"hwnd",
     [](const std::string& first, const std::string& second, HWND) {
         return saori_execute_request({"hwnd", first, second});
     }},
    {"hwnds of two",
     [](const std::string& first, const std::string& second, HWND) {
         return saori_execute_request({"hwnds", first + "\x01" + second});
     }},
    {"hwnds of three, the third ignored",
     [](const std::string& first, const std::string& second, HWND third) {
         return saori_execute_request({"hwnds", first + "\x01" + second + "\x01" + handle_text(third)});
     }},
};

using HandlesTest = ThreeWindowsTest;

// Which window is which shows in "zarlo": the second moves to the first.
TEST_F(HandlesTest, EveryFormOfAHandleNamesTheWindowInItsPlace) {
    for (const BindForm& bind : bind_forms) {
        for (const HandleForm& form : handle_forms) {
            SCOPED_TRACE(std::string(bind.name) + ", " + form.name);
            place_window(second, second_at);
            flush_events();
            ASSERT_EQ(ask(bind.request(form.text(first), form.text(second), third)), kNoContent);
            ASSERT_EQ(ask(command_request("zarlo")), kNoContent);
            EXPECT_EQ(placement_of(first), first_at);
            EXPECT_EQ(placement_of(second), (Placement{first_at.left, second_at.top,
                                                       second_at.width, second_at.height}));
            EXPECT_EQ(placement_of(third), third_at);

            // Following works on that pair: the first moved, the second comes.
            move_window(first, 140, 210);
            flush_events();
            EXPECT_EQ(placement_of(second).left, 140);
            EXPECT_EQ(placement_of(third), third_at);
            place_window(first, first_at);
            ASSERT_EQ(ask(command_request("unzarlo")), kNoContent);
        }
    }
}

// A second window that names no window leaves the first alone: its hook is
// installed and following switches on, but nothing has a window to follow.
TEST_F(HandlesTest, ASecondThatNamesNoWindowMovesNothing) {
    HWND gone = create_test_window(0, 0, 50, 50);
    DestroyWindow(gone);
    ASSERT_FALSE(IsWindow(gone));
    const std::pair<const char*, std::string> seconds[] = {
        {"0", "0"},
        {"empty text", ""},
        {"a destroyed window", handle_text(gone)},
    };
    for (const auto& [name, second_text] : seconds) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ask(saori_execute_request({"hwnd", handle_text(first), second_text})),
                  kNoContent);
        EXPECT_EQ(ask(command_request("zarlo")), kNoContent);
        move_window(first, 130, 240);
        flush_events();
        EXPECT_EQ(placement_of(first), (Placement{130, 240, first_at.width, first_at.height}));
        EXPECT_EQ(placement_of(second), second_at);
        EXPECT_EQ(placement_of(third), third_at);
        EXPECT_EQ(ask(saori_get_version_request()), kNoContent);
        place_window(first, first_at);
        flush_events();
    }
}

}  // namespace
