// The combine walk in-process, with stored members: free slots and family
// limits, duplicates, replacement that never loses the old component for
// nothing, the append and its split across the halves, and the no-room Over.
#include <gtest/gtest.h>

#include "add_bench.h"
#include "ops/add/combine.h"

namespace {

// Runs `option` (and its operand) with the prepared add-in; `isa_address`
// and the first id stand for what the preparation sets for "/isa".
OpResult combine(AddBench& bench, const std::vector<std::string>& group, const AddIn& addin, uint16_t isa_address = 0,
                 uint16_t first_id = 0) {
    return bench.run(group, [&](RunContext& run, OptionContext& opt) {
        if (first_id) opt.target.component_id = first_id;
        opt.isa_address = isa_address;
        return combine_component(run, opt, addin);
    });
}

Bytes rom(uint16_t vendor, uint16_t device, uint32_t seed, size_t size = 2048) {
    return option_rom(vendor, device, size, seed);
}

void expect_refused(AddBench& bench, const OpResult& r, const Bytes& before, const std::string& message) {
    EXPECT_EQ(r.outcome, Outcome::option_failed);
    EXPECT_TRUE(r.error_bit);
    EXPECT_NE(bench.out.find(message), std::string::npos) << bench.out;
    EXPECT_EQ(bench.bytes(), before) << "a refused combine changed the image";
}

void expect_sound_chain(const AddBench& bench) {
    ChainCheck c = bench.chain();
    EXPECT_TRUE(c.ended);
    EXPECT_TRUE(c.erased_after_end);
    for (const ChainEntry& e : c.entries) EXPECT_TRUE(e.header_sum_ok) << e.name;
}

TEST(CombineSlots, NewPciRomTakesTheNextFreeLetterWhateverTheChainOrder) {
    for (bool reversed : {false, true}) {
        Bytes a = stored_member("A.ROM", rom(0x8086, 0x100E, 1), 0x4086);
        Bytes b = stored_member("B.ROM", rom(0x10EC, 0x8139, 2), 0x4087);
        AddBench bench(two_half_layout(reversed ? std::vector<Bytes>{b, a} : std::vector<Bytes>{a, b}));
        OpResult r = combine(bench, {"/pci", "NEW.ROM"}, rom_addin_of(rom(0x1AF4, 0x1000, 3), 0x4086, false, "NEW.ROM"));
        EXPECT_EQ(r.outcome, Outcome::done);
        std::vector<uint16_t> expected = reversed ? std::vector<uint16_t>{0x4087, 0x4086, 0x4088}
                                                  : std::vector<uint16_t>{0x4086, 0x4087, 0x4088};
        EXPECT_EQ(bench.ids(), expected);
        expect_sound_chain(bench);
    }
}

TEST(CombineSlots, SameRomReplacesItsOwnSlotWhateverTheChainOrder) {
    Bytes same = rom(0x10EC, 0x8139, 2);
    Bytes newer = same;
    newer[100] ^= 0x5A;  // another build of the same device: same PCI ids
    for (bool reversed : {false, true}) {
        Bytes a = stored_member("A.ROM", rom(0x8086, 0x100E, 1), 0x4086);
        Bytes b = stored_member("B.ROM", same, 0x4087);
        AddBench bench(two_half_layout(reversed ? std::vector<Bytes>{b, a} : std::vector<Bytes>{a, b}));
        OpResult r = combine(bench, {"/pci", "B2.ROM"}, rom_addin_of(newer, 0x4086, false, "B2.ROM"));
        EXPECT_EQ(r.outcome, Outcome::done);
        ChainCheck c = bench.chain();
        ASSERT_EQ(c.entries.size(), 2u);
        EXPECT_EQ(c.entries[0].name, "A.ROM");
        EXPECT_EQ(c.entries[1].name, "B2.ROM");
        EXPECT_EQ(c.entries[1].component_id, 0x4087);
        EXPECT_EQ(unpack_member_bytes(c.entries[1].stored), newer);
        expect_sound_chain(bench);
    }
}

TEST(CombineSlots, VgaRomsKeepTheirSlotsWhenAddedAgainInOneRun) {
    AddBench bench(two_half_layout());
    Bytes x = rom(0x1234, 0x1111, 1), y = rom(0x1013, 0x00B8, 2);
    auto add = [&](const Bytes& r, const char* name) {
        return combine(bench, {"/vga", name}, rom_addin_of(r, 0x4080, false, name)).outcome;
    };
    ASSERT_EQ(add(x, "X.BIN"), Outcome::done);
    ASSERT_EQ(add(y, "Y.BIN"), Outcome::done);
    EXPECT_EQ(bench.ids(), (std::vector<uint16_t>{0x4080, 0x4081}));
    ASSERT_EQ(add(x, "X.BIN"), Outcome::done);
    EXPECT_EQ(bench.ids(), (std::vector<uint16_t>{0x4081, 0x4080}));
    // Y now stands first: it is replaced before X is seen, and still keeps slot 2.
    ASSERT_EQ(add(y, "Y.BIN"), Outcome::done);
    EXPECT_EQ(bench.ids(), (std::vector<uint16_t>{0x4080, 0x4081}));
    expect_sound_chain(bench);
}

struct LimitCase {
    const char* option;
    uint16_t first;        // the family's first id for this option
    int taken;             // slots already taken from `first` on
    uint16_t isa_address;  // "/isa" with an address starts at the letter slots
    const char* warning;
};

TEST(CombineSlots, FullFamilyIsRefusedWithItsWarning) {
    const LimitCase cases[] = {
        {"/vga", 0x4080, 6, 0, "WARNING : VGA ROM Max 6 slots."},
        {"/pci", 0x4086, 26, 0, "WARNING : PCI ROM Max 26 slots."},
        {"/isa", 0x40A4, 4, 0, "WARNING : ISA ROM Max 8 slots."},
        {"/isa", 0x40A0, 8, 0xC800, "WARNING : ISA ROM Max 8 slots."},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.warning);
        std::vector<Bytes> chain;
        for (int i = 0; i < c.taken; ++i)
            chain.push_back(stored_member("R" + std::to_string(i), rom(0x1000 + i, 0x2000 + i, 10 + i), c.first + i));
        AddBench bench(two_half_layout(chain));
        Bytes before = bench.bytes();
        bool isa = c.first >= ISA_FIRST;
        OpResult r = combine(bench, {c.option, "NEW.ROM"}, rom_addin_of(rom(0x7777, 0x8888, 5), c.first, isa, "NEW.ROM"),
                             c.isa_address, c.first);
        expect_refused(bench, r, before, c.warning);
    }
}

TEST(CombineSlots, IdenticalIsaRomIsRefusedWithTheCaution) {
    Bytes isa_rom = rom(0, 0, 7);
    AddBench bench(two_half_layout({stored_member("OLD.ROM", isa_rom, 0x40A5)}));
    Bytes before = bench.bytes();
    OpResult r = combine(bench, {"/isa", "SAME.ROM"}, rom_addin_of(isa_rom, 0x40A4, true, "SAME.ROM"), 0, 0x40A4);
    expect_refused(bench, r, before, "CAUTION : This [SAME.ROM] ISA ROM Exist");
}

TEST(CombineSlots, IsaAddressBecomesTheLoadOffsetOfAPatchedHeader) {
    struct Case {
        std::vector<uint16_t> taken;
        uint16_t expected;
    };
    const Case cases[] = {{{}, 0x40A0}, {{0x40A0}, 0x40A1}, {{0x40A1, 0x40A0}, 0x40A2}};
    for (const Case& c : cases) {
        std::vector<Bytes> chain;
        for (size_t i = 0; i < c.taken.size(); ++i)
            chain.push_back(stored_member("I" + std::to_string(i), rom(0, 0, 20 + i), c.taken[i]));
        AddBench bench(two_half_layout(chain));
        OpResult r = combine(bench, {"/isa", "NEW.ROM", "C800:0"}, rom_addin_of(rom(0, 0, 9), 0x40A0, true, "NEW.ROM"),
                             0xC800, 0x40A0);
        EXPECT_EQ(r.outcome, Outcome::done);
        ChainCheck check = bench.chain();
        ASSERT_EQ(check.entries.size(), c.taken.size() + 1);
        const ChainEntry& added = check.entries.back();
        EXPECT_EQ(added.component_id, c.expected);
        EXPECT_EQ(added.load_offset, 0xC800);
        EXPECT_TRUE(added.header_sum_ok);
    }
}

TEST(CombineReplace, LogoLeavesTheChainAndTheNewOneIsAppended) {
    Bytes a = sized_member("CPU.BIN", 3000, 0x4001, 1), logo = sized_member("OLD.BMP", 2000, 0x4000, 2),
          b = sized_member("ACPI.BIN", 1000, 0x4003, 3), fresh = sized_member("NEW.BMP", 2500, 0x4000, 4);
    for (ImageLayout layout : {two_half_layout({a, logo, b}), one_half_layout({a, logo, b})}) {
        AddBench bench(layout);
        ASSERT_EQ(combine(bench, {"/logo", "NEW.BMP"}, addin_of(fresh, "NEW.BMP")).outcome, Outcome::done);
        ChainCheck c = bench.chain();
        ASSERT_EQ(c.entries.size(), 3u);
        EXPECT_EQ(c.entries[0].stored, a);
        EXPECT_EQ(c.entries[1].stored, b);
        EXPECT_EQ(c.entries[2].stored, fresh);
        expect_sound_chain(bench);
    }
}

// The old component goes only when the new one fits in its place: in a
// one-half image, and in a two-half image whose chain ends in the second half.
TEST(CombineReplace, NoRoomForTheNewComponentKeepsTheOldOne) {
    struct Case {
        const char* layout;
        ImageLayout image;
        uint32_t end;  // where the chain ends, in the half it ends in
    };
    Bytes logo = sized_member("OLD.BMP", 0x1000, 0x4000, 2);
    const Case cases[] = {
        {"one half", one_half_layout({sized_member("F.BIN", 0x9000, 0x4012, 1), logo}), 0xA000},
        {"two halves", two_half_layout({sized_member("F.BIN", 0x8000, 0x4012, 1), logo,
                                        sized_member("G.BIN", 0xD000, 0x4013, 3)}),
         0x6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        AddBench bench(c.image);
        Bytes before = bench.bytes();
        // After the removal the end is at end - 0x1000; 0x1200 bytes more than the room left.
        uint32_t area_end = bench.image->geometry.area_end;
        uint32_t size = area_end - (c.end - 0x1000) + 0x1200;
        OpResult r = combine(bench, {"/logo", "BIG.BMP"}, addin_of(sized_member("BIG.BMP", size, 0x4000, 5), "BIG.BMP"));
        expect_refused(bench, r, before, "2a4ib000.bin have not enough space for adding ROM. (Over 1200h bytes)");
    }
}

TEST(CombineAppend, SplitsAcrossTheHalvesAndTheNextWalkFindsTheEndBehindIt) {
    // The chain ends 100 bytes before the end of the first half.
    std::vector<Bytes> chain = {sized_member("A", 0x8000, 0x4012, 1), sized_member("B", 0x8000 - 100, 0x4013, 2)};
    AddBench bench(two_half_layout(chain));
    Bytes added = sized_member("SPLIT.BIN", 300, 0x4014, 3);
    ASSERT_EQ(combine(bench, {"/oem2", "SPLIT.BIN"}, addin_of(added, "SPLIT.BIN")).outcome, Outcome::done);
    Bytes image = bench.bytes();
    EXPECT_TRUE(std::equal(added.begin(), added.end(), image.begin() + 0x10000 - 100));
    ChainCheck c = bench.chain();
    EXPECT_EQ(c.end_offset, 0x10000u + 200);
    expect_sound_chain(bench);
    // The next option's walk crosses behind it and appends at offset 200 of the second half.
    Bytes next = sized_member("NEXT.BIN", 500, 0x4015, 4);
    ASSERT_EQ(combine(bench, {"/oem3", "NEXT.BIN"}, addin_of(next, "NEXT.BIN")).outcome, Outcome::done);
    EXPECT_EQ(bench.chain().entries.back().file_offset, 0x10000u + 200);
    expect_sound_chain(bench);
}

TEST(CombineAppend, NothingStartsInTheMarginOfTheFirstHalf) {
    // A chain ending in the last 64 bytes of the first half gets nothing
    // appended: what starts there is lost to tools that stop at the margin.
    AddBench full(two_half_layout({sized_member("A", 0xFFD0, 0x4012, 1)}));
    Bytes before = full.bytes();
    Bytes added = sized_member("NEXT.BIN", 0x100, 0x4013, 2);
    expect_refused(full, combine(full, {"/oem1", "NEXT.BIN"}, addin_of(added, "NEXT.BIN")), before,
                   "(Over 00D0h bytes)");

    // An element that already begins there is still walked past: the append
    // goes on behind it in the second half.
    AddBench read_on(two_half_layout({sized_member("A", 0xFFD0, 0x4012, 1), sized_member("B", 0x100, 0x4013, 2)}));
    Bytes next = sized_member("NEXT.BIN", 0x100, 0x4014, 3);
    ASSERT_EQ(combine(read_on, {"/oem2", "NEXT.BIN"}, addin_of(next, "NEXT.BIN")).outcome, Outcome::done);
    ChainCheck c = read_on.chain();
    ASSERT_EQ(c.entries.size(), 3u);
    EXPECT_EQ(c.entries[2].file_offset, 0x10000u + 0xD0);
    EXPECT_EQ(c.entries[2].stored, next);
    expect_sound_chain(read_on);
}

struct RoomCase {
    const char* what;
    std::vector<Bytes> chain;  // in a one-half image (area_end 0xB000)
    uint32_t size;             // stored size of the new component
    const char* over;          // the Over text, or nullptr when it fits
};

TEST(CombineAppend, RoomAndTheOverAmount) {
    const RoomCase cases[] = {
        {"ends one byte below area_end", {sized_member("A", 0x8000, 0x4012, 1)}, 0x3000 - 1, nullptr},
        {"ends at area_end", {sized_member("A", 0x8000, 0x4012, 1)}, 0x3000, "(Over 0000h bytes)"},
        {"too large by 0x123", {sized_member("A", 0x8000, 0x4012, 1)}, 0x3123, "(Over 0123h bytes)"},
        // The walk stops at the margin: the chain reaches 40 bytes below area_end.
        {"walk stops at the margin", {sized_member("A", 0xB000 - 40, 0x4012, 1)}, 0x100, "(Over 00D8h bytes)"},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.what);
        AddBench bench(one_half_layout(c.chain));
        Bytes before = bench.bytes();
        OpResult r = combine(bench, {"/oem1", "NEW.BIN"}, addin_of(sized_member("NEW.BIN", c.size, 0x4013, 9), "NEW.BIN"));
        if (c.over) {
            expect_refused(bench, r, before, c.over);
        } else {
            // The chain now reaches into the margin: it is full, and has no end marker.
            EXPECT_EQ(r.outcome, Outcome::done);
            EXPECT_EQ(bench.chain().entries.back().name, "NEW.BIN");
        }
    }
}

TEST(CombineAppend, UnreadableChainGetsNothingAppended) {
    Bytes junk = sized_member("JUNK", 0x400, 0x4012, 2);
    junk[5] = '6';  // "-lh6-": no component the walk knows
    AddBench bench(one_half_layout({sized_member("A", 0x1000, 0x4011, 1), junk, sized_member("B", 0x400, 0x4013, 3)}));
    Bytes before = bench.bytes();
    OpResult r = combine(bench, {"/oem5", "NEW.BIN"}, addin_of(sized_member("NEW.BIN", 0xA100, 0x4017, 4), "NEW.BIN"));
    // The walk stopped at 0x1000; 0xA100 bytes from there would reach 0x100 past area_end.
    expect_refused(bench, r, before, "(Over 0100h bytes)");
}

TEST(CombineAppend, ComponentLargerThanBothHalvesIsRefused) {
    AddBench bench(two_half_layout());
    Bytes before = bench.bytes();
    OpResult r = combine(bench, {"/oem0", "HUGE.BIN"}, addin_of(sized_member("HUGE.BIN", 0x20010, 0x4012, 1), "HUGE.BIN"));
    expect_refused(bench, r, before, "(Over 0010h bytes)");
}

}  // namespace
