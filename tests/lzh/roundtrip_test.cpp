// Pack then unpack with the tool's own unpacker: every source comes back
// byte for byte, and the header's CRC matches what comes back; data that
// does not shrink too, packed as -lh5- at the stream's limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lzh/unpack.h"
#include "pack_test_util.h"

namespace {

using namespace pack_test;

// Sources built from segments of several kinds, so that matches cross the
// segment, slide and block boundaries at varied offsets.
Bytes segmented(uint32_t seed, size_t size) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        // Lengths run from 1 to 700, or to 20000 for about one segment in four.
        size_t n = 1 + rng() % (rng() % 4 == 0 ? 20000 : 700);
        Bytes part;
        switch (rng() % 6) {
            case 0: part = prose(n); break;
            case 1: part = Bytes(n, static_cast<uint8_t>(rng())); break;
            case 2: part = noise(n, rng()); break;
            case 3: part = code_like(n, rng()); break;
            case 4:  // a copy of earlier output, up to two windows back
                // With no output yet there is nothing to copy: part stays empty and the loop draws
                // again.
                if (!out.empty()) {
                    size_t back = 1 + rng() % std::min<size_t>(out.size(), 2 * 8192 + 300);
                    // The index wraps at back, so a copy longer than its distance repeats: back 3
                    // after "abc" with n 7 gives "abcabca".
                    for (size_t k = 0; k < n; ++k) part.push_back(out[out.size() - back + (k % back)]);
                }
                break;
            default:  // a small alphabet
                part = noise(n, rng());
                for (auto& b : part) b = static_cast<uint8_t>('a' + b % 3);
        }
        out.insert(out.end(), part.begin(), part.end());
    }
    // The last segment usually overshoots, so the surplus is cut off.
    out.resize(size);
    return out;
}

class RoundTrip : public ::testing::Test {
protected:
    WorkFolder folder;  // for the archiver's files
    Packer packer;
    std::unique_ptr<Decoder> decoder = std::make_unique<Decoder>();
    Bytes last;  // the last archive packed

    void check(const std::string& what, const Bytes& source) {
        SCOPED_TRACE(what);
        last = packer.pack(source);
        Member m = read_member(last);
        MemoryUnpack r = unpack_bytes(packer.core, *decoder, last.data(), last.size());
        ASSERT_EQ(r.result, UnpackResult::done);
        const Bytes& got = r.bytes;
        EXPECT_EQ(got.size(), source.size());
        EXPECT_TRUE(got == source) << "unpacked bytes differ (" << m.method << ")";
        EXPECT_EQ(m.crc16, reference_crc16(got));
        EXPECT_EQ(r.crc, m.crc16);
    }
};

TEST_F(RoundTrip, EdgeSizesAndKinds) {
    // The sizes sit around the 256-byte longest match, the 8192-byte window and 65536. With equal
    // bytes, 257 is a literal and one full match; 258 and 259 leave 1 and 2 bytes, less than the
    // shortest match of 3.
    for (size_t n : {0, 1, 2, 3, 4, 255, 256, 257, 258, 259, 8191, 8192, 8193, 8448, 16383, 16384, 16385, 65536, 70000}) {
        check("equal bytes " + std::to_string(n), Bytes(n, 0xE9));
        check("text " + std::to_string(n), prose(n));
    }
    check("code", code_like(150000, 1));
    check("random", noise(30000, 2));
}

TEST_F(RoundTrip, DataThatDoesNotShrinkIsPackedAndComesBack) {
    for (const auto& [what, source] : incompressible_corpus()) {
        check(what, source);
        EXPECT_EQ(read_member(last).method, "-lh5-");
    }
    // The literal-only sources really give blocks of literals alone.
    for (const Bytes& source : {literals_only(14545, 4), literals_only(2048, 5, 8)})
        for (const PackItem& it : packer.items(source)) ASSERT_LT(it.symbol, 256);
}

// A block whose literal/length code needs the 16-bit length repair, written
// by the block encoder itself: counts 1, 1, 2, 3, 5, ... of 19 literals build
// a tree 18 deep. Files do not pack into such a block by chance (the skew
// that needs it is long matched away), so the items are given directly.
TEST_F(RoundTrip, ABlockWithARepairedCodeDecodes) {
    std::vector<PackItem> items;
    uint16_t a = 1, b = 1;
    for (uint16_t k = 0; k < 19; ++k) {
        items.insert(items.end(), a, PackItem{static_cast<uint16_t>('A' + k), 0});
        uint16_t next = static_cast<uint16_t>(a + b);
        a = b;
        b = next;
    }
    std::shuffle(items.begin(), items.end(), std::mt19937(3));
    const Bytes plain = replay(items);

    CodecCore& core = packer.core;
    BlockCoder& bc = packer.encoder->block;
    Bytes data;
    core.output = &data;
    core.packed_count = 0;
    block_start(bc);
    for (const PackItem& it : items) item_put(core, bc, packer.progress, it.symbol, it.distance);
    block_finish(core, bc, packer.progress);
    core.output = nullptr;
    EXPECT_NE(packer.events.find("17"), std::string::npos) << "the code needed no repair";

    Bytes member = member_header_bytes("-lh5-", static_cast<uint32_t>(data.size()), static_cast<uint32_t>(plain.size()),
                                       reference_crc16(plain), MemberFields{"FIB.BIN", 0x4080, 0});
    member.insert(member.end(), data.begin(), data.end());
    member.push_back(0x00);
    MemoryUnpack r = unpack_bytes(core, *decoder, member.data(), member.size());
    ASSERT_EQ(r.result, UnpackResult::done);
    EXPECT_TRUE(r.bytes == plain);
    write_file("bios.rom", member);
    if (have_tool("lhasa")) {
        ASSERT_EQ(std::system("lhasa -pq bios.rom > lhasa-out.bin 2>/dev/null"), 0);
        EXPECT_TRUE(read_file("lhasa-out.bin") == plain) << "lhasa extracted other bytes";
    }
}

TEST_F(RoundTrip, SegmentedSources) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // Every fourth seed gives 300000 bytes; the others grow from 3311 at seed 1 to 91129 at
        // seed 39.
        size_t size = seed % 4 == 0 ? 300000 : 1000 + seed * 2311;
        check("seed " + std::to_string(seed), segmented(seed, size));
    }
}

TEST_F(RoundTrip, RealFiles) {
    std::vector<std::string> names = {"/usr/share/seabios/bios-256k.bin", "/usr/share/seabios/vgabios-stdvga.bin",
                                      "/usr/share/seabios/acpi-dsdt.aml", "/usr/lib/ipxe/qemu/efi-e1000.rom"};
    int found = 0;
    for (const auto& name : names) {
        if (!fs::exists(name)) continue;
        ++found;
        check(name, read_file(name));
    }
    // Skips only when none of the files exists; a single one is enough for the test to count.
    if (found == 0) GTEST_SKIP() << "no firmware files installed";
}

}  // namespace
