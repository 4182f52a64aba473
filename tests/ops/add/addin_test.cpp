// Preparing add-in files: which members the chain can hold, the option-ROM
// check, executables and the ACPI merge, bitmap forms, defaults, and the
// messages and outcomes of every failure.
#include <gtest/gtest.h>

#include <cstring>

#include "add_bench.h"
#include "ops/add/component_file.h"
#include "ops/add/payload_cut.h"
#include "ops/add/rom_check.h"
#include "ops/convert/logo_convert.h"
#include "platform/files.h"

namespace {

// A 4-bit bitmap, 8 by 2 pixels, drawn in grey, blue and red: the EPA form
// keeps grey and blue at their reserved entries, the logo form does not.
Bytes bitmap() {
    // 118 bytes come before the pixels: a 14-byte file header, a 40-byte info header and 16
    // palette entries of 4 bytes. Two rows of 8 pixels at 4 bits take 4 bytes each, already a
    // multiple of 4, so no padding is needed.
    Bytes b(118 + 8, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 118);
    put32(14, 40);
    put32(18, 8);
    // A positive height means the rows are stored from the bottom up.
    put32(22, 2);
    b[26] = 1;
    b[28] = 4;
    // Palette entries are in the order blue, green, red, zero, so the second is blue and the third
    // red. The 13 entries not set stay black.
    const uint8_t colours[3][4] = {{0x80, 0x80, 0x80, 0}, {0xFF, 0, 0, 0}, {0, 0, 0xFF, 0}};
    for (int i = 0; i < 3; ++i) std::memcpy(b.data() + 54 + 4 * i, colours[i], 4);
    // Each byte holds two pixels, the left one in the high half: 0x01 0x20 0x12 0x00 reads as 0 1
    // 2 0 1 2 0 0. No index goes above 2, the last colour set.
    const uint8_t rows[8] = {0x01, 0x20, 0x12, 0x00, 0x21, 0x10, 0x02, 0x11};
    std::memcpy(b.data() + 118, rows, sizeof rows);
    return b;
}

// Runs the preparation of one option group and keeps what it handed on.
OpResult prepare(AddBench& bench, const std::vector<std::string>& group, AddIn& addin) {
    // The bench derives the identifier before it calls the preparation; if that ends the run, the
    // lambda is not called and addin stays as the caller passed it.
    return bench.run(group, [&](RunContext& run, OptionContext& opt) { return addin_prepare(run, opt, addin); });
}

TEST(MemberFault, WhatTheChainCanHold) {
    Bytes good = sized_member("GOOD.BIN", 200, 0x4012);
    struct Case {
        const char* what;
        size_t at;  // byte to change, or SIZE_MAX
        uint8_t value;
        int64_t length_change;  // file length against the member's
        const char* fault;      // part of the reason, or "" when it is held
    };
    // The member has 200 bytes. A file of 200 or 199 bytes is held, as the trailing byte may be
    // missing; 201 and 198 are refused with both lengths in the reason.
    const Case cases[] = {
        {"a whole member", SIZE_MAX, 0, 0, ""},
        {"without its trailing byte", SIZE_MAX, 0, -1, ""},
        {"with a byte behind it", SIZE_MAX, 0, 1, "its header gives 200 bytes, the file 201"},
        {"two bytes short", SIZE_MAX, 0, -2, "its header gives 200 bytes, the file 198"},
        {"level 2", HDR_LEVEL, 2, 0, "header level 2"},
        {"another method", HDR_METHOD + 3, '6', 0, "method -lh6-"},
        {"a name longer than its header", HDR_NAME_LENGTH, 40, 0, "too short for its name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes m = good;
        if (c.at != SIZE_MAX) m[c.at] = c.value;
        uint32_t stored = 0;
        // The data handed over is complete in all these cases; just the file length told to the
        // function varies, so 199 means a claimed length and not a shorter buffer.
        std::string fault = member_fault(m.data(), m.size(), static_cast<uint64_t>(int64_t(m.size()) + c.length_change), stored);
        if (*c.fault == '\0') {
            EXPECT_EQ(fault, "");
            // The size reported is the member's full 200 bytes even when the file has 199.
            EXPECT_EQ(stored, 200u);
        } else {
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        }
    }
    uint32_t stored = 0;
    // Just 21 bytes of the header are handed over here, too few to read it whole, and that must
    // give a reason as well.
    EXPECT_NE(member_fault(good.data(), 21, good.size(), stored), "");
}

TEST(AddinPrepare, MemberWithoutItsTrailingByteGetsOne) {
    AddBench bench(two_half_layout());
    Bytes member = packed_member_of_size("BARE.BIN", 300, 0x4012);
    write_file_bytes("BARE.LZH", Bytes(member.begin(), member.end() - 1));
    AddIn addin;
    ASSERT_EQ(prepare(bench, {"/oem0", "BARE.LZH"}, addin).outcome, Outcome::done);
    EXPECT_EQ(addin.component, member);
    EXPECT_EQ(bench.out, "Combine BARE.LZH file to 2a4ib000.bin...\n");
}

// The outcome and the error bit are checked apart, because they vary independently: a bad ISA
// address ends the run without setting the bit, while a missing file ends it and does set it.
struct FailureCase {
    const char* what;
    std::vector<std::string> group;
    Outcome outcome;
    bool error_bit;
    const char* out;  // the whole standard output of the option
};

TEST(AddinPrepare, FailuresPrintTheirMessageAndEndAsListed) {
    Bytes level2 = sized_member("L2", 200, 0x4006);
    level2[HDR_LEVEL] = 2;
    Bytes not_a_rom_member = stored_member("TEXT.BIN", text_bytes(3000), 0x4080);
    const FailureCase cases[] = {
        {"add-in file missing", {"/vga", "MISSING.BIN"}, Outcome::run_ended, true, "Can't open MISSING.BIN file\n\n"},
        {"no 0x55 0xAA", {"/pci", "TEXT.BIN"}, Outcome::run_ended, true, "CAUTION: TEXT.BIN file is not BIOS ROM\n"},
        {"member whose unpacked form is no ROM", {"/vga", "TEXT.LZH"}, Outcome::run_ended, true,
         "Combine TEXT.LZH file to 2a4ib000.bin...\nCAUTION: TEXT.LZH file is not BIOS ROM\n"},
        {"option without a default", {"/pci"}, Outcome::option_failed, true, "\n"},
        {"SCSI default missing", {"/ncr"}, Outcome::option_failed, true, "Not found i:\\eprom\\ncr307.rom file !!!\n"},
        {"executable default missing", {"/cpucode"}, Outcome::option_failed, true, "CPUCODE.EXE file open error !!!\n\n"},
        {"bad ISA address", {"/isa", "ROM.BIN", "C8G0:0"}, Outcome::run_ended, false, "Input parameter C8G0:0 error."},
        {"no keyboard-controller ROM", {"/KBC", "TEXT.BIN"}, Outcome::option_failed, true,
         "This file not Keyboard Control ROM\n\n"},
        {"keyboard-controller default missing", {"/KBC"}, Outcome::option_failed, true, "\n"},
        // Read as the level-2 header its level byte announces, it is no header at all.
        {"member the chain can't hold", {"/hpc", "LEVEL2.LZH"}, Outcome::option_failed, true,
         "CAUTION: LEVEL2.LZH is a damaged LZH archive: its header is cut short\n"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        AddBench bench(two_half_layout());
        write_file_bytes("TEXT.BIN", text_bytes(3000));
        write_file_bytes("TEXT.LZH", not_a_rom_member);
        write_file_bytes("ROM.BIN", option_rom(0, 0, 1024, 1));
        write_file_bytes("LEVEL2.LZH", level2);
        AddIn addin;
        OpResult r = prepare(bench, c.group, addin);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.error_bit, c.error_bit);
        // The packer's "Adding" line comes first where a pack was made.
        std::string out = bench.out;
        if (out.rfind("Adding ", 0) == 0) out = out.substr(out.find('\n') + 1);
        EXPECT_EQ(out, c.out);
    }
}

TEST(AddinPrepare, AcpiAloneWithoutItsTableAddsNoStaleWorkFile) {
    AddBench bench(two_half_layout());
    // This leftover is a valid member with the ACPI id. Were the failed pack overlooked, it would
    // be picked up and added in place of the table.
    write_file_bytes("bios.rom", sized_member("STALE", 100, 0x4003));
    AddIn addin;
    OpResult r = prepare(bench, {"/acpi"}, addin);
    EXPECT_EQ(r.outcome, Outcome::option_failed);
    EXPECT_EQ(bench.out, "Not found ACPITBL.BIN file !!!\n");
    // The reason goes to standard error, while the "Not found" line goes to standard output; the
    // two are checked apart.
    EXPECT_NE(bench.err.find("Can't open ACPITBL.BIN"), std::string::npos);
    EXPECT_TRUE(addin.component.empty());
}

TEST(AddinPrepare, IsaAddressSetsTheFirstSlotAndWhatIsSkipped) {
    struct Case {
        std::vector<std::string> group;
        uint16_t isa_address, id;
        const char* address;
    };
    // The bench hands on the third word as it stands, even "/pci". That is no address, so the
    // second case must end like the third, with address 0 and the first slot at 0x40A4.
    const Case cases[] = {
        {{"/isa", "ROM.BIN", "C800:0"}, 0xC800, 0x40A0, "40A0:0"},
        {{"/isa", "ROM.BIN", "/pci"}, 0, 0x40A4, "40A4:0"},
        {{"/isa", "ROM.BIN"}, 0, 0x40A4, "40A4:0"},
    };
    for (const Case& c : cases) {
        AddBench bench(two_half_layout());
        write_file_bytes("ROM.BIN", option_rom(0, 0, 2048, 3));
        AddIn addin;
        ASSERT_EQ(prepare(bench, c.group, addin).outcome, Outcome::done);
        EXPECT_EQ(bench.last.isa_address, c.isa_address);
        EXPECT_EQ(bench.last.target.component_id, c.id);
        EXPECT_EQ(bench.last.target.load_address, c.address);
        EXPECT_TRUE(addin.has_rom);
    }
}

TEST(RomCheck, IsaSumCoversTheDeclaredLength) {
    Bytes rom = option_rom(0, 0, 80 * 512, 4);  // 40 KB: more than the bytes kept for comparing
    struct Case {
        const char* what;
        Bytes file;
        bool pass;
    };
    Bytes changed_past_32k = rom;
    changed_past_32k[36000] ^= 1;
    Bytes zero_length = text_bytes(100);
    zero_length[0] = 0x55;
    zero_length[1] = 0xAA;
    zero_length[2] = 0;
    const Case cases[] = {
        {"sum 0 over 40 KB", rom, true},
        {"a byte past 32 KB changed", changed_past_32k, false},
        {"shorter than declared", Bytes(rom.begin(), rom.end() - 1), false},
        {"length 0", zero_length, true},
        {"signature only", Bytes{0x55, 0xAA}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AddBench bench(two_half_layout());
        AddIn addin;
        EXPECT_EQ(rom_check(bench.con, c.file, "ISA.ROM", true, addin), c.pass);
        EXPECT_EQ(bench.out, c.pass ? "" : "CAUTION: ISA.ROM file is not BIOS ROM\n");
        if (c.pass) {
            EXPECT_EQ(addin.rom.size(), std::min<size_t>(c.file.size(), ROM_BUFFER_SIZE));
        }
    }
}

TEST(RomCheck, PciIdsAreFoundPast32K) {
    AddBench bench(two_half_layout());
    Bytes rom = option_rom(0x1234, 0x1111, 40 * 1024, 5);
    rom[0x18] = 0x00;
    rom[0x19] = 0x90;  // the PCI data structure at 0x9000
    std::memcpy(rom.data() + 0x9000, "PCIR\x34\x12\x11\x11", 8);
    AddIn addin;
    ASSERT_TRUE(rom_check(bench.con, rom, "VGA.BIN", false, addin));
    ASSERT_TRUE(addin.pci_ids);
    EXPECT_EQ(*addin.pci_ids, (PciIds{0x34, 0x12, 0x11, 0x11}));
}

TEST(PayloadCut, LoadImageOfTheDefaultExecutables) {
    AddBench bench(two_half_layout());
    // The default executable as the add path reads it, once.
    auto cut = [&](const char* exe, const std::string& bin, bool empty_when_plain) {
        return payload_cut(bench.con, exe, file_read_whole(exe, true, UINT64_MAX), bin, empty_when_plain);
    };
    Bytes load = random_bytes(70000, 6);  // more than one piece
    write_file_bytes("CPUCODE.EXE", executable_of(load, 3));
    ASSERT_TRUE(cut("CPUCODE.EXE", "CPUCODE.BIN", true));
    EXPECT_EQ(read_file_bytes("CPUCODE.BIN"), load);

    // No executable: an empty load image, or for the ACPI table the file already there.
    write_file_bytes("HPM.EXE", text_bytes(50));
    ASSERT_TRUE(cut("HPM.EXE", "HPM.BIN", true));
    EXPECT_EQ(read_file_bytes("HPM.BIN"), Bytes{});
    write_file_bytes("ACPITBL.EXE", text_bytes(50));
    write_file_bytes(ACPI_TABLE_FILE, load);
    ASSERT_TRUE(cut("ACPITBL.EXE", ACPI_TABLE_FILE, false));
    EXPECT_EQ(read_file_bytes(ACPI_TABLE_FILE), load);

    write_file_bytes("EMPTY.EXE", {});
    EXPECT_FALSE(cut("EMPTY.EXE", "EMPTY.BIN", true));
    EXPECT_FALSE(cut("NONE.EXE", "NONE.BIN", true));
    EXPECT_EQ(bench.out, "NONE.EXE file open error !!!\n");
}

TEST(AcpiMerge, AppendsTheWholeDsdtEveryTime) {
    AddBench bench(two_half_layout());
    Bytes table = text_bytes(40000), dsdt = random_bytes(30000, 7);
    write_file_bytes(ACPI_TABLE_FILE, table);
    write_file_bytes(DSDT_FILE, dsdt);
    // The merge takes no arguments and works on the two fixed names in the current directory. It
    // keeps no record of earlier runs, so the table grows from 40000 to 70000 and then to 100000
    // bytes.
    acpi_merge();
    Bytes once = table;
    once.insert(once.end(), dsdt.begin(), dsdt.end());
    EXPECT_EQ(read_file_bytes(ACPI_TABLE_FILE), once);
    acpi_merge();
    Bytes twice = once;
    twice.insert(twice.end(), dsdt.begin(), dsdt.end());
    EXPECT_EQ(read_file_bytes(ACPI_TABLE_FILE), twice);

    // Without a DSDT the table must stay as it is.
    file_remove(DSDT_FILE);
    acpi_merge();
    EXPECT_EQ(read_file_bytes(ACPI_TABLE_FILE), twice);
    write_file_bytes(DSDT_FILE, dsdt);
    // An empty table stays empty although the DSDT is there again, so the DSDT never becomes a
    // table by itself.
    write_file_bytes(ACPI_TABLE_FILE, {});
    acpi_merge();
    EXPECT_EQ(read_file_bytes(ACPI_TABLE_FILE), Bytes{});
}

TEST(AddinPrepare, ExecutableIsPackedAsItsLoadImageUnderItsOwnName) {
    AddBench bench(two_half_layout());
    Bytes load = text_bytes(5000), exe = executable_of(load);
    write_file_bytes("OEM.EXE", exe);
    AddIn addin;
    ASSERT_EQ(prepare(bench, {"/oem0", "OEM.EXE"}, addin).outcome, Outcome::done);
    EXPECT_EQ(read_file_bytes("OEM.EXE"), exe);
    EXPECT_FALSE(file_exists(CUT_WORK_FILE));
    EXPECT_FALSE(file_exists("FILE_BUF.STV"));
    EXPECT_EQ(bench.out.rfind("Adding OEM.EXE ", 0), 0u) << bench.out;
    EXPECT_EQ(std::string(addin.component.begin() + HDR_NAME, addin.component.begin() + HDR_NAME + 7), "OEM.EXE");
    EXPECT_EQ(unpack_member_bytes(addin.component), load);
}

TEST(AddinPrepare, BitmapFormFollowsTheKind) {
    struct Case {
        const char* option;
        bool epa;
    };
    // "/oem1" stands for options that are neither logo nor EPA: a bitmap given there takes the
    // logo form.
    const Case cases[] = {{"/epa", true}, {"/epa1", true}, {"/epa2", true}, {"/epa7", true},
                          {"/logo", false}, {"/logo3", false}, {"/oem1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        AddBench bench(two_half_layout());
        write_file_bytes("PIC.BMP", bitmap());
        // The expected bytes come from calling the converter directly with the form wanted, so
        // this test checks which form is chosen and not the conversion itself.
        ASSERT_TRUE(convert_logo_bitmap(bench.con, "PIC.BMP", "expected.bin", c.epa ? 0 : 1,
                                        c.epa ? 0 : bench.image->geometry.logo_flag));
        AddIn addin;
        ASSERT_EQ(prepare(bench, {c.option, "PIC.BMP"}, addin).outcome, Outcome::done);
        EXPECT_EQ(unpack_member_bytes(addin.component), read_file_bytes("expected.bin"));
        EXPECT_FALSE(file_exists(LOGO_WORK_FILE));
        EXPECT_EQ(addin.component[HDR_NAME_LENGTH], 7);  // stored as PIC.BMP
    }
}

TEST(AddinPrepare, MibFileIsConvertedAsTextWhateverItBeginsWith) {
    AddBench bench(two_half_layout());
    // The text begins with the two letters of an executable header. If it were cut like one, the
    // text would be lost.
    write_file_bytes("HELP.TXT", {'M', 'Z', ' ', 't', 'e', 'x', 't', '\n'});
    AddIn addin;
    ASSERT_EQ(prepare(bench, {"/mib", "HELP.TXT"}, addin).outcome, Outcome::done);
    Bytes doc = unpack_member_bytes(addin.component);
    EXPECT_EQ(std::string(doc.begin(), doc.begin() + 5), "-MIB-");
    EXPECT_EQ(std::string(addin.component.begin() + HDR_NAME, addin.component.begin() + HDR_NAME + 8), "HELP.TXT");
    EXPECT_FALSE(file_exists(MIB_WORK_FILE));
}

TEST(AddinPrepare, ScsiDefaultIsUsedUnchangedAndKeptForComparing) {
    AddBench bench(two_half_layout());
    Bytes rom = option_rom(0x1000, 0x000F, 4096, 8);
    Bytes member = stored_member("NCR307.ROM", rom, 0x4086);
    // Backslashes and the colon are ordinary characters in a file name here, so this makes a
    // single file in the scratch folder and no directories.
    write_file_bytes("i:\\eprom\\ncr307.rom", member);
    AddIn addin;
    ASSERT_EQ(prepare(bench, {"/ncr"}, addin).outcome, Outcome::done);
    EXPECT_EQ(bench.out, "Combine i:\\eprom\\ncr307.rom file to 2a4ib000.bin...\n");
    EXPECT_EQ(addin.component, member);
    EXPECT_TRUE(addin.has_rom);
    // For comparing, the first DEFAULT_ROM_BYTES of the unpacked ROM are kept, while the component
    // itself stays whole.
    EXPECT_EQ(addin.rom, Bytes(rom.begin(), rom.begin() + DEFAULT_ROM_BYTES));
    ASSERT_TRUE(addin.pci_ids);
    // 0x1000 and 0x000F, each low byte first, give 00 10 and 0F 00.
    EXPECT_EQ(*addin.pci_ids, (PciIds{0x00, 0x10, 0x0F, 0x00}));
}

}  // namespace
