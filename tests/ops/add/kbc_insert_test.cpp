// "/KBC" insertion: the chain moves up by the block's length inside the first
// half, across into the second, or in both halves; refusals change nothing.
#include <gtest/gtest.h>

#include "add_bench.h"
#include "image/kbc_insert.h"
#include "ops/add/combine.h"

namespace {

// The block goes in raw, as both the component bytes and the source of stored_size. The remaining
// AddIn fields keep their defaults.
AddIn block_addin(const Bytes& block) {
    AddIn a;
    a.name = "KBC.ROM";
    a.component = block;
    a.stored_size = static_cast<uint32_t>(block.size());
    return a;
}

// Takes the same combine_component entry as an ordinary component, so the tests also cover the
// hand-over to the insertion and the messages printed on refusal.
OpResult insert(AddBench& bench, const Bytes& block) {
    return bench.run({"/KBC", "KBC.ROM"},
                     [&](RunContext& run, OptionContext& opt) { return combine_component(run, opt, block_addin(block)); });
}

struct InsertCase {
    const char* what;
    ImageLayout layout;
    Bytes block;
};

TEST(KbcInsert, ChainMovesUpBehindTheBlock) {
    // The length comes to the second argument times 0x100, plus the first, plus 8: 15 * 0x100 +
    // 0xF8 + 8 = 0x1000. The cases below rely on these exact sizes, hence the asserts.
    const Bytes block_1000 = kbc_block(0xF8, 15), block_4000 = kbc_block(0xF8, 63);
    ASSERT_EQ(block_1000.size(), 0x1000u);
    ASSERT_EQ(block_4000.size(), 0x4000u);
    // Ends at 0xD000. A 0x1000 block moves the end to 0xE000, still in the first half; a 0x4000
    // block moves it to 0x11000, so 0x1000 bytes cross over.
    std::vector<Bytes> ends_3000_early = {sized_member("A", 0x9000, 0x4012, 1), sized_member("B", 0x4000, 0x4013, 2)};
    // Ends at 0x12000, with B lying across the boundary, so bytes have to move in both halves.
    std::vector<Bytes> crosses = {sized_member("A", 0xC000, 0x4012, 1), sized_member("B", 0x6000, 0x4013, 2)};
    const InsertCase cases[] = {
        {"within the first half", two_half_layout(ends_3000_early), block_1000},
        {"last 0x1000 chain bytes into the second half", two_half_layout(ends_3000_early), block_4000},
        {"chain already in the second half", two_half_layout(crosses), block_1000},
        {"256 KB without the signature", unsigned_layout({sized_member("A", 0x6000, 0x4012, 1)}), block_1000},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.what);
        AddBench bench(c.layout);
        OpResult r = insert(bench, c.block);
        ASSERT_EQ(r.outcome, Outcome::done) << bench.out;
        ChainCheck check = bench.chain();
        // Must hold before the entries are indexed below.
        ASSERT_EQ(check.entries.size(), c.layout.chain.size() + 1);
        EXPECT_TRUE(check.entries[0].kbc);
        EXPECT_EQ(check.entries[0].stored, c.block);
        for (size_t i = 0; i < c.layout.chain.size(); ++i) EXPECT_EQ(check.entries[i + 1].stored, c.layout.chain[i]);
        EXPECT_TRUE(check.ended);
        EXPECT_TRUE(check.erased_after_end);
        // The insertion may work in the second half, but has to leave the image switched back to
        // its starting half.
        EXPECT_EQ(bench.image->half_state, initial_half(bench.image->geometry));
    }
}

TEST(KbcInsert, BlockThatAlreadyStandsThereIsReplaced) {
    ImageLayout l = two_half_layout({sized_member("A", 0x2000, 0x4012, 1)});
    // The old block takes 0x2018 bytes and the new one 0x838, so here the chain moves down and the
    // bytes it leaves behind must be erased.
    l.kbc = kbc_block(0x10, 0x20, 0x11);
    AddBench bench(l);
    Bytes fresh = kbc_block(0x30, 0x08, 0x22);
    ASSERT_EQ(insert(bench, fresh).outcome, Outcome::done);
    ChainCheck check = bench.chain();
    ASSERT_EQ(check.entries.size(), 2u);
    EXPECT_EQ(check.entries[0].stored, fresh);
    EXPECT_EQ(check.entries[1].stored, l.chain[0]);
    EXPECT_TRUE(check.erased_after_end);
}

TEST(KbcInsert, NoRoomLeavesTheImageAsItWas) {
    struct Case {
        const char* what;
        ImageLayout layout;
        Bytes block;
        const char* over;
    };
    // First case: 0x7000 + 0x1028 = 0x8028, which is 0x28 past 0x8000. Second: 0x1F800 + 0x1000 =
    // 0x20800, which is 0x800 past 0x20000.
    const Case cases[] = {
        {"one half: E + L past area_end", unsigned_layout({sized_member("A", 0x7000, 0x4012, 1)}), kbc_block(0x20, 0x10),
         "(Over 0028h bytes)"},
        {"end in the second half", two_half_layout({sized_member("A", 0xF000, 0x4012, 1), sized_member("B", 0x10800, 0x4013, 2)}),
         kbc_block(0xF8, 15), "(Over 0800h bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AddBench bench(c.layout);
        Bytes before = bench.bytes();
        OpResult r = insert(bench, c.block);
        EXPECT_EQ(r.outcome, Outcome::option_failed);
        EXPECT_TRUE(r.error_bit);
        EXPECT_NE(bench.out.find(std::string("2a4ib000.bin have not enough space for adding ROM. ") + c.over),
                  std::string::npos)
            << bench.out;
        EXPECT_EQ(bench.bytes(), before);
    }
}

TEST(KbcInsert, BlockAsLargeAsAHalfIsRefused) {
    AddBench bench(unsigned_layout());
    Bytes before = bench.bytes();
    Bytes big(0x8000, 0x5A);
    // Calls the insertion directly to see its raw result. This refusal reports an over of 0, so a
    // caller must test inserted and not take a zero over for success.
    KbcInsertion r = kbc_insert(*bench.image, 0, big.data(), static_cast<uint32_t>(big.size()));
    EXPECT_FALSE(r.inserted);
    EXPECT_EQ(r.over, 0u);
    EXPECT_EQ(bench.bytes(), before);
}

}  // namespace
