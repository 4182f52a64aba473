// Pack driver: the exact member of known sources, every header field, data
// that does not shrink, the ratio and address texts, and the work and temporary files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lzh/pack.h"
#include "pack_test_util.h"

namespace {

using namespace pack_test;

uint8_t counted_sum(const Bytes& file) {
    unsigned sum = 0;
    for (size_t i = 2; i < file.size() && i < 2u + file[0]; ++i) sum += file[i];
    return static_cast<uint8_t>(sum);
}

TEST(PackMember, ThreeHundredEqualBytesGiveTheKnownStream) {
    WorkFolder folder;
    Packer packer;
    Bytes source(300, 'A');
    Bytes file = packer.pack(source, "SRC.BIN", "4086:0", true);
    Member m = read_member(file);
    // Block of 3 items; code-length code 1 2 2 at symbols 2..4; literal/length
    // lengths 2 at 'A', 1 at 296 (length 43), 2 at 509 (length 256), with
    // zero runs of 65, 230 and 212; distance code: single symbol 0; then
    // 10 (literal), 11 (match 256), 0 (match 43) and zero padding.
    const Bytes want = {0x00, 0x03, 0x28, 0x04, 0x4b, 0xfc, 0x16, 0xe6, 0x94, 0x60, 0x60, 0x16};
    EXPECT_EQ(m.method, "-lh5-");
    EXPECT_EQ(m.packed_size, 12u);
    EXPECT_EQ(m.data, want);
    EXPECT_EQ(m.original_size, 300u);
    EXPECT_EQ(m.header_size, 7 + 25);
    EXPECT_EQ(m.name, "SRC.BIN");
    EXPECT_EQ(m.component_id, 0x4086);
    EXPECT_EQ(m.load_offset, 0);
    EXPECT_EQ(m.attribute, 0x20);
    EXPECT_EQ(m.level, 0x01);
    EXPECT_EQ(m.crc16, reference_crc16(source));
    EXPECT_EQ(m.os_id, 0x20);
    EXPECT_EQ(m.ext_header_size, 0);
    EXPECT_EQ(m.header_sum, counted_sum(file));
    ASSERT_EQ(file.size(), m.header_size + m.packed_size + 3u);
    EXPECT_EQ(file.back(), 0x00);
    EXPECT_EQ(packer.out, "Adding SRC.BIN  4.0%\n");
    EXPECT_EQ(packer.err, "");
}

TEST(PackMember, ZeroBytesSendNoLeadingZeroRun) {
    WorkFolder folder;
    Packer packer;
    Member m = read_member(packer.pack(Bytes(300, 0)));
    EXPECT_EQ(m.method, "-lh5-");
    EXPECT_EQ(m.packed_size, 11u);
}

// Boards of one boot-block family run every member through the -lh5- decoder,
// so nothing is stored: data that does not shrink comes out a little larger.
TEST(PackMember, DataThatDoesNotShrinkIsPackedAllTheSame) {
    const struct {
        const char* what;
        Bytes source;
        uint32_t packed_size;
        const char* ratio_line;
    } cases[] = {
        // One block of no items: its count and two single-symbol codes, 52 bits.
        {"empty", {}, 7, "Adding SRC.BIN  0.0%\n"},
        {"one byte", {0x41}, 7, "Adding SRC.BIN  700.0%\n"},
        {"two bytes", {0x41, 0x42}, 9, "Adding SRC.BIN  450.0%\n"},
        {"random 2048", noise(2048, 11), 2090, "Adding SRC.BIN  102.1%\n"},
        {"random 16384", noise(16384, 12), 16473, "Adding SRC.BIN  100.5%\n"},
        {"random, several blocks", noise(70000, 13), 70237, "Adding SRC.BIN  100.3%\n"},
        // 2048 literals of 8 bits and 43 bits of tables: the item count, a
        // code-length code of the one length 8 (5 + 5 bits), the count of
        // 256 lengths sent in no bits (9) and one distance symbol (4 + 4).
        {"every byte value 8 times, no match", literals_only(2048, 5, 8), 2054, "Adding SRC.BIN  100.3%\n"},
    };
    WorkFolder folder;
    Packer packer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        packer.out.clear();
        Bytes file = packer.pack(c.source, "SRC.BIN", "4080:0", true);
        Member m = read_member(file);
        EXPECT_EQ(m.method, "-lh5-");
        EXPECT_EQ(m.packed_size, c.packed_size);
        EXPECT_EQ(m.original_size, c.source.size());
        EXPECT_EQ(m.crc16, reference_crc16(c.source));
        EXPECT_EQ(m.header_sum, counted_sum(file));
        EXPECT_EQ(file.size(), m.header_size + m.packed_size + 3u);
        EXPECT_EQ(file.back(), 0x00);
        EXPECT_EQ(packer.out, c.ratio_line);
    }
}

TEST(PackMember, StoredNameAndItsLength) {
    WorkFolder folder;
    Packer packer;
    const std::string stored = "QuarnBmp.bmp";
    Member m = read_member(packer.pack(prose(2000), "FILE_TEM.STV", "A000:0", true, &stored));
    EXPECT_EQ(m.name, stored);
    EXPECT_EQ(m.header_size, stored.size() + 25);
    EXPECT_EQ(m.component_id, 0xA000);
    EXPECT_EQ(packer.out.rfind("Adding QuarnBmp.bmp ", 0), 0u);

    // The longest name that fits the header's size byte.
    const std::string longest(230, 'n');
    Bytes file = packer.pack(prose(2000), "SRC.BIN", "4080:0", false, &longest);
    EXPECT_EQ(file[0], 255);
    EXPECT_EQ(read_member(file).name, longest);
}

TEST(PackRatio, TenthsOfAPercent) {
    const struct {
        uint32_t packed, original;
        uint16_t ratio;
    } cases[] = {
        {453, 1000, 453}, {1000, 1000, 1000}, {0, 0, 0}, {12, 300, 40},
        {1, 3, 333},                               // 1000 / 3, rounded down
        {2, 3, 667},                               // 2000 / 3, rounded up
        {0xFFFFFFFF, 0xFFFFFFFF, 1000},            // past 32 bits: the original is scaled down instead
        {500000000, 1000000000, 500},
    };
    for (const auto& c : cases) EXPECT_EQ(pack_ratio(c.packed, c.original), c.ratio) << c.packed << "/" << c.original;
}

TEST(PackAddress, SegmentAndOffsetFromTheText) {
    const struct {
        const char* text;
        uint16_t component_id, load_offset;
    } cases[] = {
        {"4080:0", 0x4080, 0},       {"4086:0", 0x4086, 0},       {"D000:0", 0xD000, 0},
        {"f000:ffff", 0xF000, 0xFFFF}, {"1204", 0, 0x1204},       // no colon: all offset
        {"1:2:3", 2, 3},                                          // the last colon counts
        {"7G00:Z1", 0x7000, 0x01},                                // other letters count as 0
        {"12345:6789A", 0x2345, 0x678},                           // 16 bits; the text is cut to 9 characters
        {"", 0, 0},
    };
    WorkFolder folder;
    Packer packer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Member m = read_member(packer.pack(Bytes(100, 'x'), "SRC.BIN", c.text));
        EXPECT_EQ(m.component_id, c.component_id);
        EXPECT_EQ(m.load_offset, c.load_offset);
    }
    EXPECT_EQ(hex_digit('9'), 9);
    EXPECT_EQ(hex_digit('a'), 10);
    EXPECT_EQ(hex_digit('F'), 15);
    EXPECT_EQ(hex_digit('g'), 0);
    EXPECT_EQ(hex_digit(':'), 0);
}

TEST(PackFiles, WorkFileIsReplacedAndNoTemporaryFileStays) {
    WorkFolder folder;
    write_file("bios.rom", Bytes(5000, 0x77));
    Packer packer;
    Bytes file = packer.pack(prose(3000));
    EXPECT_EQ(read_member(file).original_size, 3000u);
    auto names = folder.files();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SRC.BIN", "bios.rom"}));
    EXPECT_EQ(packer.encoder->temp_name, "");
    EXPECT_EQ(packer.core.output, nullptr);
}

TEST(PackFiles, MissingSourceLeavesTheWorkFileAlone) {
    WorkFolder folder;
    write_file("bios.rom", Bytes(10, 0x77));
    Packer packer;
    bool ok = pack_file(packer.core, *packer.encoder, packer.con, "MISSING.ROM", true, nullptr, "4080:0", "bios.rom");
    console_flush(packer.con);
    EXPECT_FALSE(ok);
    EXPECT_EQ(packer.err, "Can't open MISSING.ROM\n");
    EXPECT_EQ(packer.out, "");
    EXPECT_EQ(read_file("bios.rom"), Bytes(10, 0x77));
    EXPECT_EQ(folder.files(), std::vector<std::string>{"bios.rom"});
    // The next pack of the run works as usual.
    EXPECT_EQ(read_member(packer.pack(prose(500))).original_size, 500u);
}

TEST(PackFiles, ExitCleanupRemovesAnUnfinishedPack) {
    WorkFolder folder;
    Packer packer;
    packer.encoder->temp_name = "tarven-pack-unfinished";
    packer.core.output = std::fopen(packer.encoder->temp_name.c_str(), "wb");
    ASSERT_NE(packer.core.output, nullptr);
    std::fputs("partial", packer.core.output);
    pack_exit_cleanup(packer.core, *packer.encoder);
    EXPECT_EQ(packer.core.output, nullptr);
    EXPECT_TRUE(folder.files().empty());
    pack_exit_cleanup(packer.core, *packer.encoder);  // nothing left to do: no error
}

}  // namespace
