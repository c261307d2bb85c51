// Every request line and every command through the built module, each on a
// freshly loaded library, answered byte for byte.
#include "tests/win32/module_fixture.h"
#include "tests/win32/page_end_heap.h"

namespace {

// Request texts hold NUL bytes, so a literal keeps its full length.
std::string operator""_bytes(const char* text, size_t length) {
    // The operator receives the literal's length without its closing NUL, so "a\0b"_bytes gives
    // three bytes. A string built from the pointer alone would stop at the first NUL and hold one.
    return std::string(text, length);
}

// "{first}" and "{second}" in a text stand for the handles of two windows.
std::string with_handles(std::string text, HWND first, HWND second) {
    // The search starts again from the front after each replacement, so a mark that occurs twice,
    // as in the "hwnds of three" row, is filled in both times. The loop ends because a handle's
    // text is decimal digits and can't bring a mark back. A text without marks comes back as it
    // was.
    for (auto [mark, window] : {std::pair{"{first}", first}, std::pair{"{second}", second}})
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, strlen(mark), handle_text(window));
    return text;
}

// The expected answer is only referred to, and copies of an Exchange refer to the same string. It
// must therefore outlive every row, as the fixture's constants do; a string made on the spot would
// not survive the copy into a vector.
struct Exchange {
    std::string request;
    const std::string& answer;
};

struct ProtocolCase {
    const char* name;
    std::vector<Exchange> before;  // sent first, on the same library
    Exchange exchange;
};

// The marks stay in the text because the table is built before any test runs, when no window
// exists yet. Each test fills them in with with_handles just before sending.
const std::string bind_request = "EXECUTE SAORI/1.0\r\nArgument0: hwnd\r\nArgument1: {first}\r\n"
                                 "Argument2: {second}\r\n\r\n";
const Exchange bind_pair{bind_request, kNoContent};

// The rows copy bind_pair and bind_request, so both have to be defined above the table: objects of
// one source file are initialized in the order of their definitions. Rows that misspell "zarlo" or
// its header bind a pair first. With a pair bound the plain command answers kNoContent, so
// kBadRequest there shows that the spelling was refused, not that a pair was lacking.
const ProtocolCase protocol_cases[] = {
    // Request lines.
    {"GET Version, bare", {}, {"GET Version SAORI/1.0\r\n\r\n", kNoContent}},
    {"GET Version with headers", {}, {saori_get_version_request(), kNoContent}},
    {"GET Version, more after the literal", {},
     {"GET Version SAORI/1.0.1 extra\r\n\r\n", kNoContent}},
    {"GET Version, a NUL after the literal", {},
     {"GET Version SAORI/1.0\0tail\r\n\r\n"_bytes, kNoContent}},
    {"GET Version without a line end", {}, {"GET Version SAORI/1.0", kNoContent}},
    {"GET Version in lower case", {}, {"get version saori/1.0\r\n\r\n", kBadRequest}},
    {"GET Version of 1.1", {}, {"GET Version SAORI/1.1\r\n\r\n", kBadRequest}},
    {"GET Version after a space", {}, {" GET Version SAORI/1.0\r\n\r\n", kBadRequest}},
    {"GET Version cut short", {}, {"GET Version SAORI/1.", kBadRequest}},
    {"GET Version with a NUL inside the literal", {},
     {"GET Version\0SAORI/1.0\r\n\r\n"_bytes, kBadRequest}},
    {"empty request", {}, {"", kBadRequest}},
    {"only CR LF", {}, {"\r\n", kBadRequest}},
    {"unknown method", {}, {"NOTIFY SAORI/1.0\r\n\r\n", kBadRequest}},
    {"EXECUTE of 1.1", {bind_pair},
     {"EXECUTE SAORI/1.1\r\nArgument0: zarlo\r\n\r\n", kBadRequest}},
    {"EXECUTE with LF-only line ends: one line, no headers", {bind_pair},
     {"EXECUTE SAORI/1.0\nArgument0: zarlo\n\n", kBadRequest}},

    // Argument0.
    {"no Argument0", {},
     {"EXECUTE SAORI/1.0\r\nArgument1: {first}\r\nArgument2: {second}\r\n\r\n", kBadRequest}},
    {"empty Argument0", {}, {"EXECUTE SAORI/1.0\r\nArgument0: \r\n\r\n", kBadRequest}},
    {"command in upper case", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: HWND\r\nArgument1: {first}\r\nArgument2: {second}\r\n\r\n",
      kBadRequest}},
    {"command with a trailing space", {bind_pair},
     {"EXECUTE SAORI/1.0\r\nArgument0: zarlo \r\n\r\n", kBadRequest}},
    {"command after a tab", {bind_pair},
     {"EXECUTE SAORI/1.0\r\nArgument0:\tzarlo\r\n\r\n", kBadRequest}},
    {"unknown command", {bind_pair}, {"EXECUTE SAORI/1.0\r\nArgument0: follow\r\n\r\n", kBadRequest}},
    {"header name in lower case", {bind_pair},
     {"EXECUTE SAORI/1.0\r\nargument0: zarlo\r\n\r\n", kBadRequest}},
    {"header name with a blank before the colon", {bind_pair},
     {"EXECUTE SAORI/1.0\r\nArgument0 : zarlo\r\n\r\n", kBadRequest}},
    {"two Argument0 headers: the first decides", {bind_pair},
     {"EXECUTE SAORI/1.0\r\nArgument0: zarlo\r\nArgument0: hwnd\r\n\r\n", kNoContent}},
    {"a header after the blank line counts", {bind_pair},
     {"EXECUTE SAORI/1.0\r\n\r\nArgument0: zarlo\r\n\r\n", kNoContent}},
    {"a last line without CR LF is a line", {bind_pair},
     {"EXECUTE SAORI/1.0\r\nArgument0: zarlo", kNoContent}},

    // "hwnd".
    {"hwnd", {}, {bind_request, kNoContent}},
    {"hwnd without Argument2", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: hwnd\r\nArgument1: {first}\r\n\r\n", kBadRequest}},
    {"hwnd without Argument1", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: hwnd\r\nArgument2: {second}\r\n\r\n", kBadRequest}},
    {"hwnd with an empty second", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: hwnd\r\nArgument1: {first}\r\nArgument2: \r\n\r\n",
      kNoContent}},
    {"hwnd with a first of 0", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: hwnd\r\nArgument1: 0\r\nArgument2: {second}\r\n\r\n",
      kInternalError}},
    {"hwnd does not split a list", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: hwnd\r\nArgument1: {first}\x01{second}\r\n"
      "Argument2: {second}\r\n\r\n",
      kNoContent}},

    // "hwnds".
    {"hwnds of two", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: hwnds\r\nArgument1: {first}\x01{second}\r\n\r\n",
      kNoContent}},
    {"hwnds of three", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: hwnds\r\nArgument1: {first}\x01{second}\x01{first}\r\n\r\n",
      kNoContent}},
    {"hwnds ignores Argument2", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: hwnds\r\nArgument1: {first}\x01{second}\r\n"
      "Argument2: junk\r\n\r\n",
      kNoContent}},
    {"hwnds without Argument1", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: hwnds\r\nArgument2: {second}\r\n\r\n", kBadRequest}},
    {"hwnds without a separator", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: hwnds\r\nArgument1: {first} {second}\r\n\r\n", kBadRequest}},
    {"hwnds with the separator after a NUL", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: hwnds\r\nArgument1: {first}\0\x01{second}\r\n\r\n"_bytes,
      kBadRequest}},
    {"hwnds followed by a space: the word is matched whole", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: hwnds \r\nArgument1: {first}\x01{second}\r\n\r\n",
      kBadRequest}},
    {"hwnds followed by a space and more", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: hwnds x\r\nArgument1: {first}\x01{second}\r\n\r\n",
      kBadRequest}},
    {"hwnds followed by more letters", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: hwndsx\r\nArgument1: {first}\x01{second}\r\n\r\n",
      kBadRequest}},
    {"hwnds with a first of 0", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: hwnds\r\nArgument1: 0\x01{second}\r\n\r\n", kInternalError}},

    // "zarlo" and "unzarlo".
    {"zarlo before any pair", {}, {"EXECUTE SAORI/1.0\r\nArgument0: zarlo\r\n\r\n", kInternalError}},
    {"unzarlo before any pair", {},
     {"EXECUTE SAORI/1.0\r\nArgument0: unzarlo\r\n\r\n", kInternalError}},
    {"zarlo after hwnd", {bind_pair}, {"EXECUTE SAORI/1.0\r\nArgument0: zarlo\r\n\r\n", kNoContent}},
    {"unzarlo after hwnd", {bind_pair},
     {"EXECUTE SAORI/1.0\r\nArgument0: unzarlo\r\n\r\n", kNoContent}},
    {"zarlo twice", {bind_pair, {"EXECUTE SAORI/1.0\r\nArgument0: zarlo\r\n\r\n", kNoContent}},
     {"EXECUTE SAORI/1.0\r\nArgument0: zarlo\r\n\r\n", kNoContent}},
    {"zarlo after a pair without hook",
     {{"EXECUTE SAORI/1.0\r\nArgument0: hwnd\r\nArgument1: 0\r\nArgument2: {second}\r\n\r\n",
       kInternalError}},
     {"EXECUTE SAORI/1.0\r\nArgument0: zarlo\r\n\r\n", kInternalError}},
    {"hwnd after a pair without hook",
     {{"EXECUTE SAORI/1.0\r\nArgument0: hwnd\r\nArgument1: 0\r\nArgument2: {second}\r\n\r\n",
       kInternalError}},
     {bind_request, kNoContent}},
    {"a bad command leaves the pair bound", {bind_pair, {"EXECUTE SAORI/1.0\r\n\r\n", kBadRequest}},
     {"EXECUTE SAORI/1.0\r\nArgument0: zarlo\r\n\r\n", kNoContent}},
};

// The two windows are shared by all rows, since only the answers are compared and not where a
// "zarlo" leaves the windows. What the module remembers must not be shared: "zarlo before any
// pair" expects kInternalError, and would get kNoContent if an earlier row's pair were still
// bound.
TEST(Protocol, EveryRequestGetsItsFixedAnswer) {
    HWND first = create_test_window(100, 200, 300, 150);
    HWND second = create_test_window(500, 50, 200, 100);
    for (const ProtocolCase& row : protocol_cases) {
        SCOPED_TRACE(row.name);
        // Declared inside the loop so that its destructor frees the library when a failed ASSERT
        // leaves the test halfway through a row. Otherwise the close() at the end of the row does
        // it.
        SaoriModule module(SaoriModule::StackMeasured);
        ASSERT_TRUE(module.open(module_path())) << module.error();
        ASSERT_EQ(module.load(program_directory()), 1);
        // These steps are asserted, not merely expected: the row's own exchange says nothing if
        // the pair it builds on was never bound.
        for (const Exchange& step : row.before)
            ASSERT_EQ(ask(module, with_handles(step.request, first, second)), step.answer)
                << "before: " << step.request;

        // The request block and every scratch block are gone once the host
        // has released the answer: the heap holds what it held before. The
        // request may go again: each row's answers and effect stay the same.
        std::string request = with_handles(row.exchange.request, first, second);
        // The request was filled in before this point, so that building its text allocates nothing
        // while the heap is being compared. The answer is checked with EXPECT because an ASSERT in
        // the lambda would leave only the lambda, not the test.
        bool heap_clean =
            heap_unchanged_by([&] { EXPECT_EQ(ask(module, request), row.exchange.answer); });
        EXPECT_TRUE(heap_clean) << "blocks left in the process heap";

        EXPECT_EQ(module.unload(), 1);
        // Asked after unload() so that the verdict takes in that call as well. One call that
        // leaves the stack pointer off makes it false for the rest of the row.
        EXPECT_TRUE(module.stack_always_kept());
        EXPECT_TRUE(module.close());
    }
    DestroyWindow(first);
    DestroyWindow(second);
}

TEST(PageEndHeap, SeesAReadOfTheByteAfterABlock) {
    // The guard that the next test relies on, under Wine as on Windows: a
    // block placed as the module's are, read up to its end and one further.
    PageEndHeap heap(NULL);
    // An odd size, so that the test also shows that the block's end is not rounded up. Bytes 0 to
    // 14 belong to the block and byte 15 must already lie on the closed page; in a block aligned
    // to sixteen bytes, byte 15 would still be readable and nothing would be seen.
    char* block = (char*)PageEndHeap::allocate(15);
    ASSERT_NE(block, nullptr);
    // Volatile, so that the compiler keeps every store and the read past the end, which it could
    // otherwise drop or assume away.
    volatile char* bytes = block;
    for (int i = 0; i < 15; i++) bytes[i] = 'x';
    EXPECT_EQ(heap.take_accesses_past_a_block(), "");
    // This read faults, the guard records it and opens the page, and the read then completes.
    // Index 15 in a block of 15 is the first byte outside, hence "byte 1" in the report.
    EXPECT_EQ(bytes[15], '\0');
    EXPECT_EQ(heap.take_accesses_past_a_block(),
              "a read of byte 1 after the end of a block of 15 bytes\n");
    PageEndHeap::release(block);
    EXPECT_EQ(heap.blocks_live(), 0u);
}

TEST(Protocol, ReadsNothingPastTheRequestWhereverItsLastLineEnds) {
    // The module's own request path, with its scratch text (the request's
    // bytes and a NUL) and its tables each ending where a page ends: last
    // lines that put their end, and the NUL after it, at every offset of a
    // block of sixteen from their start, without a line end after them, with
    // CR LF and with the blank line; with a colon, and without.
    std::vector<Exchange> rows = {{"EXECUTE SAORI/1.0\r\nCharset: UTF-8", kBadRequest}};
    // Argument2 comes before Argument1 here so that the first handle, the text the module has to
    // parse, stands at the very end of the request, next to the closed page.
    const std::string bind = "EXECUTE SAORI/1.0\r\nArgument0: hwnd\r\nArgument2: {second}\r\n";
    // With a five-digit handle, "Argument1:" and the handle take 15 characters, so 0, 1 and 2
    // spaces put the end at offsets 15, 0 and 1 of a sixteen-byte block. Sixteen successive counts
    // reach every offset whatever the number of digits, and 32 reach each twice. Three endings and
    // three kinds of line make 288 rows, 289 with the one above.
    for (size_t spaces = 0; spaces < 32; spaces++) {
        const std::string blanks(spaces, ' ');
        for (const char* ending : {"", "\r\n", "\r\n\r\n"}) {
            // The spaces after a colon are skipped, and parse_handle skips
            // them too where no colon cut them off.
            rows.push_back({bind + "Argument1:" + blanks + "{first}" + ending, kNoContent});
            // Without the colon the line is no Argument1 header, so "hwnd" lacks its first handle
            // and is refused.
            rows.push_back({bind + "Argument1" + blanks + "{first}" + ending, kBadRequest});
            rows.push_back({"GET Version SAORI/1.0\r\nCharset:" + blanks + "UTF-8" + ending, kNoContent});
        }
    }
    HWND first = create_test_window(first_at);
    HWND second = create_test_window(second_at);
    SaoriModule module(SaoriModule::StackMeasured);
    ASSERT_TRUE(module.open(module_path())) << module.error();
    ASSERT_EQ(module.load(program_directory()), 1);
    {
        // Made after load(), so only blocks asked for by the requests are counted. The scope ends
        // before unload() and close() because the destructor puts the module's imports back, and
        // the module must still be mapped for that.
        PageEndHeap heap(module.library());
        ASSERT_TRUE(heap.installed()) << "the module's imports of HeapAlloc and HeapFree";
        for (const Exchange& row : rows) {
            std::string request = with_handles(row.request, first, second);
            EXPECT_EQ(ask(module, request), row.answer) << testing::PrintToString(request);
            // Taking the record empties it, so an access is reported under the row that made it
            // and not again under the next.
            EXPECT_EQ(heap.take_accesses_past_a_block(), "") << testing::PrintToString(request);
        }
        // At least one block a row, and possibly more, since the module's tables are placed as
        // well. Without this check the test would also pass if no block had gone through the
        // guard.
        EXPECT_GE(heap.blocks_placed(), rows.size()) << "every scratch text was placed";
        EXPECT_EQ(heap.blocks_live(), 0u) << "scratch memory left behind";
    }
    EXPECT_EQ(module.unload(), 1);
    EXPECT_TRUE(module.stack_always_kept());
    EXPECT_TRUE(module.close());
    DestroyWindow(first);
    DestroyWindow(second);
}

}  // namespace
