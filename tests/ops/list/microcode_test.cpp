// Micro code updates: which entries print and how, the columns, the boot
// block's table and its bounds, and take-outs that fail part way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "builder.h"
#include "image/option_table.h"
#include "listing_rig.h"
#include "lzh/member.h"
#include "ops/list/listing.h"
#include "ops/list/microcode.h"
#include "run_tool.h"
#include "work_folder.h"

namespace fs = std::filesystem;

namespace {


std::string printed(const std::vector<Bytes>& entries) {
    std::string out, err;
    Console con = console_capture(&out, &err);
    int mark = 19;
    for (const Bytes& e : entries) microcode_print_entry(con, e.data(), mark);
    console_flush(con);
    return out;
}

Bytes with_zero_field(Bytes u, size_t field) {
    uint32_t old = le32(u.data() + field);
    put_le32(u.data() + field, 0);
    put_le32(u.data() + 16, le32(u.data() + 16) + old);  // the sum stays zero
    return u;
}

bool is_packed(const Bytes& member) { return std::string(member.begin() + 2, member.begin() + 7) == "-lh5-"; }

// The micro code section alone (no take-out), or the whole listing, of an image.
struct Shown {
    std::string out, err;
};

Shown section_of(const Bytes& file) {
    ListingRig rig(file);
    microcode_section(rig.run, MicrocodeTakeout{});
    console_flush(rig.con);
    return {rig.out, rig.err};
}

// `prepare` runs in the work folder before the listing.
template <typename Prepare>
Shown listing_of(const Bytes& file, Prepare prepare) {
    WorkFolder folder;
    prepare();
    ListingRig rig(file);
    EXPECT_EQ(rig.list().outcome, Outcome::done);
    EXPECT_EQ(rig.image->file, file);
    return {rig.out, rig.err};
}

// The entries part of the section: what follows its rule.
std::string entries_of(const std::string& out) {
    const std::string rule = "-------------------\n";
    size_t at = out.rfind(rule);
    return at == std::string::npos ? "<no section>" : out.substr(at + rule.size());
}

}  // namespace

TEST(Microcode, WhichEntriesPrint) {
    Bytes good = microcode_update(0x2A, 0x10651, 0x01);
    Bytes bad_sum = good;
    bad_sum[2000] ^= 0x40;
    EXPECT_EQ(printed({good}), "SLOT1  2A   0651  |  ");  // low byte of the revision, low 16 bits of the signature
    EXPECT_EQ(printed({bad_sum}), "");
    for (size_t field : {0, 4, 8, 12, 20}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(printed({with_zero_field(good, field)}), "");
    }
    // A zero checksum field, its value moved into the date so that the words still sum to zero.
    Bytes zero_checksum = good;
    put_le32(zero_checksum.data() + 8, le32(zero_checksum.data() + 8) + le32(zero_checksum.data() + 16));
    put_le32(zero_checksum.data() + 16, 0);
    EXPECT_EQ(printed({zero_checksum}), "");

    const std::pair<uint8_t, const char*> platforms[] = {{0x01, "SLOT1 "}, {0x02, "MOBILE"}, {0x04, "SLOT2 "},
                                                         {0x08, "MOBILE"}, {0x10, "PPGA  "}, {0x00, "SLOT1 "},
                                                         {0x0A, "SLOT1 "}, {0xFF, "SLOT1 "}};
    for (const auto& [flags, name] : platforms)
        EXPECT_EQ(printed({microcode_update(0x100 + flags, 0x0633, flags)}).substr(0, 6), name) << int(flags);
}

TEST(Microcode, FourToALine) {
    std::vector<Bytes> entries;
    for (uint32_t k = 1; k <= 9; ++k) entries.push_back(microcode_update(k, 0x0680 + k, 0x01));
    entries.insert(entries.begin() + 2, microcode_update(0, 0, 0));  // skipped: no separator moves
    std::string out = printed(entries);
    EXPECT_EQ(out,
              "SLOT1  01   0681  |  SLOT1  02   0682  |  SLOT1  03   0683  |  SLOT1  04   0684\n"
              "SLOT1  05   0685  |  SLOT1  06   0686  |  SLOT1  07   0687  |  SLOT1  08   0688\n"
              "SLOT1  09   0689  |  ");
    std::string first_line = out.substr(0, out.find('\n'));
    EXPECT_EQ(first_line.size(), 79u);
    for (size_t column : {19, 40, 61}) EXPECT_EQ(first_line[column - 1], '|') << column;
}

TEST(Microcode, BootBlockTable) {
    struct Case {
        const char* what;
        uint32_t size;
        uint16_t table;
        size_t updates;
        size_t printed;
    };
    const Case cases[] = {
        {"128 KB: 4096 bytes apart", 0x20000, 0, 3, 3},
        {"256 KB: 2048 bytes apart", 0x40000, 0, 3, 3},
        {"nothing at the table", 0x20000, 0, 0, 0},
        // T = 0xFFFF: entries at 0xEFFF and 0xF7FF fill the 64 KB; the next would lie past it.
        {"256 KB, last entry at the end of the block", 0x40000, 0xFFFF, 2, 2},
        // 128 KB at T = 0xF800: one entry at 0xF000, the next would start at 0x10000.
        {"128 KB, next entry past the block", 0x20000, 0xF800, 1, 1},
        // T - 0x800 would lie before the block (a read there is out of bounds).
        {"table offset below the first entry's distance", 0x20000, 0x07FF, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageLayout l;
        l.size = c.size;
        l.microcode_table = c.table;
        for (size_t k = 0; k < c.updates; ++k) l.boot_microcode.push_back(microcode_update(0x10 + k, 0x0670 + k, 0x10));
        std::string entries = entries_of(section_of(build_image(l)).out);
        size_t count = 0;
        for (size_t at = entries.find("PPGA"); at != std::string::npos; at = entries.find("PPGA", at + 1)) ++count;
        EXPECT_EQ(count, c.printed) << entries;
    }

    // An update whose word at offset 4 is 0xFFFF ends the table, valid as it is.
    ImageLayout ended;
    ended.size = 0x40000;
    ended.boot_microcode = {microcode_update(0x1234FFFF, 0x0671, 0x10), microcode_update(0x12, 0x0672, 0x10)};
    EXPECT_EQ(entries_of(section_of(build_image(ended)).out), "");

    // Without a record in the last 64 KB there is no table at all.
    ImageLayout none;
    none.size = 0x20000;
    none.record = false;
    none.boot_microcode = {microcode_update(1, 2, 3)};
    EXPECT_EQ(entries_of(section_of(build_image(none)).out), "");

    // The record counts while its table field lies in the 64 KB: at 0xFFF0 it
    // is found, one byte further on it is not. The 192 KB image goes on past
    // the block, where such a field would end.
    for (uint32_t at : {0xFFF0u, 0xFFF1u}) {
        ImageLayout late;
        late.size = 0x30000;
        late.record = false;
        late.microcode_table = 0x1800;
        late.boot_microcode = {microcode_update(0x12, 0x0672, 0x10)};
        Bytes image = build_image(late);
        std::memcpy(image.data() + 0x10000 + at, "*BBSS*", 6);
        put_le16(image.data() + 0x10000 + at + 14, 0x1800);
        EXPECT_EQ(entries_of(section_of(image).out), at == 0xFFF0 ? "PPGA   12   0672  |  " : "") << std::hex << at;
    }
}

TEST(Microcode, FailedTakeOutsShowNothingFromTheComponent) {
    // A packed micro code component and one boot-block update.
    Bytes updates;
    for (uint32_t k = 1; k <= 2; ++k) {
        Bytes u = compressible_microcode_update(k, 0x0650 + k, 0x04);
        updates.insert(updates.end(), u.begin(), u.end());
    }
    Bytes packed = packed_member("CPUCODE.BIN", updates, 0x4001);
    ASSERT_TRUE(is_packed(packed));
    ImageLayout l;
    l.size = 0x20000;
    l.system_bios = stored_member("SYS.BIN", Bytes(0x100, 0x90), 0x5000);
    l.chain = {packed};
    l.boot_microcode = {microcode_update(9, 0x0699, 0x01)};
    Bytes file = build_image(l);
    const size_t chain_at = 0x10000;  // the chain's first header, window offset 0

    Shown ok = listing_of(file, [] {});
    EXPECT_EQ(entries_of(ok.out), "SLOT2  01   0651  |  SLOT2  02   0652  |  SLOT1  09   0699  |  ");
    EXPECT_EQ(ok.err, "");

    // The take-out unpacks in memory: folders holding the old work file names
    // in the current folder neither stop it nor are touched.
    {
        WorkFolder folder;
        for (const char* name : {COMPONENT_BUFFER_FILE, "original.tmp", MICROCODE_FILE}) {
            fs::create_directory(name);
            std::ofstream(fs::path(name) / "keep") << "x";
        }
        ListingRig rig(file);
        EXPECT_EQ(rig.list().outcome, Outcome::done);
        EXPECT_EQ(rig.out, ok.out);
        for (const char* name : {COMPONENT_BUFFER_FILE, "original.tmp", MICROCODE_FILE})
            EXPECT_TRUE(fs::exists(fs::path(name) / "keep")) << name;
    }

    // A header size of 0 begins no member: the unpacker's message, the row,
    // and nothing from the component.
    Bytes no_member = file;
    no_member[chain_at + HDR_SIZE] = 0;
    Shown none = listing_of(no_member, [] {});
    EXPECT_EQ(entries_of(none.out), "SLOT1  09   0699  |  ");
    EXPECT_NE(none.out.find("  1. CPU micro code"), std::string::npos);
    EXPECT_EQ(none.err, "FILE_BUF.BIN holds no LZH member\n");

    // A stored component whose size field reaches past the window: its row is
    // shown, but nothing is taken out.
    Bytes stored = build_image([&] {
        ImageLayout s = l;
        s.chain = {stored_member("CPUCODE.BIN", updates, 0x4001)};
        return s;
    }());
    Shown whole = listing_of(stored, [] {});
    EXPECT_EQ(entries_of(whole.out), "SLOT2  01   0651  |  SLOT2  02   0652  |  SLOT1  09   0699  |  ");
    // One that runs on past the area's end (0xB000) but not past the window
    // is taken out as the window holds it.
    put_le32(stored.data() + chain_at + HDR_PACKED_SIZE, 0xC000);
    EXPECT_EQ(entries_of(listing_of(stored, [] {}).out), entries_of(whole.out));
    put_le32(stored.data() + chain_at + HDR_PACKED_SIZE, 0x10000);
    Shown past = listing_of(stored, [] {});
    EXPECT_EQ(entries_of(past.out), "SLOT1  09   0699  |  ");
}

// A fatal codec error in the take-out belongs to the component: the listing
// goes on to its space report and section, whose one line names the
// component, and the run's status is the listing's.
TEST(Microcode, DamagedComponentIsNamedAndTheListingCompletes) {
    Bytes member = packed_member("CPUCODE.BIN", compressible_microcode_update(1, 0x0651, 0x04), 0x4001);
    ASSERT_TRUE(is_packed(member));
    Bytes bad_table = member;
    // Spoil the stream right after the header: the code-length table can't be built.
    size_t data = member[HDR_SIZE] + 2u;
    for (size_t k = data; k < data + 8; ++k) bad_table[k] = 0xFF;
    Bytes huge = member;
    put_le32(huge.data() + HDR_ORIGINAL_SIZE, 0xFFFFFFFF);  // claims 4 GiB
    huge[HDR_SUM] = header_checksum(huge.data() + HDR_METHOD, huge[HDR_SIZE]);

    const Bytes vga = stored_member("VGA.ROM", option_rom(0x1234, 0x5678, 2048, 3), 0x4080);
    struct Case {
        Bytes member;
        const char* reason;
    } cases[] = {{bad_table, "bad table"}, {huge, "member too large to unpack"}};
    for (const Case& c : cases) {
        ImageLayout l;
        l.size = 0x20000;
        l.system_bios = stored_member("SYS.BIN", Bytes(0x100, 0x90), 0x5000);
        l.chain = {vga, c.member, vga};
        l.boot_microcode = {microcode_update(9, 0x0699, 0x01)};
        ScratchDir dir;
        write_file_bytes(dir.file("img.bin"), build_image(l));
        ToolRun r = run_tool_process(TARVEN_BINARY, dir.path, {"img.bin", "/d"});
        EXPECT_EQ(r.status, 0) << c.reason;
        EXPECT_NE(r.out.find("  3. VGA ROM[1]"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Remain compress code space"), std::string::npos) << r.out;
        const std::string line = "micro code component at 0x" + [&] {
            char at[16];
            std::snprintf(at, sizeof at, "%X", 0x10000u + static_cast<unsigned>(vga.size()));
            return std::string(at);
        }() + " could not be read: " + c.reason + "\n";
        EXPECT_EQ(entries_of(r.out), "SLOT1  09   0699  |  \n" + line) << c.reason;
    }
}
