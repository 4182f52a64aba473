// Release and extract: the removal of every position kind, the slot menus,
// extraction round trips across the half boundary, refused file steps and
// damaged chains, and the run through the built tool.
#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "builder.h"
#include "image/identifiers.h"
#include "image/option_table.h"
#include "ops/take/release_extract.h"
#include "run_tool.h"
#include "work_folder.h"

namespace {

constexpr uint16_t HPM_ID = 0x4005;  // "/hpm": a kind with no slots

// Searches codes 1 to OPTION_COUNT inclusive, so table entry 0 is never looked at and 0 is free to
// mean "no such option". The comparison is exact and case-sensitive, which is why the tests write
// "/KBC" but "/hpm".
int code_of(const std::string& option) {
    for (int code = 1; code <= OPTION_COUNT; ++code)
        if (option == OPTION_TABLE[code].text) return code;
    return 0;
}

// True for folders as well as files. A failure of stat for whatever reason counts as absent.
bool exists(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

// Takes out each newline, not just those at the end, so two texts compare equal wherever the
// console wrapped a row. A comparison made this way says nothing about where the line breaks were.
std::string without_breaks(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

Bytes system_bios() { return stored_member("system.bin", random_bytes(0x6000, 99), 0x5000); }

// Puts an image description together for build_image and check_chain. The default empty `kbc`
// stands for an image without a keyboard block; a test that needs another field, such as
// `old_format`, sets it on the returned value before building.
ImageLayout layout(uint32_t size, std::vector<Bytes> chain, Bytes kbc = {}) {
    ImageLayout l;
    l.size = size;
    l.system_bios = system_bios();
    l.chain = std::move(chain);
    l.kbc = std::move(kbc);
    return l;
}

// What one option left: its outcome, its output and the image once the
// driver has stored the window.
struct OptionRun {
    OpResult result;
    std::string out;
    std::string err;
    // Taken after window_store, so it includes changes that release_or_extract had made in the
    // window alone.
    Bytes file;
};

// Every test runs in a scratch folder of its own: the work files go there.
class ReleaseExtract : public ::testing::Test {
protected:
    // The folder exists from SetUp to TearDown only, and files_here() dereferences the optional,
    // so it must not be called outside a test body. Tests name their files relative to this
    // folder.
    void SetUp() override { folder_.emplace(); }
    void TearDown() override { folder_.reset(); }
    std::vector<std::string> files_here() const { return folder_->files(); }

    // Runs "img.bin <option> <keyword>" on the image as the driver would,
    // with `input` on standard input.
    OptionRun run(const Bytes& file, const std::string& option, const std::string& keyword,
                  const std::string& input = "") {
        OptionRun r;
        auto image = std::make_unique<ImageState>();
        image->file = file;
        probe_image(*image);
        auto codec = std::make_unique<Codec>();
        const std::string image_name = "img.bin";
        SlotTable slots{};
        Console con = console_capture(&r.out, &r.err);
        std::FILE* in = std::tmpfile();
        std::fwrite(input.data(), 1, input.size(), in);
        std::rewind(in);
        con.in = in;

        OptionContext opt;
        opt.option_code = code_of(option);
        opt.keyword = keyword;
        EXPECT_TRUE(derive_identifier(con, opt.option_code, &keyword, image->geometry, opt.target)) << option;
        RunContext ctx{con, *image, *codec, image_name, slots};
        r.result = release_or_extract(ctx, opt);
        console_flush(con);
        std::fclose(in);
        window_restart(*image);
        r.file = image->file;
        return r;
    }

private:
    std::optional<WorkFolder> folder_;
};

// Checks that `after` holds the chain of `before` less the entry at index `removed`, in the same
// order and without a gap. The expected entries are read back from the built image instead of from
// `l.chain`, so a keyboard block in front counts as an entry too. The fatal checks leave this
// helper, not the test that called it.
void expect_gapless_without(const ImageLayout& l, const Bytes& before, const Bytes& after, size_t removed,
                            const std::string& what) {
    ChainCheck b = check_chain(before, l);
    ChainCheck a = check_chain(after, l);
    // A walk over the original that stopped early would give a short list of expected entries and
    // let a damaged result pass.
    ASSERT_TRUE(b.ended) << what;
    // Guards the erase below, which needs an iterator to an existing element.
    ASSERT_LT(removed, b.entries.size()) << what;
    std::vector<ChainEntry> expected = b.entries;
    expected.erase(expected.begin() + removed);
    // Must be fatal: the loop indexes both lists by the same `i`.
    ASSERT_EQ(a.entries.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(a.entries[i].component_id, expected[i].component_id) << what << " entry " << i;
        // Compares whole stored members, header included, so a byte lost or doubled while moving a
        // member over the half boundary shows up here. The comparison sits inside EXPECT_TRUE, so
        // a failure prints the label and not thousands of bytes.
        EXPECT_TRUE(a.entries[i].stored == expected[i].stored) << what << " entry " << i;
        EXPECT_TRUE(a.entries[i].header_sum_ok) << what << " entry " << i;
    }
    EXPECT_TRUE(a.ended) << what;
    // The space freed by closing the gap must read as erased flash again; a leftover tail of the
    // last component would be caught here.
    EXPECT_TRUE(a.erased_after_end) << what;
}

// ---- Release of every position kind ----

struct PositionCase {
    const char* what;
    uint32_t image_size;
    std::vector<uint32_t> data_sizes;  // stored components of data_size + 34 bytes
    size_t target;                     // the one that gets the "/hpm" id
};

// In a 256 KB image the chain runs over two halves that meet at 0x10000, and the cases place the
// target on each side of that point, across it and exactly on it. Closing a gap can also change
// which component straddles: with sizes 0x3000, 0x2000, 0xC000, 0x1000 the third lies at 0x5044 to
// 0x11066, but after the release at 0x3022 to 0xF044, and the fourth now crosses, from 0xF044 to
// 0x10066.
TEST_F(ReleaseExtract, ReleaseEveryPosition) {
    // Names of 6 characters: a component stores data_size + 34 bytes.
    const PositionCase cases[] = {
        {"128 KB, first", 0x20000, {0x1000, 0x2000, 0x3000}, 0},
        {"128 KB, middle", 0x20000, {0x1000, 0x2000, 0x3000}, 1},
        {"128 KB, last", 0x20000, {0x1000, 0x2000, 0x3000}, 2},
        {"256 KB, first half, a straddler behind it", 0x40000, {0x3000, 0x2000, 0xC000, 0x1000}, 1},
        {"256 KB, straddling with X < P", 0x40000, {0x9000, 0x8000, 0x1000}, 1},
        {"256 KB, straddling with X >= P", 0x40000, {0x200, 0x10000, 0x1000}, 1},
        {"256 KB, second half", 0x40000, {0xC000, 0x6000, 0x2000, 0x1000}, 2},
        {"256 KB, last, in the second half", 0x40000, {0xC000, 0x6000, 0x2000}, 2},
        {"256 KB, at offset 0 of the second half", 0x40000, {0x10000 - 34, 0x1000, 0x800}, 1},
    };
    for (const PositionCase& c : cases) {
        std::vector<Bytes> chain;
        for (size_t i = 0; i < c.data_sizes.size(); ++i) {
            // The others get ids from 0x4010 up, which can't collide with HPM_ID, so exactly one
            // component answers to "/hpm".
            uint16_t id = i == c.target ? HPM_ID : static_cast<uint16_t>(0x4010 + i);
            chain.push_back(stored_member("c" + std::to_string(i) + ".bin", random_bytes(c.data_sizes[i], 10 + i), id));
        }
        ImageLayout l = layout(c.image_size, chain);
        Bytes before = build_image(l);
        // Each case starts from a freshly built image, so no case depends on what an earlier one
        // released.
        OptionRun r = run(before, "/hpm", "release");
        EXPECT_EQ(r.result.outcome, Outcome::done) << c.what;
        // No newline ends this message, while the keyboard block and the slot releases do end with
        // one. The exact comparison pins that difference.
        EXPECT_EQ(r.out, "[HPM] ROM is release") << c.what;
        expect_gapless_without(l, before, r.file, c.target, c.what);
    }
}

// a.rom and b.rom together take 0x1021 + 0xF021 = 0x10042 bytes, more than one half, so taking
// away the block in front moves data over the boundary.
TEST_F(ReleaseExtract, KeyboardBlockReleaseAndExtract) {
    Bytes block = kbc_block(0x10, 0x20);
    ImageLayout l = layout(0x40000,
                           {stored_member("a.rom", random_bytes(0x1000, 1), 0x4010),
                            stored_member("b.rom", random_bytes(0xF000, 2), 0x4011),
                            stored_member("c.rom", random_bytes(0x1000, 3), 0x4012)},
                           block);
    Bytes before = build_image(l);

    OptionRun released = run(before, "/KBC", "release");
    EXPECT_EQ(released.result.outcome, Outcome::done);
    EXPECT_EQ(released.out, "[KBC] ROM is release\n");
    // Index 0 is the keyboard block itself, which check_chain lists ahead of the components.
    expect_gapless_without(l, before, released.file, 0, "keyboard block");

    // Starts from `before` again, since the released image no longer has a block. The block must
    // come out exactly as it was put in, and the image must stay as it was.
    OptionRun extracted = run(before, "/KBC", "extract", "kbc.bin\n");
    EXPECT_EQ(extracted.result.outcome, Outcome::done);
    EXPECT_EQ(extracted.out, "Enter an extract file Name:[KBC] ROM is extracted\n");
    EXPECT_TRUE(read_file_bytes("kbc.bin") == block);
    EXPECT_TRUE(extracted.file == before);

    // Without a block nothing happens and nothing is said.
    Bytes plain = build_image(layout(0x40000, {stored_member("a.rom", random_bytes(0x100, 1), 0x4010)}));
    for (const char* keyword : {"release", "extract"}) {
        // The file name is offered on input although no prompt is expected; the empty output shows
        // that the option gave up before asking.
        OptionRun none = run(plain, "/KBC", keyword, "kbc.bin\n");
        EXPECT_EQ(none.result.outcome, Outcome::option_failed);
        EXPECT_FALSE(none.result.error_bit);
        EXPECT_EQ(none.out, "");
        EXPECT_TRUE(none.file == plain);
    }
}

// ---- Slot menus ----

TEST_F(ReleaseExtract, TwoVgaSlotsAnswerThree) {
    // The second VGA component lies in the second half: the listing crosses,
    // and the release still finds it from the start of the chain.
    ImageLayout l = layout(0x40000, {stored_member("one.rom", random_bytes(0x2000, 1), 0x4080),
                                     stored_member("logo.bmp", random_bytes(0xF000, 2), 0x4000),
                                     stored_member("three.rom", random_bytes(0x2000, 3), 0x4082),
                                     stored_member("epa.bmp", random_bytes(0x800, 4), 0x4002)});
    Bytes before = build_image(l);
    OptionRun r = run(before, "/vga", "release", "3\n");
    EXPECT_EQ(r.result.outcome, Outcome::done);
    EXPECT_EQ(r.out, "VGA ROM - - - [1] : one.rom\nVGA ROM - - - [3] : three.rom\nEnter a choice:[VGA-3] ROM is release\n");
    // Index 2 is three.rom. The bitmap between the two slots is a chain entry as well, but it has
    // no place in the menu.
    expect_gapless_without(l, before, r.file, 2, "slot 3");
}

TEST_F(ReleaseExtract, OneSlotIsTakenWithoutAsking) {
    ImageLayout l = layout(0x20000, {stored_member("logo.bmp", random_bytes(0x800, 2), 0x4000),
                                     stored_member("two.rom", random_bytes(0x800, 3), 0x4081)});
    Bytes before = build_image(l);
    // With a single slot filled there is no "Enter a choice:", so the "9", which would be refused
    // at a menu, is never used as an answer.
    OptionRun r = run(before, "/vga", "release", "9\n");
    EXPECT_EQ(r.out, "VGA ROM - - - [2] : two.rom\n[VGA-2] ROM is release\n");
    expect_gapless_without(l, before, r.file, 1, "only slot");
}

// ISA slots mix letters and digits: 0x40A0 and 0x40A1 are A and B, while 0x40A4 and 0x40A5 are 1
// and 2. The answer may be given in lower case, as "b" is here, and the final message still says
// ISA-B.
TEST_F(ReleaseExtract, IsaSlotsBAndTwo) {
    Bytes b_data = random_bytes(0x900, 21), two_data = random_bytes(0x700, 22);
    Bytes image = build_image(layout(0x20000, {stored_member("b.rom", b_data, 0x40A1),
                                               stored_member("two.rom", two_data, 0x40A5)}));
    const std::string menu = "ISA ROM - - - [B] : b.rom\nISA ROM - - - [2] : two.rom\nEnter a choice:";

    OptionRun two = run(image, "/isa", "extract", "2\nout2.bin\n");
    EXPECT_EQ(two.out, menu + "Enter an extract file Name:[ISA-2] ROM is extracted\n");
    EXPECT_TRUE(read_file_bytes("out2.bin") == two_data);

    OptionRun b = run(image, "/isa", "extract", "b\noutb.bin\n");
    EXPECT_EQ(b.out, menu + "Enter an extract file Name:[ISA-B] ROM is extracted\n");
    EXPECT_TRUE(read_file_bytes("outb.bin") == b_data);
    // The unpacked component must not be left in a work file beside the extracted one.
    EXPECT_FALSE(exists(COMPONENT_BUFFER_FILE));
}

TEST_F(ReleaseExtract, AnswerAndFileNameOnOneLine) {
    Bytes one_data = random_bytes(0x400, 31);
    Bytes image = build_image(layout(0x20000, {stored_member("one.rom", one_data, 0x4080),
                                               stored_member("three.rom", random_bytes(0x400, 32), 0x4082)}));
    // The menu takes just the first word and leaves the rest of the line for the file name prompt.
    // If it discarded the line, the name would be lost and the extraction would fail.
    OptionRun r = run(image, "/vga", "extract", "1 out.bin\n");
    EXPECT_EQ(r.result.outcome, Outcome::done);
    EXPECT_TRUE(read_file_bytes("out.bin") == one_data);
}

// An answer that fits no filled slot, or none at all, gives run_ended, which is stronger than
// option_failed: options after it are not run. The error bit stays clear and the image is
// untouched.
TEST_F(ReleaseExtract, InvalidAnswerEndsTheRun) {
    Bytes vga = build_image(layout(0x20000, {stored_member("one.rom", random_bytes(0x400, 1), 0x4080),
                                             stored_member("three.rom", random_bytes(0x400, 2), 0x4082)}));
    Bytes pci = build_image(layout(0x20000, {stored_member("a.rom", random_bytes(0x400, 1), 0x4086),
                                             stored_member("c.rom", random_bytes(0x400, 2), 0x4088)}));
    Bytes isa = build_image(layout(0x20000, {stored_member("a.rom", random_bytes(0x400, 1), 0x40A0),
                                             stored_member("1.rom", random_bytes(0x400, 2), 0x40A4)}));
    struct Answer {
        const Bytes* image;
        const char* option;
        const char* input;
    };
    // The wrong answers differ in kind: digits outside the slots, a letter where slots are digits,
    // a digit where they are letters, a punctuation mark, and end of input. "/ncr" is asked on the
    // PCI image because the SCSI options share that menu.
    const Answer answers[] = {
        {&vga, "/vga", "9\n"}, {&vga, "/vga", "0\n"}, {&vga, "/vga", "a\n"}, {&vga, "/vga", "#\n"},
        {&vga, "/vga", ""},  // end of input
        {&pci, "/pci", "#\n"}, {&pci, "/ncr", "3\n"}, {&pci, "/pci", ""},
        {&isa, "/isa", "#\n"}, {&isa, "/isa", "7\n"}, {&isa, "/isa", ""},
    };
    for (const Answer& a : answers) {
        OptionRun r = run(*a.image, a.option, "release", a.input);
        EXPECT_EQ(r.result.outcome, Outcome::run_ended) << a.option << " " << a.input;
        EXPECT_FALSE(r.result.error_bit);
        // "Enter a choice:" is 15 characters long. Ending on it shows that nothing is printed
        // after the refused answer, not even an error message.
        EXPECT_EQ(r.out.substr(r.out.size() - 15), "Enter a choice:") << a.option << " " << a.input;
        EXPECT_TRUE(r.file == *a.image) << a.option << " " << a.input;
    }
}

// When no slot identifier is present, "/vga" falls back to 0x7000, "/ncr" to 0x0800 and "/blg" to
// 0x1000, and neither a menu nor a slot number appears in the messages.
TEST_F(ReleaseExtract, WithoutSlotComponentsTheOlderIdentifiers) {
    Bytes vga_data = random_bytes(0x300, 41), scsi_data = random_bytes(0x300, 42);
    Bytes image = build_image(layout(0x20000, {stored_member("vga.rom", vga_data, 0x7000),
                                               stored_member("ncr.rom", scsi_data, 0x0800),
                                               stored_member("aha.rom", scsi_data, 0x1000)}));
    OptionRun vga = run(image, "/vga", "extract", "vga.out\n");
    EXPECT_EQ(vga.out, "Enter an extract file Name:[VGA] ROM is extracted\n");
    EXPECT_TRUE(read_file_bytes("vga.out") == vga_data);

    Bytes after_ncr = run(image, "/ncr", "RELEASE").file;
    // The layout given here has an empty chain, as the entries come from walking the image; what
    // matters is the size. Three components less one leaves two.
    EXPECT_EQ(check_chain(after_ncr, layout(0x20000, {})).entries.size(), 2u);
    OptionRun blg = run(image, "/blg", "release");
    EXPECT_EQ(blg.out, "[BLG] ROM is release");
    // The two SCSI components hold the same data, so the identifier has to tell them apart. Had
    // "/blg" removed 0x7000 or 0x0800 instead of 0x1000, entry 1 would now be 0x1000.
    EXPECT_EQ(check_chain(blg.file, layout(0x20000, {})).entries[1].component_id, 0x0800);

    // "/pci" and "/isa" have no older identifier: not found without a question.
    for (const char* option : {"/pci", "/isa"}) {
        OptionRun r = run(image, option, "extract", "x.bin\n");
        EXPECT_EQ(r.result.outcome, Outcome::option_failed);
        EXPECT_FALSE(r.result.error_bit);
        EXPECT_EQ(r.out, std::string("Can't found [") + short_name(code_of(option)) + "] ROM...\n");
        EXPECT_FALSE(exists("x.bin"));
    }
}

TEST_F(ReleaseExtract, ScsiOptionsOfferThePciSlots) {
    Bytes image = build_image(layout(0x20000, {stored_member("ncr.rom", random_bytes(0x300, 1), 0x4086)}));
    OptionRun r = run(image, "/ncr", "RELEASE");
    // The slot line says PCI, but the closing message names the option that was given, and it
    // repeats the keyword in the case it was typed.
    EXPECT_EQ(r.out, "PCI ROM - - - [A] : ncr.rom\n[NCR] ROM is RELEASE");
    EXPECT_TRUE(check_chain(r.file, layout(0x20000, {})).entries.empty());
}

// In the old format the slots aren't listed. "/vga" passes over the component at 0x4080, though it
// comes first, and takes 0x7000; "/isa" takes 0x40A0 directly and reports it as ISA-A.
TEST_F(ReleaseExtract, OldFormatLooksForTheBaseIdentifier) {
    Bytes vga_data = random_bytes(0x300, 51), isa_data = random_bytes(0x300, 52);
    ImageLayout l = layout(0x20000, {stored_member("slot.rom", random_bytes(0x300, 53), 0x4080),
                                     stored_member("vga.rom", vga_data, 0x7000),
                                     stored_member("isa.rom", isa_data, 0x40A0)});
    // Must be set before build_image, which turns the description into bytes.
    l.old_format = true;
    Bytes image = build_image(l);
    OptionRun vga = run(image, "/vga", "extract", "vga.out\n");
    EXPECT_EQ(vga.out, "Enter an extract file Name:[VGA] ROM is extracted\n");
    EXPECT_TRUE(read_file_bytes("vga.out") == vga_data);
    OptionRun isa = run(image, "/isa", "extract", "isa.out\n");
    EXPECT_EQ(isa.out, "Enter an extract file Name:[ISA-A] ROM is extracted\n");
    EXPECT_TRUE(read_file_bytes("isa.out") == isa_data);
}

// A missing component fails the option but leaves the error bit clear, both for a kind without
// slots and for those with a menu.
TEST_F(ReleaseExtract, NotFoundMessages) {
    Bytes image = build_image(layout(0x20000, {stored_member("logo.bmp", random_bytes(0x300, 1), 0x4000)}));
    const std::pair<const char*, const char*> cases[] = {
        {"/hpm", "Can't found [HPM] ROM...\n"},
        {"/vga", "Can't found [VGA] ROM...\n"},
        {"/ncr", "Can't found [NCR] ROM...\n"},
        {"/pci", "Can't found [PCI] ROM...\n"},
        {"/isa", "Can't found [ISA] ROM...\n"},
    };
    for (const auto& [option, message] : cases) {
        OptionRun r = run(image, option, "release");
        EXPECT_EQ(r.result.outcome, Outcome::option_failed) << option;
        EXPECT_FALSE(r.result.error_bit) << option;
        EXPECT_EQ(r.out, message);
        EXPECT_TRUE(r.file == image) << option;
    }
}

// ---- Extraction ----

TEST_F(ReleaseExtract, StoredComponentsRoundTripAcrossTheBoundary) {
    Bytes filler = random_bytes(0xA000, 60), first = random_bytes(0x3000, 61);
    Bytes straddler = random_bytes(0x9000, 62), last = random_bytes(0x500, 63);
    // The straddler's bytes at the boundary are erased flash: they must not
    // stop the walk on to the component behind it.
    const uint32_t straddler_data_at = (0xA000 + 34) + (0x3000 + 37) + 32;  // member = name + 28 + data
    // The data starts at 0xA022 + 0x3025 + 0x20 = 0xD067, so index 0x10000 - 0xD067 = 0x2F99 and
    // the one after it land on the first two bytes of the second half.
    straddler[0x10000 - straddler_data_at] = straddler[0x10000 - straddler_data_at + 1] = 0xFF;
    Bytes image = build_image(layout(0x40000, {stored_member("fill.b", filler, 0x4010),
                                               stored_member("first.bin", first, 0x4005),
                                               stored_member("mid.b", straddler, 0x4006),
                                               stored_member("last.b", last, 0x4007)}));
    ChainCheck chain = check_chain(image, layout(0x40000, {}));
    ASSERT_EQ(chain.entries.size(), 4u);
    // These fatal checks confirm the arithmetic above against the built image. If the member
    // layout changed, the 0xFF pair would miss the boundary and the test would pass without
    // testing it.
    ASSERT_EQ(chain.entries[2].file_offset + 32, straddler_data_at);
    ASSERT_EQ(image[0x10000], 0xFF);
    ASSERT_EQ(image[0x10001], 0xFF);

    write_file_bytes("mid.out", Bytes(3, 1));  // an existing file is replaced
    struct Case {
        const char* option;
        const Bytes* data;
        const char* name;
    };
    // The identifiers 0x4005, 0x4006 and 0x4007 belong to "/hpm", "/hpc" and "/vrs". "/vrs" lies
    // behind the straddler, so finding it proves that the walk got past the erased bytes.
    const Case cases[] = {{"/hpm", &first, "first.out"}, {"/hpc", &straddler, "mid.out"}, {"/vrs", &last, "last.out"}};
    for (const Case& c : cases) {
        OptionRun r = run(image, c.option, "extract", std::string(c.name) + "\n");
        EXPECT_EQ(r.result.outcome, Outcome::done) << c.option;
        EXPECT_TRUE(read_file_bytes(c.name) == *c.data) << c.option;
        EXPECT_TRUE(r.file == image) << c.option;
        EXPECT_FALSE(exists(COMPONENT_BUFFER_FILE)) << c.option;
    }
}

// Option ROMs packed by the tool's own packer come back byte for byte, the
// middle one across the half boundary of a 256 KB image.
TEST_F(ReleaseExtract, PackedOptionRomsRoundTrip) {
    const char* paths[] = {"/usr/share/seabios/vgabios-cirrus.bin", "/usr/lib/ipxe/qemu/pxe-e1000.rom",
                           "/usr/share/seabios/vgabios-stdvga.bin"};
    std::vector<Bytes> roms;
    for (const char* path : paths) {
        // Leaves the whole test at the first ROM that isn't installed, before anything is built.
        if (!exists(path)) GTEST_SKIP() << path << " missing (packages seabios, ipxe-qemu)";
        roms.push_back(read_file_bytes(path));
    }
    Bytes a = packed_member("cirrus.bin", roms[0], 0x4005);
    Bytes b = packed_member("e1000.rom", roms[1], 0x4006);
    Bytes c = packed_member("stdvga.bin", roms[2], 0x4007);
    // The method name sits at bytes 2 to 6 of an LHA header. Without this check a packer that
    // merely stored the ROM would let the test pass with no decompression done.
    ASSERT_EQ(std::string(b.begin() + 2, b.begin() + 7), "-lh5-");
    // A filler in front puts the middle of the pxe ROM's member on the boundary.
    uint32_t filler_stored = 0x10000 - static_cast<uint32_t>(a.size() + b.size() / 2);
    Bytes image = build_image(layout(0x40000, {stored_member("f.b", random_bytes(filler_stored - 31, 5), 0x4010),
                                               a, b, c}));
    ChainCheck chain = check_chain(image, layout(0x40000, {}));
    ASSERT_EQ(chain.entries.size(), 4u);
    // Together with the next check this proves that `b` starts in the first half and ends in the
    // second.
    ASSERT_LT(chain.entries[2].file_offset, 0x10000u);
    ASSERT_GT(chain.entries[2].file_offset + chain.entries[2].stored.size(), 0x10000u);

    const char* options[] = {"/hpm", "/hpc", "/vrs"};
    for (size_t i = 0; i < 3; ++i) {
        OptionRun r = run(image, options[i], "extract", "rom.out\n");
        EXPECT_EQ(r.result.outcome, Outcome::done) << paths[i];
        EXPECT_TRUE(read_file_bytes("rom.out") == roms[i]) << paths[i];
    }
}

// The component is unpacked in memory: work-file names taken by folders in
// the current folder don't hinder it, and nothing is left beside the file.
TEST_F(ReleaseExtract, ExtractNeedsNoWorkFile) {
    Bytes data = random_bytes(0x400, 71);
    Bytes image = build_image(layout(0x20000, {stored_member("x.rom", data, HPM_ID)}));
    // A folder can't be opened for writing as a file, so code that still needed one of these names
    // would fail here.
    for (const char* name : {COMPONENT_BUFFER_FILE, "original.tmp"}) ASSERT_EQ(::mkdir(name, 0755), 0) << name;
    OptionRun r = run(image, "/hpm", "extract", "out.bin\n");
    EXPECT_EQ(r.result.outcome, Outcome::done);
    EXPECT_TRUE(read_file_bytes("out.bin") == data);
    std::vector<std::string> names = files_here();
    std::sort(names.begin(), names.end());
    // The order matters: the list is compared after sorting, so COMPONENT_BUFFER_FILE has to sort
    // ahead of "original.tmp".
    EXPECT_EQ(names, (std::vector<std::string>{COMPONENT_BUFFER_FILE, "original.tmp", "out.bin"}));
}

// ---- Refused file steps: a message naming the file, the option fails, nothing is extracted ----

TEST_F(ReleaseExtract, RefusedFileSteps) {
    Bytes data = random_bytes(0x400, 71);
    Bytes image = build_image(layout(0x20000, {stored_member("x.rom", data, HPM_ID)}));
    Bytes kbc_image = build_image(layout(0x40000, {stored_member("x.rom", data, HPM_ID)}, kbc_block(0x10, 2)));
    // A header size of 0 begins an archive without a member: nothing to unpack.
    Bytes headless_member = stored_member("x.rom", data, HPM_ID);
    // The damaged member is still found in the chain. Its refusal comes after the name prompt,
    // when unpacking yields nothing, and out.bin must not appear even as an empty file.
    headless_member[0] = 0;
    Bytes headless = build_image(layout(0x20000, {headless_member}));
    struct Refusal {
        const char* what;
        const char* blocked;  // made a folder, so that the file can't be created
        const Bytes* image;
        const char* option;
        const char* input;
        // What is expected after the file name prompt, which the loop puts in front.
        const char* message;
    };
    const Refusal refusals[] = {
        {"no folder for the target", nullptr, &image, "/hpm", "nodir/out.bin\n",
         "Can't write nodir/out.bin file, nothing extracted\n"},
        {"target is a folder", "out.dir", &image, "/hpm", "out.dir\n", "Can't extract to out.dir: it is not a regular file\n"},
        {"no member", nullptr, &headless, "/hpm", "out.bin\n", "Can't unpack the component, out.bin is not written\n"},
        {"no name", nullptr, &image, "/hpm", " \n", "No extract file name given, nothing extracted\n"},
        {"keyboard block target", nullptr, &kbc_image, "/KBC", "nodir/kbc.bin\n",
         "Can't write nodir/kbc.bin file, nothing extracted\n"},
        {"keyboard block, no name", nullptr, &kbc_image, "/KBC", "", "No extract file name given, nothing extracted\n"},
    };
    for (const Refusal& f : refusals) {
        if (f.blocked) {
            // The cases share one scratch folder, so each removes its own blocker before the next
            // one starts.
            ASSERT_EQ(::mkdir(f.blocked, 0755), 0) << f.what;
        }
        OptionRun r = run(*f.image, f.option, "extract", f.input);
        EXPECT_EQ(r.result.outcome, Outcome::option_failed) << f.what;
        EXPECT_FALSE(r.result.error_bit) << f.what;
        // The prompt and the message share one 80-column row, which may wrap.
        EXPECT_EQ(without_breaks(r.out), without_breaks(std::string("Enter an extract file Name:") + f.message))
            << f.what;
        EXPECT_TRUE(r.file == *f.image) << f.what;
        EXPECT_FALSE(exists("out.bin")) << f.what;
        // Still an empty folder; and no unpacked or temporary file is left.
        if (f.blocked) {
            // rmdir refuses a folder that isn't empty, so success also shows that nothing was
            // written inside it.
            ASSERT_EQ(::rmdir(f.blocked), 0) << f.what;
        }
        EXPECT_EQ(files_here(), std::vector<std::string>{}) << f.what;
    }
}

// ---- Damaged chains end the walks ----

TEST_F(ReleaseExtract, DamagedChainsEndTheWalk) {
    Bytes a = stored_member("a.rom", random_bytes(0x400, 1), 0x4080);
    Bytes target = stored_member("t.rom", random_bytes(0x400, 2), HPM_ID);
    auto with = [&](uint32_t size, std::vector<Bytes> chain) { return build_image(layout(size, std::move(chain))); };

    struct Damage {
        const char* what;
        Bytes image;
    };
    std::vector<Damage> damages;
    {
        Bytes bad = a;
        std::memcpy(bad.data() + 2, "-lh6-", 5);
        damages.push_back({"unknown method in front", with(0x20000, {bad, target})});
    }
    // The packed size is the four-byte little-endian field at offset 7 of the member header, and
    // the copy assumes a host of that byte order. The data is left at its real length, so just the
    // header lies.
    auto resized = [&](uint32_t packed) {
        Bytes m = target;
        std::memcpy(m.data() + 7, &packed, 4);
        return m;
    };
    damages.push_back({"packed size past the only half", with(0x20000, {a, resized(0xB000)})});
    // The first value is close to 2^32: added to an offset of 0x421 in 32 bits it wraps to 0x411,
    // which a plain "end beyond the area" comparison would accept. The second is too large without
    // any wrap.
    for (uint32_t packed : {0xFFFFFFF0u, 0x00020000u}) {
        damages.push_back({"packed size past the area, one half", with(0x20000, {a, resized(packed)})});
        damages.push_back({"packed size past the area, two halves", with(0x40000, {a, resized(packed)})});
    }
    {
        // The straddler's size runs past the end of the second half.
        Bytes filler = stored_member("f.b", random_bytes(0xF000, 3), 0x4010);
        // The filler takes 0xF01F bytes and the target's header 0x20, so its data would run from
        // 0xF03F to 0x2003F, beyond 0x20000. The header itself lies whole in the first half.
        damages.push_back({"past the second half", with(0x40000, {filler, resized(0x11000)})});
    }
    for (const Damage& d : damages) {
        auto image = std::make_unique<ImageState>();
        image->file = d.image;
        probe_image(*image);
        // Asks the search directly as well, so that a failure can be told apart from one in the
        // option's own handling.
        EXPECT_FALSE(find_component(*image, HPM_ID)) << d.what;
        OptionRun r = run(d.image, "/hpm", "extract", "out.bin\n");
        EXPECT_EQ(r.out, "Can't found [HPM] ROM...\n") << d.what;
        EXPECT_FALSE(exists("out.bin")) << d.what;
    }
}

// ---- Through the built tool ----

class ThroughTheTool : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running.
    void SetUp() override {
        if (::access(TARVEN_BINARY, X_OK) != 0) GTEST_SKIP() << "tool not built";
    }
    ScratchDir dir;
    // Writes img.bin anew on each call, so a run starts from `image` whatever an earlier one did,
    // and starts the tool inside the scratch folder, where the relative names in `input` resolve.
    ToolRun tool(const Bytes& image, const std::vector<std::string>& args, const std::string& input) {
        write_file_bytes(dir.file("img.bin"), image);
        std::vector<std::string> all = {"img.bin"};
        all.insert(all.end(), args.begin(), args.end());
        return run_tool_process(TARVEN_BINARY, dir.path, all, input);
    }
};

TEST_F(ThroughTheTool, ExtractChosenSlot) {
    Bytes three = random_bytes(0x800, 82);
    ImageLayout l = layout(0x40000, {stored_member("one.rom", random_bytes(0x800, 81), 0x4080),
                                     stored_member("three.rom", three, 0x4082)});
    Bytes image = build_image(l);
    ToolRun r = tool(image, {"/vga", "extract"}, "3\nout.bin\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Enter a choice:Enter an extract file Name:[VGA-3] ROM is extracted\n"), std::string::npos);
    EXPECT_TRUE(read_file_bytes(dir.file("out.bin")) == three);
    EXPECT_TRUE(read_file_bytes(dir.file("img.bin")) == image);
}

// The extracted file appears whole or not at all: a write that fails midway
// (the file size limit) leaves the old file, its mode and no temporary file;
// a complete one replaces it with the mode a new file gets.
TEST_F(ThroughTheTool, ExtractReplacesTheTargetOnlyWhole) {
    Bytes data = random_bytes(0x3000, 91);
    Bytes image = build_image(layout(0x20000, {stored_member("x.rom", data, HPM_ID)}));
    // The limited run below is started through the shell and not through tool(), so the image has
    // to be put in place here.
    write_file_bytes(dir.file("img.bin"), image);
    const Bytes mine = random_bytes(100, 92);
    write_file_bytes(dir.file("out.bin"), mine);
    // A mode that differs from what a new file usually gets, so that keeping the old file and
    // replacing it can be told apart.
    ASSERT_EQ(::chmod(dir.file("out.bin").c_str(), 0600), 0);
    auto mode_of = [&](const std::string& name) {
        struct stat st {};
        EXPECT_EQ(::stat(dir.file(name).c_str(), &st), 0);
        return st.st_mode & 07777;
    };

    // An ignored signal stays ignored across exec, so going over the limit makes the write fail
    // instead of killing the tool. The limit of 4 blocks is 2048 or 4096 bytes depending on the
    // shell's unit, and either is less than the 0x3000 bytes to be written.
    const std::string limited =
        std::string("trap '' XFSZ; ulimit -f 4; exec '") + TARVEN_BINARY + "' img.bin /hpm extract";
    ToolRun cut = run_tool_process("/bin/sh", dir.path, {"-c", limited}, "out.bin\n");
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_NE(without_breaks(cut.out).find("Can't write out.bin file, nothing extracted"), std::string::npos)
        << cut.out;
    EXPECT_TRUE(read_file_bytes(dir.file("out.bin")) == mine);
    EXPECT_EQ(mode_of("out.bin"), 0600u);

    ToolRun whole = tool(image, {"/hpm", "extract"}, "out.bin\n");
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_TRUE(read_file_bytes(dir.file("out.bin")) == data);
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // expected mode is 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(mode_of("out.bin"), 0666u & ~mask);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"img.bin", "out.bin"}));
}

// vga.rom lies at 0x9021 to 0x11044, across the boundary, so both halves change. It fills the one
// VGA slot, which is why no input is needed.
TEST_F(ThroughTheTool, ReleaseAcrossTheBoundaryFixesTheChecksum) {
    ImageLayout l = layout(0x40000, {stored_member("a.rom", random_bytes(0x9000, 1), 0x4010),
                                     stored_member("vga.rom", random_bytes(0x8000, 2), 0x4080),
                                     stored_member("c.rom", random_bytes(0x1000, 3), 0x4011)});
    Bytes image = build_image(l);
    ToolRun r = tool(image, {"/vga", "release"}, "");
    EXPECT_EQ(r.status, 0);
    Bytes after = read_file_bytes(dir.file("img.bin"));
    expect_gapless_without(l, image, after, 1, "through the tool");
    // Moving components changes the bytes the image checksum covers, so the tool has to bring it
    // up to date when it stores the image. The in-process tests don't look at it.
    EXPECT_TRUE(checksum_matches(after, *image_checksum_offset(l)));
}

TEST_F(ThroughTheTool, InvalidAnswerKeepsEarlierWork) {
    ImageLayout l = layout(0x20000, {stored_member("hpm.rom", random_bytes(0x400, 1), HPM_ID),
                                     stored_member("one.rom", random_bytes(0x400, 2), 0x4080),
                                     stored_member("two.rom", random_bytes(0x400, 3), 0x4081),
                                     stored_member("hpc.rom", random_bytes(0x400, 4), 0x4006)});
    Bytes image = build_image(l);
    ToolRun r = tool(image, {"/hpm", "release", "/vga", "release", "/hpc", "release"}, "9\n");
    EXPECT_EQ(r.status, 0);
    // The release line has no line end of its own; the next option's text
    // starts on a row of its own all the same.
    EXPECT_NE(r.out.find("[HPM] ROM is release\nVGA ROM - - - [1]"), std::string::npos) << r.out;
    Bytes after = read_file_bytes(dir.file("img.bin"));
    // The "/hpm" release stayed in the window and was stored at the end; "/hpc" was never run.
    expect_gapless_without(l, image, after, 0, "run ended at the menu");
    EXPECT_TRUE(checksum_matches(after, *image_checksum_offset(l)));
}

}  // namespace

// A damaged record whose area end lies past the decompression block and the
// record (128 KB): the area ends below them, so a release erases neither and
// the image keeps its layout; --verify names the overlap.
TEST_F(ThroughTheTool, ReleaseNeverErasesTheBootBlockData) {
    for (uint16_t decompression : {uint16_t{0xC000}, uint16_t{0xFFFF}}) {
        ImageLayout l = layout(0x20000, {stored_member("oem1.bin", random_bytes(0x800, 83), 0x4013),
                                         stored_member("oem2.bin", random_bytes(0x800, 84), 0x4014)});
        l.old_format = true;
        l.area_end_field = 0xFFFF;
        l.decompression_at = decompression;
        Bytes image = build_image(l);
        ToolRun r = tool(image, {"/oem1", "release"}, "");
        EXPECT_EQ(r.status, 0) << r.err;
        Bytes after = read_file_bytes(dir.file("img.bin"));
        const uint32_t record = 0x10000 + BUILDER_RECORD_AT;
        ASSERT_EQ(after.size(), image.size());
        // Everything from the record on stays, the checksum bytes aside.
        uint32_t a = decompression == 0xFFFF ? 0x1FFFE : 0x1CFFE;
        for (uint32_t i = record; i < image.size(); ++i) {
            if (i == a || i == a + 1) continue;
            ASSERT_EQ(after[i], image[i]) << std::hex << i << " D " << decompression;
        }
        EXPECT_EQ(check_chain(after, l).entries.size(), 1u);

        ToolRun v = run_tool_process(TARVEN_BINARY, dir.path, {"--verify", "img.bin"});
        EXPECT_NE((v.out + v.err).find("the record's area end 1FFFFh overlaps the decompression block or the record; the area is "
                             "taken to end at 1B800h"),
                  std::string::npos)
            << v.out;
    }
}
