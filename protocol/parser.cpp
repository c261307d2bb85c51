#include "protocol/request.h"

#include <emmintrin.h>

int32_t crlf_break(const char* text, uint32_t length, uint32_t position, uint32_t* width_out) {
    if (position + 1 < length && text[position] == '\r' && text[position + 1] == '\n') {
        *width_out = 2;
        return 1;
    }
    *width_out = 1;
    // A last line without CR LF ends with the text, all its bytes kept.
    return position == length ? 1 : 0;
}

// Moves the scan on by `width`; false once it has passed the end. Tested as
// a distance so that a position near the top of the 32-bit range cannot wrap.
static bool advance(uint32_t* position, uint32_t width, uint32_t length) {
    if (width > length - *position) return false;
    *position += width;
    return true;
}

// Lines by any break test: it is asked about every position, from 0 until
// the scan has passed the end of the text.
static uint32_t count_lines(const char* text, uint32_t length, BreakTest break_test) {
    uint32_t line_count = 0;
    uint32_t position = 0;
    uint32_t width = 1;
    do {
        line_count += (uint32_t)break_test(text, length, position, &width);
    } while (advance(&position, width, length));
    return line_count;
}

static void record_lines(char* text, uint32_t length, BreakTest break_test, char** line_starts,
                         uint32_t* line_lengths) {
    uint32_t line_start = 0;
    uint32_t line_index = 0;
    uint32_t position = 0;
    uint32_t width = 1;
    do {
        if (break_test(text, length, position, &width)) {
            line_starts[line_index] = text + line_start;
            line_lengths[line_index] = position - line_start;
            line_index++;
            line_start = position + width;
        }
    } while (advance(&position, width, length));
}

// Lines by crlf_break, without asking it. The breaks that it reports are
// every CR LF pair of the text (a pair cannot overlap another, since its LF
// cannot start one) and the end of the text, so a scan for CR finds them all.

// Where a word of four text bytes holds a given byte: the word XOR that byte
// in all four places has a zero byte exactly where the word holds it, and in
// (x - 0x01010101) & ~x & 0x80808080 the lowest set bit is the top bit of x's
// first zero byte (a borrow only runs upwards from a zero byte, so no byte
// below it is marked). Zero when the word does not hold the byte. The words
// are read in the byte order of x86, least significant byte first.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the scans take the first byte as lowest");
static inline uint32_t byte_marks(const char* bytes, uint32_t byte_in_every_place) {
    uint32_t word;
    memcpy(&word, bytes, sizeof word);
    uint32_t differences = word ^ byte_in_every_place;
    return (differences - 0x01010101u) & ~differences & 0x80808080u;
}

static inline const char* first_marked(const char* bytes, uint32_t marks) {
    return bytes + __builtin_ctz(marks) / 8;
}

// The first CR from `bytes` on, or `end`. Most bytes of a request lie between
// line ends, so eight are passed over at a time.
static inline const char* next_cr(const char* bytes, const char* end) {
    const uint32_t cr_in_every_place = 0x0D0D0D0Du;
    for (; end - bytes >= 8; bytes += 8) {
        uint32_t low = byte_marks(bytes, cr_in_every_place);
        if (low) return first_marked(bytes, low);
        uint32_t high = byte_marks(bytes + 4, cr_in_every_place);
        if (high) return first_marked(bytes + 4, high);
    }
    while (bytes < end && *bytes != '\r') bytes++;
    return bytes;
}

// The first colon from `bytes` on, or `end`, NUL bytes passed over like any
// other.
static inline char* next_colon(char* bytes, char* end) {
    for (; end - bytes >= 4; bytes += 4) {
        uint32_t marks = byte_marks(bytes, 0x3A3A3A3Au);
        if (marks) return (char*)first_marked(bytes, marks);
    }
    while (bytes < end && *bytes != ':') bytes++;
    return bytes;
}

// The CR LF pairs of a text: how many there are, and where the first
// noted_pairs_capacity of them lie (request.h). Only a text of more pairs
// than are noted is scanned again, past the last noted one.
struct CrlfPairs {
    uint32_t count;  // every pair of the text
    uint32_t noted;  // the first pairs, whose CRs are in `crs`
    // A block of sixteen bytes holds at most eight pairs, and the scan by
    // blocks notes all of a block's pairs once it has begun noting them.
    const char* crs[noted_pairs_capacity + 8];
};

// Hands `on_pair` the CR of every pair from `from` up to `last`, the text's
// last byte, which no pair starts at.
template <typename OnPair>
static inline void scan_pairs(const char* from, const char* last, OnPair on_pair) {
    for (const char* cr = next_cr(from, last); cr < last; cr = next_cr(cr + 1, last))
        if (cr[1] == '\n') on_pair(cr);
}

static void find_crlf_pairs(const char* text, uint32_t length, CrlfPairs* pairs) {
    pairs->count = 0;
    pairs->noted = 0;
    if (length < 2) return;
    scan_pairs(text, text + length - 1, [&](const char* cr) {
        if (pairs->noted < noted_pairs_capacity) pairs->crs[pairs->noted++] = cr;
        pairs->count++;
    });
}

// The same scan sixteen bytes at a time, for a processor with SSE2: code
// marked SSE2_CODE is compiled for it and runs only after the processor has
// said that it has it. This scan is the largest part of a request's own
// work, and most of a request's bytes lie between line ends.
#define SSE2_CODE __attribute__((target("sse2")))

// The pairs that start among the sixteen bytes from `bytes` on, a bit for
// each pair's CR: those bytes compared with CR, the bytes one further on with
// LF. Reads seventeen bytes. Since CR is not LF, pairs found this way cannot
// overlap, and they are exactly the pairs that a scan from the start meets.
SSE2_CODE static inline uint32_t pair_marks(const char* bytes) {
    __m128i here = _mm_loadu_si128((const __m128i*)bytes);
    __m128i next = _mm_loadu_si128((const __m128i*)(bytes + 1));
    __m128i crs = _mm_cmpeq_epi8(here, _mm_set1_epi8('\r'));
    __m128i lfs = _mm_cmpeq_epi8(next, _mm_set1_epi8('\n'));
    return (uint32_t)_mm_movemask_epi8(_mm_and_si128(crs, lfs));
}

// Hands `on_block` the marks of every block of pair starts
// from `from` up to `last`, the text's last byte, which no pair starts at.
// Fewer than sixteen starts left over are the end of the block whose starts
// end at the last byte, without those already handed on; so the text must
// hold seventeen bytes before `last` + 1.
template <typename OnBlock>
SSE2_CODE static inline void scan_pair_blocks(const char* from, const char* last, OnBlock on_block) {
    const char* bytes = from;
    // The last block that fits whole; the text holds seventeen bytes, so it
    // lies inside it.
    const char* last_whole_block = last - 16;
    for (; bytes <= last_whole_block; bytes += 16) {
        uint32_t marks = pair_marks(bytes);
        if (marks) on_block(bytes, marks);
    }
    if (bytes < last) {
        uint32_t seen = (uint32_t)(bytes - last_whole_block);
        uint32_t marks = pair_marks(last_whole_block) >> seen << seen;
        if (marks) on_block(last_whole_block, marks);
    }
}

// A host may call with its stack aligned to four bytes only, as 32-bit
// Windows allows, while the compiler counts on sixteen for any SSE2 value it
// keeps on the stack; so the functions that hold SSE2 values align their own
// frames.
#define SSE2_ENTRY SSE2_CODE __attribute__((force_align_arg_pointer))

SSE2_ENTRY static void find_crlf_pairs_sse2(const char* text, uint32_t length, CrlfPairs* pairs) {
    // A text too short for one block is scanned as above.
    if (length < 17) {
        find_crlf_pairs(text, length, pairs);
        return;
    }
    uint32_t count = 0;
    uint32_t noted = 0;
    const char** crs = pairs->crs;
    scan_pair_blocks(text, text + length - 1, [&](const char* bytes, uint32_t marks) {
        if (noted < noted_pairs_capacity) {
            for (; marks != 0; marks &= marks - 1) crs[noted++] = bytes + (uint32_t)__builtin_ctz(marks);
            count = noted;
        } else {
            for (; marks != 0; marks &= marks - 1) count++;
        }
    });
    pairs->count = count;
    pairs->noted = noted;
}

// Fills the line tables in the order of the text: the line being recorded
// starts at `line` and has entry `index`.
struct LineRecorder {
    char** line_starts;
    uint32_t* line_lengths;
    uint32_t index;
    char* line;
};

// Ends the line at `line_end` (a pair's CR, or the text's end).
static inline void end_line(LineRecorder* recorder, char* line_end) {
    recorder->line_starts[recorder->index] = recorder->line;
    recorder->line_lengths[recorder->index] = (uint32_t)(line_end - recorder->line);
    recorder->index++;
    recorder->line = line_end + 2;
}

// The lines after the noted pairs, for a text of more pairs than are noted.
static void record_further_lines(LineRecorder* recorder, char* last) {
    scan_pairs(recorder->line, last, [&](const char* cr) { end_line(recorder, (char*)cr); });
}

SSE2_ENTRY static void record_further_lines_sse2(LineRecorder* recorder, char* last) {
    scan_pair_blocks(recorder->line, last, [&](const char* bytes, uint32_t marks) {
        for (; marks != 0; marks &= marks - 1) end_line(recorder, (char*)bytes + __builtin_ctz(marks));
    });
}

static void record_crlf_lines(char* text, uint32_t length, const CrlfPairs* pairs, bool with_sse2,
                              char** line_starts, uint32_t* line_lengths) {
    LineRecorder recorder = {line_starts, line_lengths, 0, text};
    for (uint32_t i = 0; i < pairs->noted; i++) end_line(&recorder, (char*)pairs->crs[i]);
    if (pairs->count > pairs->noted) {
        // Only a text of more pairs than are noted: it is long enough for
        // the scan by blocks.
        if (with_sse2)
            record_further_lines_sse2(&recorder, text + length - 1);
        else
            record_further_lines(&recorder, text + length - 1);
    }
    // The last line, which the end of the text ends.
    line_starts[recorder.index] = recorder.line;
    line_lengths[recorder.index] = (uint32_t)(text + length - recorder.line);
}

// ---- Headers ----

// The start of a value past its leading spaces. The line's end must already
// hold its NUL, which ends the skip there.
static inline char* past_spaces(char* value) {
    while (*value == ' ') value++;
    return value;
}

// The first colon of a line, or null when it holds none.
static inline char* first_colon(char* line, char* line_end, const char*) {
    char* colon = next_colon(line, line_end);
    return colon == line_end ? NULL : colon;
}

// The same, sixteen bytes at a time where sixteen can be read: `readable_end`
// is one past the last byte of the text that may be, its NUL.
SSE2_CODE static inline char* first_colon_sse2(char* line, char* line_end,
                                               const char* readable_end) {
    for (; readable_end - line >= 16; line += 16) {
        __m128i bytes = _mm_loadu_si128((const __m128i*)line);
        uint32_t marks = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(':')));
        // The first colon among the sixteen bytes, 16 for none; it counts
        // only before the line's end.
        uint32_t at = (uint32_t)__builtin_ctz(marks | 1u << 16);
        if ((ptrdiff_t)at >= line_end - line) return NULL;
        if (at < 16) return line + at;
    }
    return first_colon(line, line_end, readable_end);
}

typedef char* (*ColonSearch)(char* line, char* line_end, const char* readable_end);

// Header collection, inlined into each caller with its colon search.
template <ColonSearch find_colon>
static inline __attribute__((always_inline)) int32_t collect_with(
    int32_t line_count, char** line_starts, const uint32_t* line_lengths, void* context) {
    RequestContext* request = (RequestContext*)context;
    uint32_t header_capacity = (uint32_t)line_count - 1;
    HANDLE heap = scratch_heap();
    char** header_names = (char**)scratch_table(heap, header_capacity, sizeof(char*));
    char** header_values = (char**)scratch_table(heap, header_capacity, sizeof(char*));
    if (!header_names || !header_values) {
        if (header_names) scratch_free(heap, header_names);
        if (header_values) scratch_free(heap, header_values);
        return -1;
    }

    ParsedRequest parsed;
    line_starts[0][line_lengths[0]] = '\0';
    parsed.request_line = line_starts[0];
    parsed.header_names = header_names;
    parsed.header_values = header_values;

    // The lines lie in the order of the text and the last of them ends at
    // most at the text's end, where its NUL may be read too.
    uint32_t last_line = header_capacity;
    const char* readable_end = line_starts[last_line] + line_lengths[last_line] + 1;

    // Every line after the request line is looked at, those after the blank
    // line included; a line without a colon is skipped and left as it is.
    int32_t header_count = 0;
    for (uint32_t i = 1; i < (uint32_t)line_count; i++) {
        uint32_t line_length = line_lengths[i];
        if (line_length == 0) continue;  // a blank line, which holds no colon
        char* line = line_starts[i];
        char* line_end = line + line_length;
        char* colon = find_colon(line, line_end, readable_end);
        if (!colon) continue;
        *colon = '\0';
        *line_end = '\0';
        header_names[header_count] = line;
        header_values[header_count] = past_spaces(colon + 1);
        header_count++;
    }
    parsed.header_count = header_count;

    request->response = dispatch_request(&parsed, request->length);
    scratch_free(heap, header_names);
    scratch_free(heap, header_values);
    return 0;
}

SSE2_ENTRY static int32_t collect_headers_sse2(int32_t line_count, char** line_starts,
                                               const uint32_t* line_lengths, void* context) {
    return collect_with<first_colon_sse2>(line_count, line_starts, line_lengths, context);
}

int32_t collect_headers(int32_t line_count, char** line_starts, const uint32_t* line_lengths,
                        void* context) {
    if (processor_has_sse2())
        return collect_headers_sse2(line_count, line_starts, line_lengths, context);
    return collect_with<first_colon>(line_count, line_starts, line_lengths, context);
}

// ---- The splitter ----

int32_t split_message(char* text, uint32_t length, BreakTest break_test, LineConsumer consumer,
                      void* context) {
    // crlf_break, the module's own break test, is recognised by its address;
    // every other break test is asked as always.
    bool by_crlf = break_test == crlf_break;
    bool with_sse2 = false;
    CrlfPairs pairs;
    uint32_t line_count;
    if (by_crlf) {
        with_sse2 = processor_has_sse2();
        if (with_sse2)
            find_crlf_pairs_sse2(text, length, &pairs);
        else
            find_crlf_pairs(text, length, &pairs);
        line_count = pairs.count + 1;
    } else {
        line_count = count_lines(text, length, break_test);
    }
    if (line_count > INT32_MAX) return -1;

    HANDLE heap = scratch_heap();
    char** line_starts = (char**)scratch_table(heap, line_count, sizeof(char*));
    uint32_t* line_lengths = (uint32_t*)scratch_table(heap, line_count, sizeof(uint32_t));
    if (!line_starts || !line_lengths) {
        if (line_starts) scratch_free(heap, line_starts);
        if (line_lengths) scratch_free(heap, line_lengths);
        return -1;
    }

    // Nothing writes to the text between the passes, so this one meets the
    // same breaks and fills the tables exactly.
    if (by_crlf)
        record_crlf_lines(text, length, &pairs, with_sse2, line_starts, line_lengths);
    else
        record_lines(text, length, break_test, line_starts, line_lengths);

    int32_t result = consumer((int32_t)line_count, line_starts, line_lengths, context);
    scratch_free(heap, line_starts);
    scratch_free(heap, line_lengths);
    return result;
}
