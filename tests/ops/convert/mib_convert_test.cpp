// Text to "-MIB-" document conversion: byte layout of small texts, the 64 KB
// rule and offset form past 64 KB, the 128 KB cut and the long line table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ops/convert/mib_convert.h"
#include "platform/console.h"
#include "platform/files.h"
#include "run_tool.h"


namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::string_literals;

const std::string MIB_HEADER = "-MIB-\x0B\x0C\x01\x00\x03\x01\x04\x4E\x17\x05\x01\x04\x00"s;

uint16_t field(const Bytes& doc, size_t at) { return static_cast<uint16_t>(doc[at] | doc[at + 1] << 8); }

// Reverses the offset form: bit 0 of an odd entry stands for bit 16.
uint32_t decoded(uint16_t entry) { return (entry & 1) ? uint32_t{entry & 0xFFFEu} + 0x10000 : entry; }

// A document below 64 KB: header, text and table entries.
Bytes document(const std::string& text, const std::vector<uint16_t>& entries) {
    std::string d = MIB_HEADER;
    uint32_t t = static_cast<uint32_t>(22 + text.size());
    uint32_t end = t + 2 * static_cast<uint32_t>(entries.size());
    d += {static_cast<char>(t), static_cast<char>(t >> 8), static_cast<char>(end), static_cast<char>(end >> 8)};
    d += text;
    for (uint16_t e : entries) d += {static_cast<char>(e), static_cast<char>(e >> 8)};
    return Bytes(d.begin(), d.end());
}

// Characters that show where a line was cut: position i of the text.
std::string letters(size_t n, size_t from = 0) {
    std::string s;
    for (size_t i = from; i < from + n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

class MibConvert : public ::testing::Test {
protected:

    Bytes convert(const std::string& text) {
        EXPECT_EQ(file_write_new(source, reinterpret_cast<const uint8_t*>(text.data()), text.size()), FileMade::done);
        std::string out, err;
        Console con = console_capture(&out, &err);
        EXPECT_TRUE(mib_convert(con, source, target));
        EXPECT_EQ(out + err, "");
        Bytes doc;
        EXPECT_TRUE(file_read_all(target, doc));
        return doc;
    }

    ScratchDir scratch;
    std::string dir = scratch.path, source = dir + "/README.TXT", target = dir + "/QuarnMIB.doc";
};

// What a document of more than 64 KB of text must hold: the header, fields
// in the offset form that describe its length, and entries at even offsets,
// each after a line's end.
void check_structure(const Bytes& doc) {
    ASSERT_GE(doc.size(), 0x10000u);
    EXPECT_EQ(std::string(doc.begin(), doc.begin() + 18), MIB_HEADER);
    // The table offset keeps bit 0 set; the table's 2-byte entries give T's parity.
    uint32_t size = static_cast<uint32_t>(doc.size());
    uint32_t t = 0x10000 + (field(doc, 18) & 0xFFFEu);
    if ((size - t) % 2) ++t;
    ASSERT_LE(t, size);
    EXPECT_EQ(field(doc, 20), (size & 0xFFFF) | 1);
    uint32_t prev = 0;
    for (uint32_t i = 0; i < (size - t) / 2; ++i) {
        uint32_t start = decoded(field(doc, t + 2 * i));
        ASSERT_EQ(start % 2, 0u) << "entry " << i;
        ASSERT_GT(start, prev) << "entry " << i;
        ASSERT_LT(start, t) << "entry " << i;
        if (i == 0) ASSERT_EQ(start, 22u);
        else ASSERT_EQ(doc[start - 1], 0) << "entry " << i << " does not follow a line end";
        prev = start;
    }
}

TEST_F(MibConvert, SmallTexts) {
    struct Case {
        const char* name;
        std::string text;
        std::string body;
        std::vector<uint16_t> entries;
    };
    const std::string a100 = letters(100), a200 = letters(200), a77 = letters(77);
    const Case cases[] = {
        {"empty", "", "", {}},
        {"A", "A\n", "A\0"s, {22}},
        {"AB", "AB\n", "AB\0\0"s, {22}},
        {"two lines", "AB\nCDE\n", "AB\0\0CDE\0"s, {22, 26}},
        {"no final line end", "AB", "AB\0"s, {}},
        {"three empty lines", "\n\n\n", "\0\0\0\0\0\0"s, {22, 24, 26}},
        {"tab at line start", "\tB\n", "        B\0"s, {22}},
        {"tab after A", "A\tB\n", "A       B\0"s, {22}},
        {"tab wrapping at column 78", a77 + "\tb\n", a77 + " \0\0"s + "  b\0"s, {22, 102}},
        {"100 characters", a100 + "\n", a100.substr(0, 78) + "\0\0"s + a100.substr(78) + "\0\0"s, {22, 102}},
        {"200 characters", a200 + "\n",
         a200.substr(0, 78) + "\0\0"s + a200.substr(78, 79) + "\0"s + a200.substr(157) + "\0"s, {22, 102, 182}},
        {"CR LF", "AB\r\nCDE\r\n", "AB\0\0CDE\0"s, {22, 26}},
        {"stray CR", "A\rB\n", "AB\0\0"s, {22}},
        {"Ctrl-Z ends the text", "AB\x1A\nCDE\n", "AB\0"s, {}},
        {"bytes above 0x7F", "\xE9\xFF\n", "\xE9\xFF\0\0"s, {22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert(c.text), document(c.body, c.entries));
    }
}

// 839 lines of 77 characters (78 bytes each from offset 22) end at 65,464;
// the next line, of `length` characters, then meets offset 0xFFFF.
std::string up_to_64k(size_t length) {
    std::string text;
    for (int i = 0; i < 839; ++i) text += std::string(77, 'x') + "\n";
    return text + std::string(length, 'y') + "\n";
}

TEST_F(MibConvert, LineAcross64KBSkipsOffsetFFFF) {
    Bytes doc = convert(up_to_64k(77) + "Z\n");
    check_structure(doc);
    EXPECT_EQ(doc[0xFFFE], 'y');
    EXPECT_EQ(doc[0xFFFF], 0);
    for (uint32_t at = 0x10000; at < 0x10006; ++at) EXPECT_EQ(doc[at], 'y');
    EXPECT_EQ(doc[0x10006], 0);
    // The line after starts at 0x10008, kept as 0x0009; the fields follow T = 0x1000A.
    ASSERT_EQ(doc.size(), 0x1000Au + 2 * 841);
    EXPECT_EQ(field(doc, 0x1000A + 2 * 840), 0x0009);
    EXPECT_EQ(doc[0x10008], 'Z');
    EXPECT_EQ(field(doc, 18), 0x000B);
    EXPECT_EQ(field(doc, 20), ((0x1000A + 2 * 841) & 0xFFFF) | 1);
}

TEST_F(MibConvert, LineEndMeeting64KBRuleStartsTheNextLineAt64KB) {
    // The line feed is read with T at 0xFFFE (70 characters) or 0xFFFF (71):
    // the zeros run up to 0x10000, where the next line starts, entry 0x0001.
    for (size_t length : {70u, 71u}) {
        SCOPED_TRACE(length);
        Bytes doc = convert(up_to_64k(length) + "Z\n");
        check_structure(doc);
        EXPECT_EQ(doc[0xFFFD], 'y');
        EXPECT_EQ(doc[0xFFFE], length == 71 ? 'y' : 0);
        EXPECT_EQ(doc[0xFFFF], 0);
        EXPECT_EQ(doc[0x10000], 'Z');
        EXPECT_EQ(doc[0x10001], 0);
        ASSERT_EQ(doc.size(), 0x10002u + 2 * 841);
        EXPECT_EQ(field(doc, 0x10002 + 2 * 840), 0x0001);
    }
}

TEST_F(MibConvert, MoreLinesThanSixteenThousandFitTheTable) {
    // Empty lines cost 2 text and 2 table bytes each: 32,762 of them reach the limit.
    Bytes doc = convert(std::string(70000, '\n'));
    ASSERT_EQ(doc.size(), 131070u);
    const uint32_t t = 22 + 2 * 32762;
    EXPECT_EQ(field(doc, 18), (t & 0xFFFF) | 1);
    EXPECT_EQ(field(doc, 20), 0xFFFF);  // 131,070 in the form chosen by T
    for (uint32_t i = 0; i < 32762; ++i) ASSERT_EQ(decoded(field(doc, t + 2 * i)), 22 + 2 * i) << "entry " << i;
    check_structure(doc);
}

TEST_F(MibConvert, TextReachingTheLimitIsCutMidLine) {
    // "ab" lines: 4 text and 2 table bytes each. After 21,841 of them T + 2E
    // is 131,070; "a" and "b" of the next line bring it to the limit, so that
    // line keeps its two characters and no ending zero, though "c" would
    // still fit the offset form.
    std::string text;
    for (int i = 0; i < 21841; ++i) text += "ab\n";
    Bytes doc = convert(text + "abcd\nab\n");
    const uint32_t lines = 21841, t = 22 + 4 * lines + 2;
    ASSERT_EQ(doc.size(), t + 2 * lines);
    EXPECT_EQ(doc[t - 2], 'a');
    EXPECT_EQ(doc[t - 1], 'b');
    EXPECT_EQ(field(doc, 18), (t & 0xFFFF) | 1);
    EXPECT_EQ(field(doc, 20), ((t + 2 * lines) & 0xFFFF) | 1);
    check_structure(doc);
}

TEST_F(MibConvert, LastCharacterThatWouldOverrunTheOffsetFormIsTakenBack) {
    // As above, but a tab at T + 2E = 131,070 would add 8 spaces and reach
    // 131,076 bytes, past what table_end can express: the tab is dropped.
    std::string text;
    for (int i = 0; i < 21841; ++i) text += "ab\n";
    Bytes doc = convert(text + "\tab\n");
    const uint32_t lines = 21841, t = 22 + 4 * lines;
    ASSERT_EQ(doc.size(), t + 2 * lines);
    EXPECT_EQ(field(doc, 20), 0xFFFD);
    check_structure(doc);
}

TEST_F(MibConvert, LongTextWithoutLineEndsStaysWithin128KB) {
    // Runs of letters and tabs wrap at every column; whichever character
    // meets the limit, the document ends below 128 KB.
    for (const std::string& unit : {"a"s, "\t"s, "abc\t"s, "abcde\t\t"s}) {
        SCOPED_TRACE(unit);
        std::string text;
        while (text.size() < 140000) text += unit;
        Bytes doc = convert(text);
        check_structure(doc);
        EXPECT_GE(doc.size(), 131070u - 13);
        EXPECT_LE(doc.size(), 0x1FFFFu);
    }
}

TEST_F(MibConvert, SourceOrTargetThatCannotBeOpened) {
    std::string out, err;
    Console con = console_capture(&out, &err);
    EXPECT_FALSE(mib_convert(con, dir + "/NONE.TXT", target));
    EXPECT_EQ(err, dir + "/NONE.TXT can't be read\n");
    EXPECT_FALSE(file_exists(target));

    ASSERT_EQ(file_write_new(source, reinterpret_cast<const uint8_t*>("A\n"), 2), FileMade::done);
    err.clear();
    EXPECT_FALSE(mib_convert(con, source, dir + "/none/QuarnMIB.doc"));
    EXPECT_EQ(err, dir + "/none/QuarnMIB.doc can't be created\n");
}

}  // namespace
