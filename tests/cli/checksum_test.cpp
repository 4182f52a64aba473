// The checksum fix keeps the difference of the two checksum bytes.
#include <gtest/gtest.h>

#include "cli/checksum.h"

#include <random>

TEST(ChecksumFix, SumAndKeptDifference) {
    // Bytes 0..A-1 summing to 0x1234, old bytes 0x10 and 0x80: new 0x34 and 0xA4.
    std::vector<uint8_t> file(0x200, 0);
    for (int i = 0; i < 0x34; ++i) file[i] = 0x5A;  // 0x34 * 0x5A = 0x1248
    file[0] = static_cast<uint8_t>(file[0] - 0x14);  // total 0x1234
    const uint32_t a = 0x100;
    file[a] = 0x10;
    file[a + 1] = 0x80;
    checksum_fix(file, a);
    EXPECT_EQ(file[a], 0x34);
    EXPECT_EQ(file[a + 1], 0xA4);
    // Bytes past the checksum are not part of the sum; a place outside the file changes nothing.
    std::vector<uint8_t> before = file;
    checksum_fix(file, 0x1FF);
    EXPECT_EQ(file[0x100], before[0x100]);
    std::vector<uint8_t> small(4, 1);
    checksum_fix(small, 3);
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
            checksum_fix(fixed, a);
            EXPECT_EQ(fixed[a], static_cast<uint8_t>(sum)) << a << (full ? " of 0xFF" : "");
        }
    }
}
