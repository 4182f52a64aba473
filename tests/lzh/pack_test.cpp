// Packer: the exact member of known sources, every header field, data that
// does not shrink, the ratio, the stored name and the address fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lzh/pack.h"
#include "pack_test_util.h"

namespace {

using namespace pack_test;

// Each member test packs a buffer through Packer::pack, which writes the source into the current
// WorkFolder, runs pack_file into bios.rom and returns that file's bytes; read_member then splits
// them into fields to check. Expected checksums come from reference_crc16 and counted_sum, so the
// packer isn't measured against itself. counted_sum adds the file[0] bytes that start at offset 2
// and keeps the low 8 bits. The ratio and digit helpers are called directly, while the file tests
// look at the folder and at the state that pack_exit_cleanup works on.
uint8_t counted_sum(const Bytes& file) {
    unsigned sum = 0;
    for (size_t i = 2; i < file.size() && i < 2u + file[0]; ++i) sum += file[i];
    return static_cast<uint8_t>(sum);
}

TEST(PackMember, ThreeHundredEqualBytesGiveTheKnownStream) {
    Packer packer;
    Bytes source(300, 'A');
    Bytes file = packer.pack(source, "SRC.BIN", 0x4086, 0);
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
    EXPECT_EQ(pack_ratio(m.packed_size, m.original_size), 40);  // shown as 4.0%
    EXPECT_EQ(packer.events, "");
}

TEST(PackMember, ZeroBytesSendNoLeadingZeroRun) {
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
        uint16_t ratio;  // tenths of a percent: 7000 is shown as 700.0%
    } cases[] = {
        // One block of no items: its count and two single-symbol codes, 52 bits.
        {"empty", {}, 7, 0},
        {"one byte", {0x41}, 7, 7000},
        {"two bytes", {0x41, 0x42}, 9, 4500},
        {"random 2048", noise(2048, 11), 2090, 1021},
        {"random 16384", noise(16384, 12), 16473, 1005},
        {"random, several blocks", noise(70000, 13), 70237, 1003},
        // 2048 literals of 8 bits and 43 bits of tables: the item count, a
        // code-length code of the one length 8 (5 + 5 bits), the count of
        // 256 lengths sent in no bits (9) and one distance symbol (4 + 4).
        {"every byte value 8 times, no match", literals_only(2048, 5, 8), 2054, 1003},
    };
    Packer packer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = packer.pack(c.source, "SRC.BIN", 0x4080, 0);
        Member m = read_member(file);
        EXPECT_EQ(m.method, "-lh5-");
        EXPECT_EQ(m.packed_size, c.packed_size);
        EXPECT_EQ(m.original_size, c.source.size());
        EXPECT_EQ(m.crc16, reference_crc16(c.source));
        EXPECT_EQ(m.header_sum, counted_sum(file));
        EXPECT_EQ(file.size(), m.header_size + m.packed_size + 3u);
        EXPECT_EQ(file.back(), 0x00);
        EXPECT_EQ(pack_ratio(m.packed_size, m.original_size), c.ratio);
    }
}

TEST(PackMember, StoredNameAndItsLength) {
    Packer packer;
    const std::string stored = "QuarnBmp.bmp";
    Member m = read_member(packer.pack(prose(2000), stored, 0xA000, 0));
    EXPECT_EQ(m.name, stored);
    EXPECT_EQ(m.header_size, stored.size() + 25);
    EXPECT_EQ(m.component_id, 0xA000);

    // The longest name that fits the header's size byte; a longer one is cut to it.
    const std::string longest(230, 'n');
    for (const std::string& name : {longest, longest + "xyz"}) {
        Bytes file = packer.pack(prose(2000), name);
        EXPECT_EQ(file[0], 255);
        EXPECT_EQ(read_member(file).name, longest);
    }
}

// The result is packed * 1000 / original, rounded to nearest. An original size of 0 gives 0
// instead of a division by zero.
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

// The component id and load offset go into the header as given (the
// address texts they come from are read in image/identifiers).
TEST(PackAddress, FieldsGoIntoTheHeader) {
    const struct {
        uint16_t component_id, load_offset;
    } cases[] = {{0x4080, 0}, {0x4086, 0}, {0xD000, 0}, {0xF000, 0xFFFF}, {0, 0x1204}, {0, 0}};
    Packer packer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.component_id);
        Bytes file = packer.pack(Bytes(100, 'x'), "SRC.BIN", c.component_id, c.load_offset);
        Member m = read_member(file);
        EXPECT_EQ(m.component_id, c.component_id);
        EXPECT_EQ(m.load_offset, c.load_offset);
        EXPECT_EQ(m.header_sum, counted_sum(file));
    }
}

// The header of a member made elsewhere is the one the packer gives its own.
TEST(PackAddress, HeaderOfPackedDataMadeElsewhere) {
    Packer packer;
    Bytes own = packer.pack(prose(3000), "OWN.BIN", 0x4012, 0x10);
    Member m = read_member(own);
    Bytes header = member_header_bytes("-lh5-", m.packed_size, m.original_size, m.crc16,
                                       MemberFields{"OWN.BIN", 0x4012, 0x10});
    EXPECT_EQ(header, Bytes(own.begin(), own.begin() + static_cast<long>(header.size())));
}

}  // namespace
