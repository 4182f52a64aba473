// The keyboard-controller block: signature test, its length and the file check.
#include <gtest/gtest.h>

#include "builder.h"
#include "image/kbc.h"
#include "platform/console.h"

namespace {

// Checks that a keyboard-controller block is recognised and measured, first in memory and then
// through a file. Both checks give the block's length, or 0 when a mark is wrong or cut off; the
// file check also prints a line on refusal. Test blocks come from kbc_block(a, b), where the end
// mark starts at offset a and the length is 256 * b + a + 8, so 0x10 and 0x20 give 0x2018.
TEST(Kbc, SignatureTest) {
    EXPECT_EQ(kbc_block_length(kbc_block(0x10, 0x20).data(), 0x2018), 0x2018u);
    // The largest block is 65,543 bytes, which no longer fits in 16 bits.
    EXPECT_EQ(kbc_block_length(kbc_block(0xFF, 0xFF).data(), 0x10000), 256u * 255 + 255 + 8);
    EXPECT_EQ(kbc_block_length(kbc_block(0x0D, 0).data(), 0x15), 0x15u);  // end mark right after byte 12

    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
    };
    const Damage damages[] = {
        {"first mark byte", 4, 0xE2}, {"last mark byte", 8, 0x17}, {"end mark 0x33", 0x10, 0x34},
        {"end mark 0xCC", 0x11, 0xCD},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes b = kbc_block(0x10, 0x20);
        b[d.at] = d.value;
        EXPECT_EQ(kbc_block_length(b.data(), b.size()), 0u);
    }
}

TEST(Kbc, ShortBuffers) {
    Bytes b = kbc_block(0x10, 0x01);
    // The whole block need not be present: the end mark is at 0x10 and 0x11 and the size byte at
    // 0x12, so 0x13 bytes are enough to report 0x118.
    EXPECT_EQ(kbc_block_length(b.data(), 0x13), 0x118u);  // the size byte is the last one available
    EXPECT_EQ(kbc_block_length(b.data(), 0x12), 0u);
    EXPECT_EQ(kbc_block_length(b.data(), 12), 0u);
    EXPECT_EQ(kbc_block_length(b.data(), 0), 0u);
}

TEST(Kbc, FileCheck) {
    struct Case {
        const char* what;
        Bytes contents;
        uint32_t length;
    };
    Bytes damaged = kbc_block(0x10, 0x20);
    damaged[0x11] = 0xCD;
    Bytes big = kbc_block(0x10, 0xFF);
    Bytes cut = kbc_block(0x40, 1);
    cut.resize(0x41);  // 65,304 bytes: only the first 32 KB are read
    const Case cases[] = {
        {"block", kbc_block(0x10, 0x20), 0x2018},
        {"large block", big, 0xFF18},
        {"damaged end mark", damaged, 0},
        {"shorter than its end mark", cut, 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out, err;
        Console con = console_capture(&out, &err);
        EXPECT_EQ(kbc_file_check(con, c.contents.data(), c.contents.size()), c.length);
        console_flush(con);
        EXPECT_EQ(out, c.length ? "" : "This file not Keyboard Control ROM\n");
    }
}

}  // namespace
