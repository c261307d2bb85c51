// The three fixed responses and the block that carries them.
#include "tests/support/sim_fixture.h"

namespace {

using ResponseTest = SimTest;

struct FixedAnswer {
    ResponseKind kind;
    const char* text;
    LONG length;
};

// Each build's answers, byte for byte: zarlo.dll's are a status line and the
// blank line; zarlo-charset.dll's carry a Charset line between the two.
const FixedAnswer exact_answers[] = {
    {NoContent, "SAORI/1.0 204 No Content\r\n\r\n", 28},
    {BadRequest, "SAORI/1.0 400 Bad Request\r\n\r\n", 29},
    {InternalError, "SAORI/1.0 500 Internal Server Error\r\n\r\n", 39},
};
const FixedAnswer charset_answers[] = {
    {NoContent, "SAORI/1.0 204 No Content\r\nCharset: UTF-8\r\n\r\n", 44},
    {BadRequest, "SAORI/1.0 400 Bad Request\r\nCharset: UTF-8\r\n\r\n", 45},
    {InternalError, "SAORI/1.0 500 Internal Server Error\r\nCharset: UTF-8\r\n\r\n", 55},
};
#ifdef ZARLO_ANSWERS_DECLARE_CHARSET
const auto& answers_of_this_build = charset_answers;
#else
const auto& answers_of_this_build = exact_answers;
#endif

TEST_F(ResponseTest, EachKindIsItsFixedTextExactly) {
    for (const FixedAnswer& c : answers_of_this_build) {
        LONG length = 12345;
        uint32_t before = sim_global_memory.allocations;
        HGLOBAL block = make_response(&length, c.kind);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(sim_global_memory.allocations, before + 1) << "one block per response";
        EXPECT_EQ(length, c.length);
        EXPECT_EQ((LONG)strlen(c.text), c.length);
        // ASan bounds the block: reading one byte more than the length would fail.
        EXPECT_EQ(std::string(static_cast<const char*>(block), (size_t)length), c.text);
        EXPECT_EQ(memcmp(block, "SAORI/1.0 ", 10), 0);
        EXPECT_EQ(GlobalFree(block), nullptr);
    }
}

TEST_F(ResponseTest, ABlockThatCannotBeAllocatedIsANullHandleWithLengthZero) {
    for (ResponseKind kind : {NoContent, BadRequest, InternalError}) {
        LONG length = 777;
        fail_allocation(sim_global_memory, 1);
        EXPECT_EQ(make_response(&length, kind), nullptr);
        EXPECT_EQ(length, 0);
    }
}

TEST_F(ResponseTest, ARequestWhoseAnswerCannotBeAllocatedGetsNullAndZero) {
    const std::string text = "GET Version SAORI/1.0\r\n\r\n";
    HGLOBAL block = host_block(text);
    LONG length = (LONG)text.size();
    fail_allocation(sim_global_memory, 1);
    EXPECT_EQ(request(block, &length), nullptr);
    EXPECT_EQ(length, 0);
}

}  // namespace
