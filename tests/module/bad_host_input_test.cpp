// Blocks that a careless or hostile host may send: empty ones, a null handle,
// nothing but NUL bytes, and a request of 1 MiB. Every block is exactly as long
// as its count says, so AddressSanitizer reports any read past it. (Counts
// that wrap are in entry_points_test.) And the parser's tables for as many
// lines as a host could send.
#include "tests/support/sim_fixture.h"

namespace {

using BadHostInputTest = SimTest;

std::string repeated(const std::string& piece, size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; i++) text += piece;
    return text;
}

// `count` header lines of about ten bytes each.
std::string many_headers(size_t count) {
    std::string headers;
    headers.reserve(count * 12);
    for (size_t i = 0; i < count; i++) headers += "X" + std::to_string(i) + ": v\r\n";
    return headers;
}

TEST_F(BadHostInputTest, EmptyBlocksAreBadRequests) {
    // A block of zero bytes, as GlobalAlloc gives it.
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, 0);
    ASSERT_NE(block, nullptr);
    LONG length = 0;
    HGLOBAL response = request(block, &length);
    EXPECT_EQ(sim_global_memory.live, 1) << "the empty block is released";
    Answer answer = read_answer(response, length);
    EXPECT_EQ(answer.text, kBadRequest);
    EXPECT_EQ(answer.length, 29);

    // No block at all: nothing is read, and the release of null is harmless.
    length = 0;
    response = request(NULL, &length);
    answer = read_answer(response, length);
    EXPECT_EQ(answer.text, kBadRequest);
    EXPECT_EQ(answer.length, 29);
    EXPECT_EQ(load(NULL, 0), 1);
}

TEST_F(BadHostInputTest, NulBytesOnlyAreBadRequests) {
    for (size_t count : {1u, 2u, 3u, 4096u, 1u << 20}) {
        Answer answer = send_request(std::string(count, '\0'));
        EXPECT_EQ(answer.text, kBadRequest) << count << " NUL bytes";
        EXPECT_EQ(answer.length, 29);
    }
}

TEST_F(BadHostInputTest, AMebibyteRequestIsAnsweredInFull) {
    open_two_windows();
    const std::string headers = many_headers(100000);
    const std::string bind = "Argument0: hwnd\r\nArgument1: " + handle_text(first) +
                             "\r\nArgument2: " + handle_text(second) + "\r\n";
    const struct {
        const char* name;
        std::string text;
        std::string answer;
    } cases[] = {
        {"GET Version with 100,000 headers", "GET Version SAORI/1.0\r\n" + headers + "\r\n",
         kNoContent},
        // The command comes after 100,000 other headers and is still found.
        {"hwnd after 100,000 headers", "EXECUTE SAORI/1.0\r\n" + headers + bind + "\r\n",
         kNoContent},
        {"100,000 headers and no command", "EXECUTE SAORI/1.0\r\n" + headers + "\r\n", kBadRequest},
        {"100,000 lines without a colon",
         "EXECUTE SAORI/1.0\r\n" + repeated("Argument0 zarlo\r\n", 100000) + "\r\n", kBadRequest},
        {"one line of 1 MiB", "GET Version SAORI/1.0" + std::string(1 << 20, 'a'), kNoContent},
        {"1 MiB of CR LF", repeated("\r\n", 1 << 19), kBadRequest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.text.size(), 1000000u);
        Answer answer = send_request(c.text);
        EXPECT_EQ(answer.text, c.answer);
        EXPECT_EQ(answer.length, (LONG)c.answer.size());
        EXPECT_EQ(sim_heap_memory.live, 0);
        EXPECT_EQ(sim_global_memory.live, 0);
    }
    EXPECT_EQ(window_pair.first_window, first);
    EXPECT_EQ(window_pair.second_window, second);
}

// The parser sizes its tables by the request's line count, which the host
// decides. A request of 2^30 lines (2 GiB of CR LF) cannot be sent here, so
// the table allocation is asked directly for such counts. Granted tables are
// written at their last entry, where ASan reports a block that is too short.
TEST_F(BadHostInputTest, ATableLargerThanTheAddressSpaceIsRefused) {
    const struct {
        const char* name;
        uint32_t entries;
        size_t entry_size;
        bool granted;
    } cases[] = {
        {"no entries, one byte asked", 0, sizeof(char*), true},
        {"100,000 line starts", 100000, sizeof(char*), true},
        {"100,000 line lengths", 100000, sizeof(uint32_t), true},
        // 2^w + 2 bytes, 2 once wrapped, at either word size.
        {"two entries of half the address space", 2, SIZE_MAX / 2 + 2, false},
        // At 32 bits these wrap to 0 and to 4 bytes; at 64 bits they are
        // blocks that no 32-bit process can have.
        {"2^30 line starts", 0x40000000u, sizeof(char*), false},
        {"2^31 + 1 line starts", 0x80000001u, sizeof(char*), false},
        {"2^30 line lengths", 0x40000000u, sizeof(uint32_t), false},
    };
    HANDLE heap = scratch_heap();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char* table = (char*)scratch_table(heap, c.entries, c.entry_size);
        if (!c.granted) {
            EXPECT_EQ(table, nullptr);
            if (table) scratch_free(heap, table);
            continue;
        }
        ASSERT_NE(table, nullptr);
        if (c.entries != 0) memset(table + (size_t)(c.entries - 1) * c.entry_size, 0, c.entry_size);
        scratch_free(heap, table);
    }
    EXPECT_EQ(sim_heap_memory.live, 0);
}

}  // namespace
