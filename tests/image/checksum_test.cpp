// The checksum fix: byte A the sum before it; byte A+1 set from its block
// when it held, else moved with byte A.
#include <gtest/gtest.h>

#include "image/checksum.h"

#include <random>

TEST(ChecksumFix, SumAndKeptDifference) {
    // Bytes 0..A-1 summing to 0x1234, old bytes 0x10 and 0x80: new 0x34 and 0xA4.
    std::vector<uint8_t> file(0x200, 0);
    for (int i = 0; i < 0x34; ++i) file[i] = 0x5A;  // 0x34 * 0x5A = 0x1248
    file[0] = static_cast<uint8_t>(file[0] - 0x14);  // total 0x1234
    const uint32_t a = 0x100;
    file[a] = 0x10;
    file[a + 1] = 0x80;
    checksum_fix(file, a, PageBlock{});
    EXPECT_EQ(file[a], 0x34);
    EXPECT_EQ(file[a + 1], 0xA4);
    // Bytes past the checksum are not part of the sum; a place outside the file changes nothing.
    std::vector<uint8_t> before = file;
    checksum_fix(file, 0x1FF, PageBlock{});
    EXPECT_EQ(file[0x100], before[0x100]);
    std::vector<uint8_t> small(4, 1);
    checksum_fix(small, 3, PageBlock{});
    EXPECT_EQ(small, std::vector<uint8_t>(4, 1));
}

// The sum is taken a word or sixteen bytes at a time: lengths around the step
// and fold sizes, and bytes of 0xFF (every lane at its fullest), give the
// plain byte sum.
TEST(ChecksumFix, WordSumEqualsTheByteSum) {
    std::mt19937 rng(5);
    for (bool full : {false, true}) {
        std::vector<uint8_t> file(0x40002);
        for (uint8_t& b : file) b = full ? 0xFF : static_cast<uint8_t>(rng());
        for (uint32_t a : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 1023u, 1024u, 1025u, 1031u, 0x3FFFFu, 0x40000u}) {
            std::vector<uint8_t> fixed = file;
            unsigned sum = 0;
            for (uint32_t i = 0; i < a; ++i) sum += file[i];
            checksum_fix(fixed, a, PageBlock{});
            EXPECT_EQ(fixed[a], static_cast<uint8_t>(sum)) << a << (full ? " of 0xFF" : "");
        }
    }
}

// After an edit inside the block byte A+1 sums, moving it with byte A is not
// enough: when it held before, it is the block's sum again; when it did not
// hold (an image whose own tools made it otherwise), it still moves with A.
// Both forms of the block, an edit inside it and one before it.
TEST(ChecksumFix, PageByteAfterAnEdit) {
    const uint32_t a = 0x2FFE;
    auto sum = [](const std::vector<uint8_t>& f, uint32_t from, uint32_t to) {
        unsigned s = 0;
        for (uint32_t i = from; i < to; ++i) s += f[i];
        return static_cast<uint8_t>(s);
    };
    struct Case {
        const char* what;
        PageForm form;
        uint32_t start;
        bool held;
        uint32_t edited;  // the byte the edit changes
    } cases[] = {
        {"4 KB page held, edit inside", PageForm::page_4k, a + 2 - 0x1000, true, a - 0x800},
        {"record block held, edit inside", PageForm::record_block, a + 2 - 0x400, true, a - 0x10},
        {"record block held, edit in the 4 KB page before it", PageForm::record_block, a + 2 - 0x400, true, a - 0x800},
        {"4 KB page held, edit before it", PageForm::page_4k, a + 2 - 0x1000, true, 0x100},
        {"4 KB page off, edit inside", PageForm::page_4k, a + 2 - 0x1000, false, a - 0x800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(9);
        std::vector<uint8_t> file(0x3000);
        for (uint8_t& b : file) b = static_cast<uint8_t>(rng());
        file[a] = sum(file, 0, a);
        file[a + 1] = static_cast<uint8_t>(sum(file, c.start, a + 1) + (c.held ? 0 : 7));
        const PageBlock page{c.form, c.start, c.held};
        const uint8_t old_a = file[a], old_b = file[a + 1];
        file[c.edited] = static_cast<uint8_t>(file[c.edited] + 0x21);
        checksum_fix(file, a, page);
        EXPECT_EQ(file[a], sum(file, 0, a));
        if (c.held) EXPECT_EQ(file[a + 1], sum(file, c.start, a + 1));
        else EXPECT_EQ(file[a + 1], static_cast<uint8_t>(old_b + file[a] - old_a));
    }
}
