// The "/d" listing: golden output for each layout (the component table, the
// space report and the micro code section), and what it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "builder.h"
#include "image/option_table.h"
#include "listing_rig.h"
#include "lzh/member.h"
#include "ops/list/listing.h"
#include "ops/list/microcode.h"
#include "platform/files.h"
#include "run_tool.h"
#include "work_folder.h"

namespace fs = std::filesystem;

namespace {


struct Listed {
    std::string out, err;
    OpResult result;
    std::vector<std::string> files_left;
};

// Probes the image and lists it as "/d" alone would; checks that the image is unchanged.
Listed list(const Bytes& file, const std::string& name = "BIOS.BIN") {
    WorkFolder folder;
    ListingRig rig(file, name);
    Listed l;
    l.result = rig.list();
    l.out = rig.out;
    l.err = rig.err;
    EXPECT_EQ(rig.image->file, file) << "the listing changed the image";
    l.files_left = folder.files();
    return l;
}

// A stored component of exactly `stored` bytes.
Bytes member_of_size(const std::string& name, uint32_t stored, uint16_t id, uint16_t load_offset = 0) {
    return stored_member(name, text_bytes(stored - name.size() - 28), id, load_offset);
}

// The valid update with its words summing to zero but the given field (by
// byte offset) set to zero.
Bytes update_with_zero_field(uint32_t revision, uint32_t signature, size_t field) {
    Bytes u = microcode_update(revision, signature, 0x01);
    uint32_t old = le32(u.data() + field);
    put_le32(u.data() + field, 0);
    put_le32(u.data() + 16, le32(u.data() + 16) + old);
    return u;
}

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::string head(const char* name_in_12_columns) {
    return std::string("\n              ******** ") + name_in_12_columns + " BIOS component ********\n\n" +
           " No. Item-Name         Original-Size   Compressed-Size Original-File-Name \n" +
           std::string(80, '=') + "\n";  // the 80th column ends the row
}

const std::string MICRO_HEAD =
    "\n                      ** Micro Code Information **\n"
    "Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID\n"
    "------------------+--------------------+--------------------+-------------------\n";

}  // namespace

TEST(Listing, WithoutDecompressionSignature) {
    // No title, no head, no system BIOS row; the rows start at 1 and the totals
    // count them only. Also the stored-size and label forms.
    ImageLayout l;
    l.size = 0x20000;
    l.signature = false;
    l.chain = {member_of_size("PCI.ROM", 0x2A13, 0x4086), member_of_size("ISA.ROM", 0x40B, 0x40A7),
               member_of_size("OTHER.BIN", 0x125, 0x9000, 0x10)};
    Listed r = list(build_image(l));
    EXPECT_EQ(r.out,
              "  1. PCI ROM[A]        029F0h(10.48K)  02A13h(10.52K)  PCI.ROM\n"
              "  2. ISA ROM[4]        003E8h(0.98K)   0040Bh(1.01K)   ISA.ROM\n"
              "  3. Other(9000:0010)  00100h(0.25K)   00125h(0.29K)   OTHER.BIN\n"
              "\n"
              "  Total compress code space  = 18000h(96.00K)\n"
              "  Total compressed code size = 02F43h(11.82K)\n"
              // 0x18000 - 0x2F43 = 0x150BD, of which the low 16 bits are shown.
              "  Remain compress code space = 050BDh(84.18K)\n" +
                  MICRO_HEAD);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.result.outcome, Outcome::done);
}

TEST(Listing, WalkStartPast0In128K) {
    // A 74,564-byte system BIOS: share 0x12345, the chain begins at window
    // offset 0x2345. Its 30-character name is shown whole (and wraps at column 80).
    ImageLayout l;
    l.size = 0x20000;
    l.system_bios = member_of_size("SYSTEM-BIOS-FOR-DEMO-BOARD.BIN", 74564, 0x5000);
    l.chain = {member_of_size("VGA.ROM", 0x6000, 0x4080), member_of_size("LOGO.BMP", 0x1234, 0x4000)};
    Listed r = list(build_image(l), "LONGER-THAN-12.ROM");
    EXPECT_EQ(r.out,
              head("LONGER-THAN-12.ROM") +
                  "  0. System BIOS       1230Ah(72.76K)  12345h(72.82K)  SYSTEM-BIOS-FOR-DEMO-BOAR\nD.BIN\n"
                  "  1. VGA ROM[1]        05FDDh(23.97K)  06000h(24.00K)  VGA.ROM\n"
                  "  2. LOGO BitMap       01210h(4.52K)   01234h(4.55K)   LOGO.BMP\n"
                  "\n"
                  "  Total compress code space  = 1B000h(108.00K)\n"
                  "  Total compressed code size = 19579h(101.37K)\n"
                  "  Remain compress code space = 01A87h(6.63K)\n" +
                  MICRO_HEAD);
}

TEST(Listing, TwoHalvesWithKeyboardBlockAndMicrocodeCrossing) {
    // 256 KB: keyboard block, three ROMs, then a stored micro code component at
    // 0xF000 whose data runs on into the second half, and one more component there.
    // Three updates in the component and two in the boot block: four to a line,
    // the column carrying over from one source to the next.
    Bytes updates = concat({microcode_update(0x11, 0x0651, 0x01), microcode_update(0x22, 0x0652, 0x02),
                            microcode_update(0x33, 0x0653, 0x04)});
    ImageLayout l;
    l.size = 0x40000;
    l.system_bios = member_of_size("SYSTEM.BIN", 0x8000, 0x5000);
    l.kbc = kbc_block(0x10, 0x20);
    l.chain = {member_of_size("VGA.ROM", 0x6023, 0x4080), member_of_size("PCI.ROM", 0x4023, 0x4086),
               member_of_size("LOGO.BMP", 0x2FA2, 0x4000), stored_member("CPUCODE.BIN", updates, 0x4001),
               member_of_size("OEM0.BIN", 0x224, 0x4012)};
    l.boot_microcode = {microcode_update(0x44, 0x0683, 0x08), microcode_update(0x55, 0x06A0, 0x10)};
    Listed r = list(build_image(l));
    EXPECT_EQ(r.out,
              head("    BIOS.BIN") +
                  "  0. System BIOS       07FDAh(31.96K)  10000h(64.00K)  SYSTEM.BIN\n"
                  "  1. Keyboard ROM      02018h(8.02K)   02018h(8.02K)\n"
                  "  2. VGA ROM[1]        06000h(24.00K)  06023h(24.03K)  VGA.ROM\n"
                  "  3. PCI ROM[A]        04000h(16.00K)  04023h(16.03K)  PCI.ROM\n"
                  "  4. LOGO BitMap       02F7Eh(11.87K)  02FA2h(11.91K)  LOGO.BMP\n"
                  "  5. CPU micro code    01800h(6.00K)   01827h(6.04K)   CPUCODE.BIN\n"
                  "  6. OEM0 ROM          00200h(0.50K)   00224h(0.54K)   OEM0.BIN\n"
                  "\n"
                  "  Total compress code space  = 30000h(192.00K)\n"
                  "  Total compressed code size = 20A4Bh(130.57K)\n"
                  "  Remain compress code space = 0F5B5h(61.43K)\n" +
                  MICRO_HEAD +
                  "SLOT1  11   0651  |  MOBILE 22   0652  |  SLOT2  33   0653  |  MOBILE 44   0683\n"
                  "PPGA   55   06A0  |  ");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.files_left, std::vector<std::string>{});  // FILE_BUF.BIN and CPU_FILE.STV are gone
}

TEST(Listing, OldFormatAndUnrecognisedElement) {
    // Old identifiers have their own names; an unrecognised header gets its row
    // and ends the table. A system BIOS below 64 KB counts as 64 KB.
    Bytes odd = member_of_size("ODD.BIN", 0x100, 0x4000);
    std::memcpy(odd.data() + HDR_METHOD, "-lh6-", 5);
    ImageLayout l;
    l.size = 0x20000;
    l.old_format = true;
    l.system_bios = member_of_size("OLD.BIN", 0x8000, 0x5000);
    l.chain = {member_of_size("VGA.ROM", 0x1000, 0x7000), member_of_size("NCR.ROM", 0x800, 0x0800),
               member_of_size("AHA.ROM", 0x400, 0x1000), odd, member_of_size("NEVER.BIN", 0x100, 0x4001)};
    Listed r = list(build_image(l), "OLD.ROM");
    EXPECT_EQ(r.out,
              head("     OLD.ROM") +
                  "  0. System BIOS       07FDDh(31.97K)  10000h(64.00K)  OLD.BIN\n"
                  "  1. VGA ROM           00FDDh(3.97K)   01000h(4.00K)   VGA.ROM\n"
                  "  2. NCR ROM           007DDh(1.97K)   00800h(2.00K)   NCR.ROM\n"
                  "  3. AHA/BusLogic ROM  003DDh(0.97K)   00400h(1.00K)   AHA.ROM\n"
                  "  4. LOGO BitMap       000DDh(0.22K)   00100h(0.25K)   ODD.BIN\n"
                  "\n"
                  "  Total compress code space  = 1B000h(108.00K)\n"
                  "  Total compressed code size = 11D00h(71.25K)\n"
                  "  Remain compress code space = 09300h(36.75K)\n" +
                  MICRO_HEAD);
}

TEST(Listing, MicrocodeFromBothSources) {
    // A packed micro code component: invalid entries are skipped and the short
    // tail is not an entry. The 128 KB boot block's entries stand 4096 bytes
    // apart, at T - 0x800 and T + 0x800.
    Bytes updates = concat({microcode_update(0x01, 0x0631, 0x04), update_with_zero_field(0x02, 0x0632, 8),
                            microcode_update(0x03, 0x0633, 0x10), microcode_update(0x04, 0x0634, 0x01),
                            microcode_update(0x05, 0x0635, 0x08), Bytes(1000, 0x11)});
    updates[4 * 2048 - 1] ^= 0x01;  // the fourth no longer sums to zero
    Bytes packed = packed_member("CPUCODE.BIN", updates, 0x4001);
    ASSERT_EQ(std::string(packed.begin() + 2, packed.begin() + 7), "-lh5-");
    ImageLayout l;
    l.size = 0x20000;
    l.system_bios = member_of_size("SYS.BIN", 0x8000, 0x5000);
    l.chain = {packed};
    l.boot_microcode = {microcode_update(0x06, 0x0686, 0x01), microcode_update(0x07, 0x0687, 0x02)};
    Listed r = list(build_image(l));

    char row[128];
    std::snprintf(row, sizeof row, "  1. CPU micro code    02BE8h(10.98K)  %05Xh(%.2fK)  CPUCODE.BIN\n",
                  static_cast<unsigned>(packed.size()), packed.size() / 1024.0);
    std::string report = r.out.substr(r.out.find("\n  Total"));
    EXPECT_EQ(r.out.substr(0, r.out.find("\n  Total")),
              head("    BIOS.BIN") + "  0. System BIOS       07FDDh(31.97K)  10000h(64.00K)  SYS.BIN\n" + row);
    EXPECT_EQ(report.substr(report.find("\n                      ** Micro")),
              MICRO_HEAD + "SLOT2  01   0631  |  PPGA   03   0633  |  MOBILE 05   0635  |  SLOT1  06   0686\n"
                           "MOBILE 07   0687  |  ");
    EXPECT_EQ(r.files_left, std::vector<std::string>{});
}

TEST(Listing, EmptyChain) {
    ImageLayout l;
    l.size = 0x20000;
    l.system_bios = member_of_size("SYS.BIN", 0x10000, 0x5000);
    Listed r = list(build_image(l));
    EXPECT_EQ(r.out, head("    BIOS.BIN") +
                         "  0. System BIOS       0FFDDh(63.97K)  10001h(64.00K)  SYS.BIN\n"
                         "\n"
                         "  Total compress code space  = 1B000h(108.00K)\n"
                         "  Total compressed code size = 10001h(64.00K)\n"
                         "  Remain compress code space = 0AFFFh(44.00K)\n" +
                         MICRO_HEAD);
}

TEST(Listing, SystemBiosNameIsReadWhole) {
    // A name_length of 240 reaches past the longest header (257 bytes): the
    // row still shows every name byte, up to the first zero (the console
    // breaks it at the 80th column).
    ImageLayout l;
    l.size = 0x20000;
    l.system_bios = member_of_size("SYS.BIN", 0x8000, 0x5000);
    Bytes file = build_image(l);
    file[HDR_NAME_LENGTH] = 240;
    std::fill_n(file.begin() + HDR_NAME, 240, 'N');
    auto row = [](const std::string& out) {
        size_t at = out.find("  0. ");
        std::string text = out.substr(at, out.find("\n  Total") - at);
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        return text;
    };
    const std::string lead = "  0. System BIOS       07FDDh(31.97K)  10000h(64.00K)  ";
    EXPECT_EQ(row(list(file).out), lead + std::string(240, 'N'));
    file[HDR_NAME + 100] = 0;
    EXPECT_EQ(row(list(file).out), lead + std::string(100, 'N'));
}

TEST(Listing, ElementPastTheWindow) {
    // A system BIOS extent of 0x20004 puts the walk start at 0x10005, past the
    // window: that element is unrecognised, its row shows zeros and no name,
    // and the table ends.
    ImageLayout l;
    l.size = 0x20000;
    l.system_bios = stored_member("SYS.BIN", {}, 0x5000);
    Bytes file = build_image(l);
    put_le32(file.data() + HDR_PACKED_SIZE, 0x20004 - static_cast<uint32_t>(l.system_bios.size()));
    Listed r = list(file);
    std::string row = r.out.substr(r.out.find("  1. "));
    EXPECT_EQ(row.substr(0, row.find('\n')), "  1. Other(0000:0000)  00000h(0.00K)   00003h(0.00K)   ");
    EXPECT_EQ(row.find("  2. "), std::string::npos);
}

TEST(Listing, SizesTakenAsSigned) {
    // An original size of 0xFFFFFC00 is -1024 to the signed division: a quotient
    // of 0, a remainder printed as the 32-bit FFFFFC00, and -1.00K. The text
    // reaches column 41, so the stored size at column 40 overwrites its end.
    Bytes m = member_of_size("BIG.ROM", 0x2A13, 0x4086);
    put_le32(m.data() + HDR_ORIGINAL_SIZE, 0xFFFFFC00);
    ImageLayout l;
    l.size = 0x20000;
    l.signature = false;
    l.chain = {m};
    Listed r = list(build_image(l));
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "  1. PCI ROM[A]        0FFFFFC00h(-1.0002A13h(10.52K)  BIG.ROM");
}

TEST(Listing, ThroughTheTool) {
    // The whole process prints the banner and then the same listing, leaves the
    // image as it was and no work file behind.
    ImageLayout l;
    l.size = 0x40000;
    l.system_bios = member_of_size("SYSTEM.BIN", 0x9000, 0x5000);
    l.kbc = kbc_block(0x20, 0x04);
    l.chain = {member_of_size("VGA.ROM", 0xC000, 0x4080),
               packed_member("CPU.BIN", concat({microcode_update(1, 0x0651, 0x01), Bytes(0x2000, 0)}), 0x4001),
               member_of_size("PCI.ROM", 0x5000, 0x4087)};
    l.boot_microcode = {microcode_update(2, 0x0652, 0x02)};
    Bytes file = build_image(l);
    ScratchDir dir;
    write_file_bytes(dir.file("img.bin"), file);
    ToolRun r = run_tool_process(TARVEN_BINARY, dir.path, {"img.bin", "/d"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Tarven V1.32\n" + list(file, "img.bin").out);
    EXPECT_NE(r.out.find("SLOT1  01   0651  |  MOBILE 02   0652  |  "), std::string::npos);
    EXPECT_EQ(read_file_bytes(dir.file("img.bin")), file);
    EXPECT_EQ(fs::directory_iterator(dir.path)->path().filename(), "img.bin");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}
