// The add path through the built tool, on built images of both sizes and with
// the option ROMs of Debian's seabios and ipxe-qemu: slots, replacement, the
// split across the halves, the no-room Over, "/KBC", "/err". After every run
// an independent walk checks the chain, the checksum and the added bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <unistd.h>
#include <optional>

#include "add_bench.h"
#include "platform/files.h"

namespace {

// Runs the built tool as a separate process on images built in a scratch folder, then judges it
// from its output, its exit status and the image bytes left on disk. A test first writes an image
// from a layout, puts the add-in files beside it, starts the tool, and reads the image back
// through check_chain. The layout and the bytes of the files placed by put stay in the fixture, so
// the later checks compare against what went in. A file must be placed before it can be checked as
// added.
const std::string TOOL = TARVEN_BINARY;
const std::string IMAGE = "2a4ib000.bin";
const std::string SEABIOS = "/usr/share/seabios/";
const std::string IPXE = "/usr/lib/ipxe/qemu/";

// The members belong together: the checks read the image from dir, but take its structure from
// layout and the expected contents from files. A test may call make again in a loop; that replaces
// the image and the layout and leaves the other files in the folder.
class AddEndToEnd : public ::testing::Test {
protected:
    void make(const ImageLayout& l) {
        layout = l;
        write_file_bytes(dir.file(IMAGE), build_image(layout));
    }
    // Copies a Debian file into the folder; false when it is not installed.
    bool take(const std::string& from, const std::string& name) {
        if (!file_exists(from)) return false;
        // Goes through put rather than a plain copy, so that expect_added can later compare
        // against these same bytes.
        put(name, read_file_bytes(from));
        return true;
    }
    void put(const std::string& name, const Bytes& bytes) {
        write_file_bytes(dir.file(name), bytes);
        files[name] = bytes;
    }
    ToolRun tool(std::vector<std::string> args) {
        // The image name goes in front of the options; args is a copy, so the caller's list stays
        // as it was.
        args.insert(args.begin(), IMAGE);
        return run_tool_process(TOOL, dir.path, args);
    }
    ToolRun tool_err(const std::vector<std::string>& args) {
        // Here no argument names the image: "/err" leads the list, and the image's name without
        // its extension is handed over as _last=2a4ib000.
        std::vector<std::string> a = {"/err"};
        a.insert(a.end(), args.begin(), args.end());
        return run_tool_process(TOOL, dir.path, a, "", {"_last=2a4ib000"});
    }
    Bytes image() const { return read_file_bytes(dir.file(IMAGE)); }
    ChainCheck chain() const { return check_chain(image(), layout); }

    // The independent walk: gapless to an end marker, erased behind it, every
    // header sum right, the checksum bytes fixed.
    void expect_sound() const {
        // One read serves both the chain walk and the checksum, so the two judge the same bytes.
        Bytes now = image();
        ChainCheck c = check_chain(now, layout);
        EXPECT_TRUE(c.ended);
        EXPECT_TRUE(c.erased_after_end);
        for (const ChainEntry& e : c.entries) EXPECT_TRUE(e.header_sum_ok) << e.name;
        // A layout may have no checksum offset; the sum is then not looked at and the chain checks
        // alone decide.
        if (auto a = image_checksum_offset(layout)) {
            EXPECT_TRUE(checksum_matches(now, *a));
        }
    }
    // Hands back a copy, because the walk's result is gone once the loop is left. If a name occurs
    // twice, the first entry in chain order is returned.
    std::optional<ChainEntry> entry(const std::string& name) const {
        for (const ChainEntry& e : chain().entries)
            if (e.name == name) return e;
        return std::nullopt;
    }
    // The component named `name` is in the chain with `id` and unpacks to the file's bytes.
    void expect_added(const std::string& name, uint16_t id) const {
        std::optional<ChainEntry> e = entry(name);
        // A fatal assertion leaves this helper but not the test that called it. It has to stand
        // before the checks below, which dereference e.
        ASSERT_TRUE(e) << name << " is not in the chain";
        EXPECT_EQ(e->component_id, id) << name;
        // files.at throws for a name that was never placed, so a mistyped name in a test can't
        // pass unnoticed. For a file the tool itself rewrites, the test must update files first.
        EXPECT_EQ(unpack_member_bytes(e->stored), files.at(name)) << name;
    }
    std::vector<uint16_t> ids() const {
        std::vector<uint16_t> v;
        for (const ChainEntry& e : chain().entries) v.push_back(e.kbc ? 0xFFFF : e.component_id);
        return v;
    }
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    ScratchDir dir;
    ImageLayout layout;
    std::map<std::string, Bytes> files;
};

// Small fake option ROMs filling the slots from `first` on.
std::vector<Bytes> slot_roms(uint16_t first, int n) {
    // With first 0x4080 and n 6 the ids run from 0x4080 to 0x4085. The PCI ids and the seed also
    // move with i, so no ROM is the duplicate of another.
    std::vector<Bytes> chain;
    for (int i = 0; i < n; ++i)
        chain.push_back(stored_member("S" + std::to_string(i), option_rom(0x1100 + i, 0x2200 + i, 1024, 40 + i), first + i));
    return chain;
}

TEST_F(AddEndToEnd, TwoVgaRomsTakeSlotsOneAndTwoAndTheSameRomReplacesItsOwnSlot) {
    // The first layout already holds one component and the second none, so the slot numbers are
    // shown not to depend on what else is in the chain.
    for (ImageLayout l : {two_half_layout({sized_member("CPU.BIN", 0x3000, 0x4001)}), one_half_layout()}) {
        SCOPED_TRACE(l.size == 0x40000 ? "256 KB" : "128 KB");
        make(l);
        if (!take(SEABIOS + "vgabios-stdvga.bin", "STDVGA.BIN") || !take(SEABIOS + "vgabios-cirrus.bin", "CIRRUS.BIN"))
            GTEST_SKIP() << "seabios is not installed";
        // Both ROMs go in by one run: the second option must see the slot the first has just
        // taken, and so gets 0x4081.
        ToolRun r = tool({"/vga", "STDVGA.BIN", "/vga", "CIRRUS.BIN"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        expect_added("STDVGA.BIN", 0x4080);
        expect_added("CIRRUS.BIN", 0x4081);
        expect_sound();

        // The same file again must find its own slot 0x4080 instead of taking the free 0x4082.
        r = tool({"/vga", "STDVGA.BIN"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        expect_added("STDVGA.BIN", 0x4080);
        expect_added("CIRRUS.BIN", 0x4081);
        EXPECT_EQ(count(r.out, "Adding"), 1u);
        // The count stays at the layout's own components plus two: 1 + 2 = 3 for the 256 KB image,
        // 0 + 2 = 2 for the 128 KB one.
        EXPECT_EQ(ids().size(), l.chain.size() + 2) << "the ROM was added a second time";
        // Replacing takes the old component out and appends the new one, so the slot number stays
        // but the place in the chain moves to the end.
        EXPECT_EQ(chain().entries.back().name, "STDVGA.BIN");
        expect_sound();
    }
}

TEST_F(AddEndToEnd, PciRomsTakeTheNextFreeLetterWhateverTheChainOrder) {
    // Slots 0x4086 and 0x4087 are taken, in either order. In the reversed chain the last entry is
    // 0x4086, and counting on from it would give 0x4087, which is in use; the free one is 0x4088.
    for (bool reversed : {false, true}) {
        std::vector<Bytes> two = slot_roms(0x4086, 2);
        if (reversed) std::swap(two[0], two[1]);
        make(two_half_layout(two));
        if (!take(IPXE + "pxe-e1000.rom", "E1000.ROM")) GTEST_SKIP() << "ipxe-qemu is not installed";
        if (!take(SEABIOS + "vgabios-virtio.bin", "VIRTIO.BIN")) GTEST_SKIP() << "seabios is not installed";
        ToolRun r = tool({"/pci", "E1000.ROM"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        expect_added("E1000.ROM", 0x4088);
        expect_sound();
        // Another device takes the letter after it; the same device again keeps its own.
        r = tool({"/pci", "VIRTIO.BIN", "/pci", "E1000.ROM"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        expect_added("VIRTIO.BIN", 0x4089);
        expect_added("E1000.ROM", 0x4088);
        // Two ROMs from the layout and two added ones; a fifth entry would mean that the repeated
        // E1000.ROM was not recognised.
        EXPECT_EQ(chain().entries.size(), 4u);
        EXPECT_EQ(chain().entries.back().name, "E1000.ROM");
        expect_sound();
    }
}

TEST_F(AddEndToEnd, SeventhVgaAndNinthIsaRomAreRefused) {
    struct Case {
        std::vector<Bytes> chain;
        std::vector<std::string> args;
        const char* warning;
    };
    // The first chain fills 0x4080 to 0x4085. The second fills 0x40A0 to 0x40A7, and its option
    // gives an address because the search then starts at 0x40A0 and all eight slots count; without
    // one it starts at 0x40A4.
    const Case cases[] = {
        {slot_roms(0x4080, 6), {"/vga", "ROM.BIN"}, "WARNING : VGA ROM Max 6 slots."},
        {slot_roms(0x40A0, 8), {"/isa", "ROM.BIN", "D000:0"}, "WARNING : ISA ROM Max 8 slots."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        make(two_half_layout(c.chain));
        if (!take(SEABIOS + "vgabios-isavga.bin", "ROM.BIN")) GTEST_SKIP() << "seabios is not installed";
        Bytes before = image();
        ToolRun r = tool(c.args);
        // A refusal still ends with status 0, as the run is made without "/err".
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(c.warning), std::string::npos) << r.out << r.err;
        // The whole file is compared, so a refusal that had already moved or erased something
        // would show.
        EXPECT_EQ(image(), before);
    }
}

TEST_F(AddEndToEnd, IsaAddressPatchesTheHeaderAndTheSameIsaRomGetsTheCaution) {
    make(two_half_layout({sized_member("CPU.BIN", 0x2000, 0x4001)}));
    if (!take(SEABIOS + "vgabios-isavga.bin", "ISAVGA.BIN")) GTEST_SKIP() << "seabios is not installed";
    ToolRun r = tool({"/isa", "ISAVGA.BIN", "C800:0"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The unpacked bytes still equal the file, so the address given goes into the member's header
    // and not into the ROM itself.
    expect_added("ISAVGA.BIN", 0x40A0);
    EXPECT_EQ(entry("ISAVGA.BIN")->load_offset, 0xC800);
    expect_sound();

    Bytes before = image();
    // Without an address the slot search would begin at 0x40A4, yet the ROM sits in 0x40A0. The
    // caution shows that the duplicate is found there too, and unlike a VGA or PCI ROM it is not
    // replaced.
    r = tool({"/isa", "ISAVGA.BIN"});
    EXPECT_NE(r.out.find("CAUTION : This [ISAVGA.BIN] ISA ROM Exist"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(image(), before);
}

TEST_F(AddEndToEnd, LogoReplacesTheOldLogo) {
    // The old logo stands between these two, so that taking it out leaves a gap which b must move
    // forward to close.
    Bytes a = sized_member("CPU.BIN", 0x2000, 0x4001, 1), b = sized_member("ACPI.BIN", 0x1800, 0x4003, 3);
    for (ImageLayout l : {two_half_layout({a, sized_member("OLD.BMP", 0x1000, 0x4000, 2), b}),
                          one_half_layout({a, sized_member("OLD.BMP", 0x1000, 0x4000, 2), b})}) {
        make(l);
        put("NEW.LGO", text_bytes(5000));
        ToolRun r = tool({"/logo", "NEW.LGO"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ChainCheck c = chain();
        // Fatal, because the lines below index the entries.
        ASSERT_EQ(c.entries.size(), 3u);
        EXPECT_EQ(c.entries[0].stored, a);
        // b has moved from the third place to the second with its stored bytes unchanged; the new
        // logo follows it.
        EXPECT_EQ(c.entries[1].stored, b);
        expect_added("NEW.LGO", 0x4000);
        expect_sound();
    }
}

TEST_F(AddEndToEnd, LzhMemberIsAddedUnchangedAndSplitAcrossTheHalves) {
    // The chain ends 100 bytes before the end of the first half; the member
    // takes 300 bytes: 100 there, 200 at the start of the second half.
    make(two_half_layout({sized_member("A", 0x8000, 0x4012, 1), sized_member("B", 0x8000 - 100, 0x4013, 2)}));
    Bytes member = packed_member_of_size("SPLIT.BIN", 300, 0x4014, 3);
    put("SPLIT.LZH", member);
    ToolRun r = tool({"/oem2", "SPLIT.LZH"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(count(r.out, "Combine SPLIT.LZH file to 2a4ib000.bin...\n"), 1u) << r.out << r.err;
    EXPECT_EQ(r.out.find("Adding"), std::string::npos) << r.out << r.err;
    ChainCheck c = chain();
    ASSERT_EQ(c.entries.size(), 3u);
    EXPECT_EQ(c.entries[2].file_offset, 0x10000u - 100);
    EXPECT_EQ(c.entries[2].stored, member);
    EXPECT_EQ(c.end_offset, 0x10000u + 200);
    expect_sound();
}

TEST_F(AddEndToEnd, WorkFileOfAnEarlierRunIsAddedUnchanged) {
    make(two_half_layout());
    put("DATA.BIN", text_bytes(4000));
    ASSERT_EQ(tool({"/oem0", "DATA.BIN"}).status, 0);
    // The first run leaves its packed component in bios.rom. It is read before the second run, so
    // that the comparison is with the first run's pack.
    Bytes work = read_file_bytes(dir.file("bios.rom"));
    ToolRun r = tool({"/oem0", "bios.rom"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(count(r.out, "Combine bios.rom file to 2a4ib000.bin...\n"), 1u) << r.out << r.err;
    EXPECT_EQ(r.out.find("Adding"), std::string::npos) << r.out << r.err;
    ChainCheck c = chain();
    // The second run uses the same option and so replaces the first component; the chain holds one
    // entry, not two.
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].stored, work);
    expect_sound();
}

TEST_F(AddEndToEnd, ExactlyFullAreaReportsOverZero) {
    make(one_half_layout({sized_member("A", 0x8000, 0x4012, 1)}));
    put("FULL.LZH", packed_member_of_size("FULL.BIN", 0x3000, 0x4013, 2));  // E + S' = area_end
    Bytes before = image();
    ToolRun r = tool({"/oem1", "FULL.LZH"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("2a4ib000.bin have not enough space for adding ROM. (Over 0000h bytes)\n\n"),
              std::string::npos) << r.out << r.err;
    EXPECT_EQ(image(), before);
}

TEST_F(AddEndToEnd, AcpiTableGetsTheWholeDsdtAppended) {
    make(two_half_layout());
    if (!take(SEABIOS + "acpi-dsdt.aml", DSDT_FILE)) GTEST_SKIP() << "seabios is not installed";
    Bytes table = text_bytes(40000);  // more than 32 KB: nothing is cut
    put(ACPI_TABLE_FILE, table);
    put("ACPITBL.EXE", text_bytes(10));  // no executable: the existing table is used
    ToolRun r = tool({"/acpitbl"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Bytes merged = table;
    merged.insert(merged.end(), files[DSDT_FILE].begin(), files[DSDT_FILE].end());
    files[ACPI_TABLE_FILE] = merged;
    // The table was the user's: merged in the run's own folder, and kept.
    EXPECT_EQ(read_file_bytes(dir.file(ACPI_TABLE_FILE)), table);
    expect_added(ACPI_TABLE_FILE, 0x4003);
    expect_sound();
}

TEST_F(AddEndToEnd, KeyboardControllerRomGoesInFrontOfEachLayout) {
    Bytes block = kbc_block(0x20, 0x10, 0x3C);  // 0x1028 bytes
    std::vector<Bytes> members = {sized_member("CPU.BIN", 0x3000, 0x4001, 1), sized_member("LOGO", 0x2000, 0x4000, 2)};
    struct Case {
        const char* what;
        ImageLayout layout;
        std::vector<std::string> args;
    };
    ImageLayout with_block = two_half_layout(members);
    // Built from other values than the new block, so that equal stored bytes below prove the old
    // one was replaced.
    with_block.kbc = kbc_block(0x10, 0x04, 0x77);
    const Case cases[] = {
        {"256 KB, default KBC.ROM", two_half_layout(members), {"/KBC"}},
        {"256 KB without the signature", unsigned_layout(members), {"/KBC", "MY.KBC"}},
        {"256 KB that holds a block already", with_block, {"/kbc", "MY.KBC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(c.layout);
        // The same block lies under the default name and under a name of its own, so one set of
        // checks fits the cases with and without an operand.
        put("KBC.ROM", block);
        put("MY.KBC", block);
        ToolRun r = tool(c.args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ChainCheck check = chain();
        // One block and two members. In the layout that had a block already, a fourth entry would
        // mean the old one was kept.
        ASSERT_EQ(check.entries.size(), 3u);
        EXPECT_TRUE(check.entries[0].kbc);
        EXPECT_EQ(check.entries[0].stored, block);
        // The members behind the block must come through with their stored bytes unchanged, though
        // the new block shifts them.
        EXPECT_EQ(check.entries[1].stored, members[0]);
        EXPECT_EQ(check.entries[2].stored, members[1]);
        expect_sound();
    }
    // A 128 KB image is 1 Mbit, which is the size the message names; it takes no block and must
    // stay as it was.
    make(one_half_layout(members));
    put("KBC.ROM", block);
    Bytes before = image();
    ToolRun r = tool({"/KBC"});
    EXPECT_NE(r.out.find("The BIN file is 1Mb ROM, not add KBC ROM\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(image(), before);
}

// Each failure the driver lists sets its option's bit under "/err": the
// summary names it and the status is 1; without "/err" the status is 0.
TEST_F(AddEndToEnd, ErrModeReportsEachListedFailure) {
    struct Case {
        const char* what;
        std::vector<Bytes> chain;
        std::vector<std::string> args;
        const char* summary;
    };
    // In the ISA case four ROMs are enough, as no address is given and the slots run from 0x40A4
    // to 0x40A7. In the no-room case the two members take 2 * 0xFF00 = 0x1FE00 bytes, so at most
    // 512 bytes are left before 0x20000 for 6000 random ones.
    const Case cases[] = {
        {"file can't be opened", {}, {"/vga", "MISSING.BIN"}, "!!! Combine VGA have some error."},
        {"not a BIOS ROM", {}, {"/pci", "TEXT.BIN"}, "!!! Combine PCI have some error."},
        {"VGA slots full", slot_roms(0x4080, 6), {"/vga", "ISA.ROM"}, "!!! Combine VGA have some error."},
        {"ISA slots full", slot_roms(0x40A4, 4), {"/isa", "ISA.ROM"}, "!!! Combine ISA have some error."},
        {"ISA ROM present", {}, {"/isa", "ISA.ROM", "/isa", "ISA.ROM"}, "!!! Combine ISA have some error."},
        {"no room", {sized_member("A", 0xFF00, 0x4012), sized_member("B", 0xFF00, 0x4013)}, {"/oem3", "RANDOM.BIN"},
         "!!! Combine OEM3 have some error."},
        {"default file missing", {}, {"/ncr"}, "!!! Combine NCR have some error."},
        {"option without a default", {}, {"/pci"}, "!!! Combine PCI have some error."},
        {"member the chain can't hold", {}, {"/hpc", "LEVEL2.LZH"}, "!!! Combine HPC have some error."},
    };
    Bytes level2 = sized_member("L2", 200, 0x4006);
    // This one byte is changed and the rest of the header stays as built, so the file no longer
    // fits the level it announces.
    level2[HDR_LEVEL] = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(two_half_layout(c.chain));
        put("TEXT.BIN", text_bytes(6000));
        put("RANDOM.BIN", random_bytes(6000, 5));
        put("ISA.ROM", option_rom(0, 0, 2048, 77));
        put("LEVEL2.LZH", level2);
        ToolRun with = tool_err(c.args);
        EXPECT_EQ(with.status, 1) << with.out;
        // One failing option gives one summary line; in the repeated "/isa" case the first of the
        // two succeeds and adds none.
        EXPECT_EQ(count(with.out, "!!! Combine "), 1u) << with.out;
        EXPECT_NE(with.out.find(std::string(c.summary) + "\n"), std::string::npos) << with.out;
        // The image is made anew, since the run before may have changed it: in the repeated "/isa"
        // case the first ROM is already in.
        make(two_half_layout(c.chain));
        ToolRun without = tool(c.args);
        EXPECT_EQ(without.status, 0) << without.out;
        EXPECT_EQ(without.out.find("!!! Combine "), std::string::npos);
    }
}

// Pictures of the common formats are no logos: each logo or EPA option
// refuses them with the conversion hint, for as many colours as its logo
// holds (black and white reserved by the image's flag, and for the planar
// EPA logo grey and blue too), and fails alone; the run goes on.
TEST_F(AddEndToEnd, PicturesGivenAsLogosAreRefusedWithAHint) {
    struct Case {
        const char* option;
        const char* name;
        Bytes head;
        const char* format;
        const char* bitmap;
        const char* logo;
        const char* colours;
    };
    const Case cases[] = {
        {"/logo", "l.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "PNG", "l.bmp", "logo", "14"},
        {"/epa1", "photo.jpeg", {0xFF, 0xD8, 0xFF, 0xE0}, "JPEG", "photo.bmp", "EPA logo", "12"},
        {"/logo1", "my anim", {'G', 'I', 'F', '8', '9', 'a'}, "GIF", "'BMP3:my anim.bmp'", "logo", "14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        make(two_half_layout({}));
        Bytes picture = c.head;
        picture.resize(600, 0x11);
        put(c.name, picture);
        put("OEM.BIN", random_bytes(3000, 9));
        ToolRun r = tool_err({c.option, c.name, "/oem1", "OEM.BIN"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        std::string unwrapped = r.out;  // the console wraps at column 80
        unwrapped.erase(std::remove(unwrapped.begin(), unwrapped.end(), '\n'), unwrapped.end());
        std::string typed = std::string(c.name).find(' ') == std::string::npos ? c.name : "'" + std::string(c.name) + "'";
        std::string bitmap = c.bitmap[0] == '\'' ? c.bitmap : "BMP3:" + std::string(c.bitmap);
        EXPECT_NE(unwrapped.find(std::string("CAUTION: ") + c.name + " is a " + c.format + " picture; this " + c.logo +
                                 " is made from a BMP file of at most " + c.colours + " colours (for example: convert " +
                                 typed + " -colors " + c.colours + " -type Palette " + bitmap + ")Adding OEM.BIN"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Adding " + std::string(c.name)), std::string::npos) << r.out;
        EXPECT_EQ(ids(), (std::vector<uint16_t>{0x4013})) << "only the OEM1 ROM goes in";
        expect_added("OEM.BIN", 0x4013);
    }
}

// Boards of one boot-block family run every member through the -lh5- decoder:
// data that does not shrink (random bytes, an already packed file) goes in
// as -lh5- all the same, a little larger than itself, and extracts exactly.
TEST_F(AddEndToEnd, DataThatDoesNotShrinkGoesInPackedAndExtractsExactly) {
    const Bytes rom_member = packed_member("R.BIN", option_rom(0x1002, 0x4752, 0x8000, 1), 0);  // its stream as a file
    struct Case {
        std::vector<std::string> args;
        std::string file;
        Bytes data;
        uint16_t id;
        const char* extract;  // the option group that takes it out again
    };
    const Case cases[] = {
        {{"/oem0", "R2K.BIN"}, "R2K.BIN", random_bytes(2048, 21), 0x4012, "/oem0"},
        {{"/other", "8000:0", "R16K.BIN"}, "R16K.BIN", random_bytes(16384, 22), 0x8000, nullptr},
        {{"/cpucode", "R2K.BIN"}, "R2K.BIN", random_bytes(2048, 23), 0x4001, "/cpucode"},
        {{"/oem1", "PACKED.BIN"}, "PACKED.BIN", Bytes(rom_member.begin() + rom_member[0] + 2, rom_member.end() - 1), 0x4013, "/oem1"},
        {{"/oem2", "ONE.BIN"}, "ONE.BIN", {0x5A}, 0x4014, "/oem2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " for " + c.args[0]);
        make(two_half_layout());
        put(c.file, c.data);
        ToolRun r = tool(c.args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::optional<ChainEntry> e = entry(c.file);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->method, "-lh5-");
        EXPECT_EQ(e->component_id, c.id);
        EXPECT_GT(le32(&e->stored[HDR_PACKED_SIZE]), c.data.size()) << "the data shrank: no case of the fault";
        EXPECT_EQ(e->stored, read_file_bytes(dir.file("bios.rom")));
        EXPECT_EQ(unpack_member_bytes(e->stored), c.data);
        expect_sound();
        if (c.extract) {
            ToolRun x = run_tool_process(TOOL, dir.path, {IMAGE, c.extract, "extract"}, "OUT.BIN\n");
            ASSERT_EQ(x.status, 0) << x.out << x.err;
            EXPECT_EQ(read_file_bytes(dir.file("OUT.BIN")), c.data);
        }
    }
}

// The room is that of the -lh5- member: data that would fit stored does not fit packed.
TEST_F(AddEndToEnd, RoomCountsThePackedSizeOfDataThatDoesNotShrink) {
    make(one_half_layout({sized_member("A", 0x8000, 0x4012, 1)}));
    const uint32_t room = 0x3000;  // to area_end, as ExactlyFullAreaReportsOverZero finds it
    const std::string name = "RANDOM.BIN";
    put(name, random_bytes(room - 1 - 28 - name.size(), 31));  // stored, one byte to spare
    Bytes before = image();
    ToolRun r = tool({"/oem1", name});
    EXPECT_EQ(r.status, 0);
    const size_t packed = read_file_bytes(dir.file("bios.rom")).size();
    ASSERT_GT(packed, room);
    char over[96];
    std::snprintf(over, sizeof over, "2a4ib000.bin have not enough space for adding ROM. (Over %04zXh bytes)\n",
                  packed - room);
    EXPECT_NE(r.out.find(over), std::string::npos) << r.out << r.err;
    EXPECT_EQ(image(), before);
}

// An empty file is no component: refused like the other add-ins that can't
// be one, the option failed, its bit set under /err, nothing written under --strict.
TEST_F(AddEndToEnd, EmptyAddInIsRefused) {
    for (const char* option : {"/oem0", "/vga", "/logo", "/mib"}) {
        SCOPED_TRACE(option);
        make(two_half_layout({sized_member("A", 0x2000, 0x4012, 1)}));
        put("EMPTY.BIN", {});
        Bytes before = image();
        ToolRun r = tool({option, "EMPTY.BIN"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Tarven V1.32\nEMPTY.BIN is empty; nothing added\n") << r.err;
        EXPECT_FALSE(file_name_taken(dir.file("bios.rom")));

        ToolRun e = tool_err({option, "EMPTY.BIN"});
        EXPECT_EQ(e.status, 1);
        EXPECT_NE(e.out.find("have some error."), std::string::npos) << e.out;
        EXPECT_EQ(image(), before);

        ToolRun strict = run_tool_process(TOOL, dir.path, {"--strict", IMAGE, option, "EMPTY.BIN"});
        EXPECT_EQ(strict.status, 1);
        EXPECT_NE(strict.err.find(std::string(option) + " EMPTY.BIN failed: EMPTY.BIN is empty; nothing added; nothing written"),
                  std::string::npos) << strict.err;
        EXPECT_EQ(image(), before);
    }
}

// A sysfs attribute: its size says a page, its read gives a line.
std::optional<std::string> file_shorter_than_its_size() {
    for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/uevent_seqnum",
                             "/sys/power/state"}) {
        uint64_t size = 0;
        // The size is compared with what a read really yields; the first path that falls short is
        // taken. Where none does, the caller leaves its case out.
        if (file_is_regular(path) && file_size(path, size) && size > 0 && read_file_bytes(path).size() < size)
            return path;
    }
    return std::nullopt;
}

// A read error of the file to add, to pack or to convert, is no end of the
// file: the option fails with the reason, nothing is added and no bios.rom
// is left.
TEST_F(AddEndToEnd, ReadErrorsOfTheFileToPackFailTheOptionAndAddNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Reads at offset 0 of a process's own memory fail with EIO.
    std::vector<Case> cases = {
        {{"/oem0", "/proc/self/mem"}, "Can't read /proc/self/mem: Input/output error\n"},
        {{"/acpi"}, "Can't read ACPITBL.BIN: Input/output error\n"},  // a default file
        {{"/mib", "/proc/self/mem"}, "Can't read /proc/self/mem: Input/output error\n"},  // one to convert
    };
    if (std::optional<std::string> shorter = file_shorter_than_its_size())
        cases.push_back({{"/oem0", *shorter}, "Can't read " + *shorter + ": it ended after "});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        make(two_half_layout({}));
        ASSERT_EQ(::symlink("/proc/self/mem", dir.file("ACPITBL.BIN").c_str()), 0);
        ToolRun r = tool_err(c.args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_EQ(r.out.find("Not found"), std::string::npos) << r.out;
        EXPECT_EQ(ids(), std::vector<uint16_t>{});
        EXPECT_FALSE(file_name_taken(dir.file("bios.rom")));
        ::unlink(dir.file("ACPITBL.BIN").c_str());
    }
}

}  // namespace
