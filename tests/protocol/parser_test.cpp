// The splitter, the break test, header collection and find_header. This
// program links the parser without dispatch: its own dispatch_request below
// records what the parser hands on.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "protocol/request.h"

namespace {

struct Header {
    std::string name;
    std::string value;
    bool operator==(const Header& other) const {
        return name == other.name && value == other.value;
    }
};

std::ostream& operator<<(std::ostream& out, const Header& header) {
    return out << '{' << testing::PrintToString(header.name) << ", "
               << testing::PrintToString(header.value) << '}';
}

// What dispatch_request saw of the last request.
struct Seen {
    int dispatches = 0;
    std::string request_line;
    std::vector<Header> headers;
    std::vector<std::pair<std::string, const char*>> lookups;  // name asked, answer
    std::vector<std::string> names_to_look_up;
} seen;

}  // namespace

HGLOBAL dispatch_request(ParsedRequest* parsed, LONG*) {
    seen.dispatches++;
    seen.request_line = parsed->request_line;
    seen.headers.clear();
    for (int32_t i = 0; i < parsed->header_count; i++)
        seen.headers.push_back({parsed->header_names[i], parsed->header_values[i]});
    for (const std::string& name : seen.names_to_look_up)
        seen.lookups.push_back({name, find_header(parsed, name.c_str())});
    return (HGLOBAL)&seen;
}

namespace {

class ParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim_reset();
        seen = Seen();
    }
    void TearDown() override {
        EXPECT_EQ(sim_heap_memory.live, 0) << "a table was not released";
        EXPECT_EQ(sim_heap_memory.bad_releases, 0u);
        sim_reset();
    }

    // Runs the parser as the request driver does; `text` gets the NUL that
    // the scratch text carries after its bytes.
    int32_t parse(std::string bytes) {
        text = bytes;
        text.push_back('\0');
        LONG length = (LONG)bytes.size();
        RequestContext context = {&length, NULL};
        int32_t result = split_message(&text[0], (uint32_t)bytes.size(), crlf_break,
                                       collect_headers, &context);
        response = context.response;
        return result;
    }

    // The same with the text in a heap block of its exact size, its bytes and
    // the NUL, as the module's scratch text is: AddressSanitizer then reports
    // a read of any byte past the NUL. `text` gets the block's bytes after
    // the parse; the request's texts are gone with the block.
    int32_t parse_in_exact_block(const std::string& bytes) {
        std::unique_ptr<char[]> block(new char[bytes.size() + 1]);
        memcpy(block.get(), bytes.data(), bytes.size());
        block[bytes.size()] = '\0';
        LONG length = (LONG)bytes.size();
        RequestContext context = {&length, NULL};
        int32_t result = split_message(block.get(), (uint32_t)bytes.size(), crlf_break,
                                       collect_headers, &context);
        text.assign(block.get(), bytes.size() + 1);
        response = context.response;
        return result;
    }

    std::string text;
    HGLOBAL response = NULL;
};

// ---- crlf_break ----

struct BreakCase {
    const char* text;
    uint32_t length;
    uint32_t position;
    int32_t result;
    uint32_t width;
};

TEST(CrlfBreak, AnswersEachPositionByTheTable) {
    const BreakCase cases[] = {
        {"a\r\nb", 4, 1, 1, 2},  // a pair
        {"a\r\nb", 4, 0, 0, 1},  // an ordinary byte
        {"a\r\nb", 4, 2, 0, 1},  // an LF that the scan lands on
        {"a\r\nb", 4, 4, 1, 1},  // the end of the text ends the last line
        {"", 0, 0, 1, 1},        // the empty text is one empty line
        {"a\r", 2, 1, 0, 1},     // a CR in the last byte: no pair fits
        {"a\rb", 3, 1, 0, 1},    // a CR without LF
        {"a\nb", 3, 1, 0, 1},    // an LF without CR
        {"\r\n", 2, 0, 1, 2},    // a pair that ends the text
        {"\r\n", 2, 2, 1, 1},    // and the empty line after it
        {"\r\r\n", 3, 0, 0, 1},  // CR CR LF: the first CR belongs to the line
        {"\r\r\n", 3, 1, 1, 2},
        {"ab", 2, 1, 0, 1},      // the last byte of a text not ended by CR LF
    };
    for (const BreakCase& c : cases) {
        uint32_t width = 0;
        EXPECT_EQ(crlf_break(c.text, c.length, c.position, &width), c.result)
            << testing::PrintToString(std::string(c.text, c.length)) << " at " << c.position;
        EXPECT_EQ(width, c.width) << testing::PrintToString(std::string(c.text, c.length))
                                  << " at " << c.position;
    }
}

TEST(CrlfBreak, NeverReadsPastLengthForAPair) {
    // The byte after the text would form a pair if it were read.
    const char text[] = {'a', '\r', '\n'};
    uint32_t width = 0;
    EXPECT_EQ(crlf_break(text, 2, 1, &width), 0);
    EXPECT_EQ(width, 1u);
}

// ---- split_message ----

struct RecordedLines {
    const char* text = nullptr;  // the text split, in which every line must lie
    uint32_t length = 0;
    int calls = 0;
    std::vector<std::string> lines;
};

// Stands for an entry of the line tables that does not describe a line of
// the text: one the splitter left unwritten holds what the table's memory
// held (AddressSanitizer fills fresh blocks with 0xbe), so it is told apart
// rather than read.
const std::string kNotALineOfTheText = "<not a line of the text>";

int32_t record_lines(int32_t line_count, char** line_starts, const uint32_t* line_lengths,
                     void* context) {
    RecordedLines* recorded = static_cast<RecordedLines*>(context);
    recorded->calls++;
    uintptr_t text = (uintptr_t)recorded->text, end = text + recorded->length;
    for (int32_t i = 0; i < line_count; i++) {
        uintptr_t start = (uintptr_t)line_starts[i];
        if (start >= text && start <= end && line_lengths[i] <= end - start)
            recorded->lines.emplace_back(line_starts[i], line_lengths[i]);
        else
            recorded->lines.push_back(kNotALineOfTheText);
    }
    return 42;
}

std::vector<std::string> split_lines(const std::string& bytes) {
    std::string text = bytes + '\0';
    RecordedLines recorded;
    recorded.text = text.data();
    recorded.length = (uint32_t)bytes.size();
    EXPECT_EQ(split_message(&text[0], (uint32_t)bytes.size(), crlf_break, record_lines, &recorded),
              42);
    EXPECT_EQ(recorded.calls, 1);
    EXPECT_EQ(text, bytes + '\0') << "the splitter changed the text";
    return recorded.lines;
}

using Lines = std::vector<std::string>;

// A text of `lines` with CR LF between them: one pair fewer than lines.
std::string joined(const Lines& lines) {
    std::string text = lines[0];
    for (size_t i = 1; i < lines.size(); i++) text += "\r\n" + lines[i];
    return text;
}

// The lines of a well-formed GET Version request with `pairs` CR LF pairs.
Lines version_request_lines(int pairs) {
    Lines lines = {"GET Version SAORI/1.0"};
    for (int i = 0; i + 2 < pairs; i++) lines.push_back("Header" + std::to_string(i) + ": v");
    lines.insert(lines.end(), {"", ""});
    return lines;
}

TEST_F(ParserTest, SplitsLinesAtCrLfAndAtTheEnd) {
    struct SplitCase {
        std::string text;
        Lines lines;
    };
    std::vector<SplitCase> cases = {
        {"", {""}},
        {"\r\n", {"", ""}},
        {"GET Version SAORI/1.0\r\n\r\n", {"GET Version SAORI/1.0", "", ""}},
        {"EXECUTE SAORI/1.0\r\nA: 1\r\nB: 2\r\n\r\n", {"EXECUTE SAORI/1.0", "A: 1", "B: 2", "", ""}},
        {"a\rb\nc\r\n", {"a\rb\nc", ""}},
        {"a\r\r\nb", {"a\r", "b"}},
        {"last line", {"last line"}},
        {"a\r\nb\r", {"a", "b\r"}},
        {"a\r\n\n", {"a", "\n"}},
        {std::string("a\0b\r\n\0", 6), {std::string("a\0b", 3), std::string("\0", 1)}},
        {"\r\n\r\n\r\n", {"", "", "", ""}},
    };
    // The splitter notes the first noted_pairs_capacity pairs while it
    // counts and finds the rest by a second scan: texts of one pair fewer,
    // just as many, one more and two.
    const int capacity = (int)noted_pairs_capacity;
    for (int pairs : {capacity - 1, capacity, capacity + 1, capacity + 2}) {
        Lines lines = version_request_lines(pairs);
        cases.push_back({joined(lines), lines});
        Lines empty_lines((size_t)pairs + 1, "");
        cases.push_back({joined(empty_lines), empty_lines});
    }
    for (int lacks_sse2 : {0, 1}) {
        sim_processor_lacks_sse2 = lacks_sse2;
        for (const SplitCase& c : cases)
            EXPECT_EQ(split_lines(c.text), c.lines)
                << (lacks_sse2 ? "without SSE2: " : "with SSE2: ")
                << testing::PrintToString(c.text);
    }
}

TEST_F(ParserTest, FindsEveryLineAndHeaderAroundThePairsNotedWhileCounting) {
    // Without SSE2 the splitter notes noted_pairs_capacity pairs while it
    // counts; with SSE2 it notes every pair of the block of sixteen bytes in
    // which it reaches that count, up to seven more. Pairs back to back after
    // 0 to 15 other bytes end that block at each of those counts, and texts
    // of one pair fewer than the capacity up to two more than the most noted
    // have, for every count noted, just as many pairs, one more and two.
    const int capacity = (int)noted_pairs_capacity;
    const int most_noted = capacity + 7;
    for (int lacks_sse2 : {0, 1}) {
        sim_processor_lacks_sse2 = lacks_sse2;
        const char* with = lacks_sse2 ? "without SSE2: " : "with SSE2: ";
        for (int lead = 0; lead < 16; lead++) {
            for (int pairs = capacity - 1; pairs <= most_noted + 2; pairs++) {
                // Empty lines: every entry of the line tables, each checked
                // before the headers are read from them.
                Lines empty_lines((size_t)pairs + 1, "");
                empty_lines[0] = std::string((size_t)lead, 'x');
                ASSERT_EQ(split_lines(joined(empty_lines)), empty_lines)
                    << with << lead << " bytes, then " << pairs << " pairs";

                // A header on every line after the request line, each found
                // with its own value.
                Lines lines = {"R" + std::string((size_t)lead, ' ')};
                std::vector<Header> headers;
                seen = Seen();
                for (int i = 0; i < pairs; i++) {
                    headers.push_back({"H" + std::to_string(i), std::to_string(i)});
                    lines.push_back(headers.back().name + ":" + headers.back().value);
                    seen.names_to_look_up.push_back(headers.back().name);
                }
                ASSERT_EQ(split_lines(joined(lines)), lines) << with << pairs << " headers";
                ASSERT_EQ(parse(joined(lines)), 0);
                EXPECT_EQ(seen.headers, headers) << with << pairs << " headers";
                ASSERT_EQ(seen.lookups.size(), headers.size());
                for (size_t i = 0; i < headers.size(); i++) {
                    ASSERT_NE(seen.lookups[i].second, nullptr) << with << headers[i].name;
                    EXPECT_EQ(seen.lookups[i].second, headers[i].value) << with << headers[i].name;
                }
            }
        }
    }
}

// A break test of another shape: lines end at ';' and at the end.
int32_t semicolon_break(const char* text, uint32_t length, uint32_t position, uint32_t* width_out) {
    *width_out = 1;
    return position == length || text[position] == ';';
}

TEST_F(ParserTest, SplitterTakesAnyBreakTest) {
    std::string text = "one;two;;three";
    text.push_back('\0');
    RecordedLines recorded;
    recorded.text = text.data();
    recorded.length = 14;
    EXPECT_EQ(split_message(&text[0], 14, semicolon_break, record_lines, &recorded), 42);
    EXPECT_EQ(recorded.lines, (std::vector<std::string>{"one", "two", "", "three"}));
}

// crlf_break behind another address: the splitter cannot recognise it, so it
// asks it about every position, as it does any break test.
int32_t crlf_break_asked_everywhere(const char* text, uint32_t length, uint32_t position,
                                    uint32_t* width_out) {
    return crlf_break(text, length, position, width_out);
}

struct LineOffsets {
    const char* text;
    std::vector<std::pair<size_t, uint32_t>> lines;  // start offset, length
};

int32_t record_offsets(int32_t line_count, char** line_starts, const uint32_t* line_lengths,
                       void* context) {
    LineOffsets* recorded = static_cast<LineOffsets*>(context);
    for (int32_t i = 0; i < line_count; i++)
        recorded->lines.emplace_back((size_t)(line_starts[i] - recorded->text), line_lengths[i]);
    return 0;
}

std::vector<std::pair<size_t, uint32_t>> split_offsets(const std::string& bytes, BreakTest test) {
    std::string text = bytes + '\0';
    LineOffsets recorded = {text.data(), {}};
    EXPECT_EQ(split_message(&text[0], (uint32_t)bytes.size(), test, record_offsets, &recorded), 0);
    return recorded.lines;
}

// Texts of random length up to a bound, drawn from the bytes that matter to
// the scan, the same sequence on every run.
class RandomTexts {
public:
    RandomTexts(std::string alphabet, uint32_t seed) : alphabet_(std::move(alphabet)), state_(seed) {}

    std::string next(uint32_t longest) {
        std::string text;
        for (uint32_t size = step() % (longest + 1); size > 0; size--)
            text.push_back(alphabet_[step() % alphabet_.size()]);
        return text;
    }

private:
    uint32_t step() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 24;
    }

    std::string alphabet_;
    uint32_t state_;
};

TEST_F(ParserTest, CrlfBreakGivesTheSameLinesWhetherRecognisedOrAskedEverywhere) {
    std::vector<std::string> texts = {
        "", "\r", "\n", "\r\n", "\n\r", "\r\r", "\r\r\n", "\r\n\n", "\r\n\r", "a\r",
        "a\r\n", "\r\n\r\n", std::string("\0\r\n\0", 4), std::string("\r\0\n", 3),
        "GET Version SAORI/1.0\r\n\r\n",
    };
    // And 3,000 texts of up to twelve bytes.
    RandomTexts random("\r\n\r\na: " + std::string(1, '\0'), 1);
    for (int n = 0; n < 3000; n++) texts.push_back(random.next(12));
    for (const std::string& text : texts)
        ASSERT_EQ(split_offsets(text, crlf_break), split_offsets(text, crlf_break_asked_everywhere))
            << testing::PrintToString(text);
}

TEST_F(ParserTest, CrlfBreakGivesTheSameLinesWithAndWithoutSse2) {
    // Texts long enough for the scan that takes sixteen bytes at a time: its
    // blocks, the last block that overlaps them, and more pairs than the
    // splitter notes while it counts.
    std::vector<std::string> texts;
    RandomTexts random("\r\n\r\n\r\na: \x80" + std::string(1, '\0'), 11);
    for (int n = 0; n < 2000; n++) texts.push_back(random.next(120));
    for (size_t size = 15; size <= 50; size++) {
        for (size_t at = 0; at + 1 < size; at++) {
            std::string text(size, 'x');
            text[at] = '\r';
            text[at + 1] = '\n';
            texts.push_back(text);
        }
    }
    std::string many_headers = "EXECUTE SAORI/1.0\r\n";
    for (int i = 0; i < 60; i++) many_headers += "Argument" + std::to_string(i) + ": v\r\n";
    texts.push_back(many_headers + "\r\n");
    std::string many_pairs;
    for (int i = 0; i < 70; i++) many_pairs += i % 3 ? "\r\n" : "\r\r\n\n";
    texts.push_back(many_pairs);
    // Pairs back to back from every offset of a block, so that the first
    // pair past those noted starts where a block does.
    for (size_t offset = 0; offset < 16; offset++) {
        std::string text(offset, 'x');
        for (int i = 0; i < 80; i++) text += "\r\n";
        texts.push_back(text);
    }
    for (int lacks_sse2 : {0, 1}) {
        sim_processor_lacks_sse2 = lacks_sse2;
        for (const std::string& text : texts)
            ASSERT_EQ(split_offsets(text, crlf_break), split_offsets(text, crlf_break_asked_everywhere))
                << (lacks_sse2 ? "without SSE2: " : "with SSE2: ") << testing::PrintToString(text);
    }
}

TEST_F(ParserTest, SplitterAnswersMinusOneWhenALineTableCannotBeHad) {
    for (uint32_t nth : {1u, 2u}) {
        std::string text = "GET Version SAORI/1.0\r\n\r\n";
        RecordedLines recorded;
        sim_heap_memory.fail_at = sim_heap_memory.allocations + nth;
        EXPECT_EQ(split_message(&text[0], (uint32_t)text.size() - 1, crlf_break, record_lines,
                                &recorded),
                  -1)
            << "allocation " << nth << " refused";
        EXPECT_EQ(recorded.calls, 0);
        EXPECT_EQ(sim_heap_memory.live, 0) << "the table that was obtained must be released";
        sim_heap_memory.fail_at = 0;
    }
}

// ---- collect_headers ----

TEST_F(ParserTest, CollectsHeadersByTheTable) {
    using Headers = std::vector<Header>;
    const struct {
        std::string text;
        std::string request_line;
        Headers headers;
    } cases[] = {
        {"", "", {}},
        {"\r\n", "", {}},
        {"GET Version SAORI/1.0\r\n\r\n", "GET Version SAORI/1.0", {}},
        {"EXECUTE SAORI/1.0\r\nCharset: UTF-8\r\nArgument0: hwnd\r\n\r\n",
         "EXECUTE SAORI/1.0",
         {{"Charset", "UTF-8"}, {"Argument0", "hwnd"}}},
        // A line without a colon yields nothing; the next one takes the next entry.
        {"R\r\nno colon here\r\nA: 1\r\n\r\n", "R", {{"A", "1"}}},
        // An empty name.
        {"R\r\n: value\r\n\r\n", "R", {{"", "value"}}},
        // Repeated names keep request order.
        {"R\r\nA: 1\r\nA: 2\r\n\r\n", "R", {{"A", "1"}, {"A", "2"}}},
        // Only spaces are skipped: a tab starts the value.
        {"R\r\nA:\tx\r\n\r\n", "R", {{"A", "\tx"}}},
        {"R\r\nA:    \r\nB:\r\n\r\n", "R", {{"A", ""}, {"B", ""}}},
        // Blanks before the colon, and before the name, belong to the name.
        {"R\r\nArgument0 : hwnd\r\n  B: 2\r\n\r\n", "R", {{"Argument0 ", "hwnd"}, {"  B", "2"}}},
        // Further colons and trailing blanks belong to the value.
        {"R\r\nA: b: c: \r\n\r\n", "R", {{"A", "b: c: "}}},
        // Lines after the blank line are headers like any other.
        {"R\r\nA: 1\r\n\r\nB: 2\r\n", "R", {{"A", "1"}, {"B", "2"}}},
        // A lone CR or LF is part of the value.
        {"R\r\nA: x\ry\nz\r\n\r\n", "R", {{"A", "x\ry\nz"}}},
        // The request line never yields a header.
        {"EXECUTE: SAORI/1.0\r\n\r\n", "EXECUTE: SAORI/1.0", {}},
        // A last header line without CR LF keeps all its bytes.
        {"R\r\nA: tail", "R", {{"A", "tail"}}},
        // A NUL inside a line: the colon search looks past it; texts end there.
        {std::string("R\r\nA\0B: v\r\nC: x\0y\r\n\r\n", 21), "R", {{"A", "v"}, {"C", "x"}}},
        {std::string("R\0S\r\n\r\n", 7), "R", {}},
    };
    for (const auto& c : cases) {
        seen = Seen();
        ASSERT_EQ(parse(c.text), 0) << testing::PrintToString(c.text);
        EXPECT_EQ(seen.dispatches, 1);
        EXPECT_EQ(seen.request_line, c.request_line) << testing::PrintToString(c.text);
        EXPECT_EQ(seen.headers, c.headers) << testing::PrintToString(c.text);
        EXPECT_EQ(response, (HGLOBAL)&seen) << "the context keeps what dispatch answered";
    }
}

// The request line and headers of `bytes` as the rules state them, written
// plainly: lines end at every CR LF and at the end; the request line is the
// first; every other line with a colon is a header, its name up to the first
// colon, its value after that colon and the spaces that follow it; both read
// as text up to their first NUL.
struct Reading {
    std::string request_line;
    std::vector<Header> headers;
};

Reading read_plainly(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", start)) {
        lines.push_back(bytes.substr(start, at - start));
        start = at + 2;
    }
    lines.push_back(bytes.substr(start));
    auto as_text = [](const std::string& part) { return part.substr(0, part.find('\0')); };
    Reading reading{as_text(lines[0]), {}};
    for (size_t i = 1; i < lines.size(); i++) {
        size_t colon = lines[i].find(':');
        if (colon == std::string::npos) continue;
        size_t value = lines[i].find_first_not_of(' ', colon + 1);
        reading.headers.push_back({as_text(lines[i].substr(0, colon)),
                                   value == std::string::npos ? "" : as_text(lines[i].substr(value))});
    }
    return reading;
}

// The scratch text after the parse, by the same rules: NUL at the end of the
// request line, and at the first colon and at the end of every further line
// that holds a colon; the text's own NUL after its bytes.
std::string cut_plainly(const std::string& bytes) {
    std::string text = bytes + '\0';
    size_t start = 0;
    for (bool request_line = true;; request_line = false) {
        size_t pair = bytes.find("\r\n", start);
        size_t end = pair == std::string::npos ? bytes.size() : pair;
        size_t colon = bytes.find(':', start);
        if (request_line) {
            text[end] = '\0';
        } else if (colon < end) {
            text[colon] = '\0';
            text[end] = '\0';
        }
        if (pair == std::string::npos) return text;
        start = pair + 2;
    }
}

TEST_F(ParserTest, ReadsEveryTextAsTheRulesPlainlyWrittenDo) {
    // Texts drawn from the bytes that matter to the parser, so that line
    // ends, colons, spaces and NULs fall at every offset: short ones, and
    // ones of several blocks of sixteen bytes for the scans that take that
    // many at a time, some with more lines than the splitter notes as it
    // counts. Each is read with SSE2 and without.
    RandomTexts random("\r\n\r\n: ab" + std::string(1, '\0'), 7);
    std::vector<std::string> texts;
    for (int n = 0; n < 3000; n++) texts.push_back(random.next(40));
    for (int n = 0; n < 1000; n++) texts.push_back(random.next(200));
    for (int n = 0; n < 200; n++) {
        std::string text;
        for (int line = 0; line < 60 + n % 20; line++) text += random.next(12) + "\r\n";
        texts.push_back(text + random.next(40));
    }
    for (int lacks_sse2 : {0, 1}) {
        sim_processor_lacks_sse2 = lacks_sse2;
        for (const std::string& bytes : texts) {
            seen = Seen();
            ASSERT_EQ(parse(bytes), 0);
            Reading expected = read_plainly(bytes);
            const char* with = lacks_sse2 ? "without SSE2: " : "with SSE2: ";
            ASSERT_EQ(seen.request_line, expected.request_line) << with << testing::PrintToString(bytes);
            ASSERT_EQ(seen.headers, expected.headers) << with << testing::PrintToString(bytes);
            ASSERT_EQ(text, cut_plainly(bytes)) << with << testing::PrintToString(bytes);
        }
    }
}

TEST_F(ParserTest, ReadsNothingPastTheNulWhereverTheLastLineEnds) {
    // The colon search takes sixteen bytes at a time while sixteen are left
    // up to the text's NUL. Last lines from 2 bytes to past two blocks put
    // their end, and the NUL after it, at every offset of a block of sixteen
    // from their start: without a line end after them, with CR LF and with
    // the blank line; their colon comes first, within their first block,
    // past it, or nowhere.
    std::vector<std::string> texts = {"EXECUTE SAORI/1.0\r\nCharset: UTF-8"};
    for (const char* start : {"a:", "Charset: ", "A-Name-Longer-Than-One-Block: ", "no colon "})
        for (size_t value = 0; value <= 33; value++)
            for (const char* ending : {"", "\r\n", "\r\n\r\n"})
                texts.push_back("EXECUTE SAORI/1.0\r\nSender: test\r\n" + std::string(start) +
                                std::string(value, 'v') + ending);
    for (int lacks_sse2 : {0, 1}) {
        sim_processor_lacks_sse2 = lacks_sse2;
        const char* with = lacks_sse2 ? "without SSE2: " : "with SSE2: ";
        for (const std::string& bytes : texts) {
            seen = Seen();
            ASSERT_EQ(parse_in_exact_block(bytes), 0);
            Reading expected = read_plainly(bytes);
            EXPECT_EQ(seen.request_line, expected.request_line) << with << testing::PrintToString(bytes);
            EXPECT_EQ(seen.headers, expected.headers) << with << testing::PrintToString(bytes);
            EXPECT_EQ(text, cut_plainly(bytes)) << with << testing::PrintToString(bytes);
        }
    }
}

TEST_F(ParserTest, CutsTheTextInPlace) {
    ASSERT_EQ(parse("R\r\nA:  v\r\nno colon\r\n\r\n"), 0);
    const char cut[] = "R\0\nA\0  v\0\nno colon\r\n\r\n";  // and the scratch text's own NUL
    EXPECT_EQ(text, std::string(cut, sizeof cut));
}

TEST_F(ParserTest, HeaderTablesThatCannotBeHadStopTheRequestBeforeDispatch) {
    // Allocations in order: two line tables, then two header tables.
    for (uint32_t nth : {3u, 4u}) {
        seen = Seen();
        sim_heap_memory.fail_at = sim_heap_memory.allocations + nth;
        EXPECT_EQ(parse("EXECUTE SAORI/1.0\r\nArgument0: zarlo\r\n\r\n"), -1) << nth;
        EXPECT_EQ(seen.dispatches, 0);
        EXPECT_EQ(response, nullptr) << "the context's response stays untouched";
        EXPECT_EQ(sim_heap_memory.live, 0);
        sim_heap_memory.fail_at = 0;
    }
}

TEST_F(ParserTest, AOneLineRequestGetsEmptyHeaderTablesEvenWhereZeroBytesCannotBeHad) {
    // A one-line request asks for tables of zero entries; they are no failure.
    sim_heap_memory.refuse_empty = 1;
    ASSERT_EQ(parse("GET Version SAORI/1.0"), 0);
    EXPECT_EQ(seen.dispatches, 1);
    EXPECT_TRUE(seen.headers.empty());
    EXPECT_EQ(sim_heap_memory.allocations, 4u);
}

TEST_F(ParserTest, AWellFormedRequestWithKHeadersHasKPlusThreeLines) {
    for (int k : {0, 1, 5, 40}) {
        std::string text = "EXECUTE SAORI/1.0\r\n";
        for (int i = 0; i < k; i++) text += "Argument" + std::to_string(i) + ": v\r\n";
        text += "\r\n";
        EXPECT_EQ(split_lines(text).size(), (size_t)k + 3);
        seen = Seen();
        ASSERT_EQ(parse(text), 0);
        EXPECT_EQ(seen.headers.size(), (size_t)k);
    }
}

// ---- find_header ----

TEST_F(ParserTest, FindHeaderComparesWholeNamesExactly) {
    seen.names_to_look_up = {"A", "", "Argument0", "argument0", "B", "Missing", "Argument0 ", "X"};
    const char request_bytes[] =
        "R\r\nA: first\r\n: empty name\r\nA: second\r\nargument0: lower\r\n"
        "Argument0 : blank before colon\r\nB:\r\nX\0Y: nul in name\r\n\r\n";
    std::string request(request_bytes, sizeof request_bytes - 1);
    ASSERT_EQ(parse(request), 0);
    const std::vector<std::pair<std::string, const char*>> expected = {
        {"A", "first"},  // the first of two
        {"", "empty name"},
        {"Argument0", nullptr},  // only written in lower case, or with a blank
        {"argument0", "lower"},
        {"B", ""},  // present and empty: not null
        {"Missing", nullptr},
        {"Argument0 ", "blank before colon"},
        {"X", "nul in name"},  // the name ends at its NUL
    };
    ASSERT_EQ(seen.lookups.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        const char* found = seen.lookups[i].second;
        if (!expected[i].second)
            EXPECT_EQ(found, nullptr) << "'" << expected[i].first << "'";
        else
            EXPECT_STREQ(found, expected[i].second) << "'" << expected[i].first << "'";
    }
}

TEST(FindHeader, FindsNothingInAnEmptyTable) {
    ParsedRequest parsed = {"R", 0, NULL, NULL};
    EXPECT_EQ(find_header(&parsed, "Argument0"), nullptr);
    EXPECT_EQ(find_header(&parsed, ""), nullptr);
}

}  // namespace
