// The run as a whole process: exit status, "/err" summary, write-back rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "builder.h"
#include "run_tool.h"

namespace {

const std::string TOOL = TARVEN_BINARY;

ImageLayout layout_256k() {
    ImageLayout l;
    l.size = 0x40000;
    l.system_bios = stored_member("system.bin", random_bytes(0x6000, 1), 0x5000);
    l.chain = {stored_member("logo.bmp", text_bytes(3000), 0x4000), stored_member("vga.rom", option_rom(0x1234, 0x1111, 4096, 2), 0x4080)};
    return l;
}

// An image on disk beside its bytes as built, so that a test can compare the file after a run with
// what it was. `layout` must stay declared before `image`: members are initialised in that order,
// and the image is built from the stored layout after `l` has been moved from.
struct Fixture {
    ScratchDir dir;
    ImageLayout layout;
    Bytes image;
    explicit Fixture(ImageLayout l) : layout(std::move(l)), image(build_image(layout)) {
        write_file_bytes(dir.file("img.bin"), image);
    }
    ToolRun run(const std::vector<std::string>& args, const std::string& input = "",
                const std::vector<std::string>& env = {}) {
        return run_tool_process(TOOL, dir.path, args, input, env);
    }
    Bytes now() const { return read_file_bytes(dir.file("img.bin")); }
};

const std::string BANNER = "Tarven V1.32\n";

TEST(Driver, StatusWhenNothingIsDone) {
    Fixture f(layout_256k());
    ToolRun usage = f.run({});
    EXPECT_EQ(usage.status, 0);
    EXPECT_EQ(usage.out.rfind(BANNER + "Syntax:\n", 0), 0u);

    ToolRun no_last = f.run({"/vga", "VGA.BIN"});
    EXPECT_EQ(no_last.status, 0);
    EXPECT_EQ(no_last.out, BANNER + "Not settype so unknow BIOS file name...");

    ToolRun missing = f.run({"none.bin", "/d"});
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.out, BANNER + "none.bin file not found");

    // The environment form finds the image by its _last entry.
    ToolRun by_env = f.run({"/d"}, "", {"_LAST=img"});
    EXPECT_EQ(by_env.status, 0);
    EXPECT_NE(by_env.out.find("img.bin BIOS component"), std::string::npos);
}

TEST(Driver, ShortFileIsRefusedUntouched) {
    ScratchDir dir;
    // One byte less than 0x20000, the size that another test here runs as a 1Mb image.
    Bytes small(0x1FFFF, 0xFF);
    write_file_bytes(dir.file("small.bin"), small);
    ToolRun r = run_tool_process(TOOL, dir.path, {"small.bin", "/d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("small.bin"), std::string::npos);
    EXPECT_EQ(read_file_bytes(dir.file("small.bin")), small);
}

TEST(Driver, ListingAloneWritesNothing) {
    ImageLayout l = layout_256k();
    l.fix_checksum = false;  // a wrong checksum stays wrong: "/d" alone fixes nothing
    Fixture f(l);
    struct stat before {};
    ASSERT_EQ(::stat(f.dir.file("img.bin").c_str(), &before), 0);
    ToolRun r = f.run({"img.bin", "/d"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(f.now(), f.image);
    struct stat after {};
    ASSERT_EQ(::stat(f.dir.file("img.bin").c_str(), &after), 0);
    // Equal bytes alone would not show a rewrite with the same content. Writing in place would
    // move the modification time, and replacing the file by a rename would give it another inode.
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(Driver, RunEndingAtNoOptionKeepsEarlierWorkAndFixesChecksum) {
    ImageLayout l = layout_256k();
    Fixture f(l);
    // The unknown word ends the run where an option should stand: the logo is already released,
    // and "/vga release" behind it is never reached.
    ToolRun r = f.run({"img.bin", "/logo", "release", "nonsense", "/vga", "release"});
    EXPECT_EQ(r.status, 0);
    Bytes now = f.now();
    ChainCheck c = check_chain(now, l);
    ASSERT_EQ(c.entries.size(), 1u);  // the logo is gone, the VGA ROM stays
    EXPECT_EQ(c.entries[0].component_id, 0x4080);
    EXPECT_TRUE(checksum_matches(now, *image_checksum_offset(l)));
}

TEST(Driver, ErrSummaryAndStatus) {
    // "/ncr" alone: its default file is missing, which sets its bit; "/oem4"
    // (OptionCode 33) has no bit. The summary leaves the checksum as it was.
    ImageLayout l = layout_256k();
    // Starting from a checksum that doesn't fit, a fix during the run would show in its two bytes;
    // found as built, they tell that none was made.
    l.fix_checksum = false;
    {
        Fixture f(l);
        ToolRun r = f.run({"/err", "/ncr", "/oem4", "/logo", "release"}, "", {"_last=img"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("\n!!! Combine NCR have some error.\n"), std::string::npos);
        EXPECT_EQ(r.out.find("OEM4 have"), std::string::npos);
        Bytes now = f.now();
        EXPECT_EQ(check_chain(now, l).entries.size(), 1u);  // the release still happened
        auto a = *image_checksum_offset(l);
        EXPECT_EQ(now[a], f.image[a]);
        EXPECT_EQ(now[a + 1], f.image[a + 1]);
    }
    {
        // The same options without "/err": the missing NCR file now shows neither in a summary nor
        // in the status.
        Fixture f(l);
        ToolRun r = f.run({"img.bin", "/ncr", "/oem4"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("!!! Combine"), std::string::npos);
    }
    {
        Fixture f(layout_256k());
        ToolRun r = f.run({"/err", "/oem4"}, "", {"_last=img"});
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Driver, OldFormatRefusesPci) {
    ImageLayout l = layout_256k();
    l.old_format = true;
    Fixture f(l);
    ToolRun r = f.run({"/err", "/pci", "x.rom", "/logo", "release"}, "", {"_last=img"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("WARNING: The BIOS is Old.Please updata.\n\n!!! Combine PCI have some error.\n"),
              std::string::npos);
    EXPECT_EQ(f.now(), f.image);  // later groups are not handled
    // The refused run left the image as it was, so the fixture can serve again. Without "/err" the
    // same refusal ends with status 0.
    ToolRun plain = f.run({"img.bin", "/pci", "x.rom"});
    EXPECT_EQ(plain.status, 0);
}

TEST(Driver, RunEndingDerivations) {
    {
        ImageLayout l = layout_256k();
        // 0x20000 bytes are 131072 * 8 = 1048576 bits, the 1Mb of the message.
        l.size = 0x20000;
        l.system_bios.clear();
        Fixture f(l);
        ToolRun r = f.run({"img.bin", "/KBC", "extract"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, BANNER + "The BIN file is 1Mb ROM, not add KBC ROM\n");
    }
    {
        Fixture f(layout_256k());
        // G is no hexadecimal digit. The exact output also shows that the run stops at the
        // address, without a word about x.rom, which the folder doesn't hold.
        ToolRun r = f.run({"img.bin", "/other", "80G0:0", "x.rom"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, BANNER + "Input parameter 80G0:0 error.");
    }
}

// "release" and "extract" are the option's keyword in any case, and the
// message gives it as typed; any other word after the option is its file.
TEST(Driver, KeywordsInAnyCase) {
    // `input` answers the prompt for the extract's file name. The row with "releases" shows that a
    // keyword must match whole: the longer word is taken for a file, which can't be opened, and
    // the image stays as it was.
    struct Case {
        std::vector<std::string> args;
        std::string input, message;
        bool changed, extracted;
    };
    const Case cases[] = {
        {{"img.bin", "/logo", "RELEASE"}, "", "[Logo] ROM is RELEASE", true, false},
        {{"img.bin", "/logo", "Extract"}, "out.bin\n", "[Logo] ROM is Extract", false, true},
        {{"img.bin", "/vga", "rElEaSe", "/d"}, "", "[VGA-1] ROM is release\n", true, false},
        {{"img.bin", "/logo", "releases"}, "", "Can't open releases file", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        Fixture f(layout_256k());
        ToolRun r = f.run(c.args, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(f.now() != f.image, c.changed);
        EXPECT_EQ(std::filesystem::exists(f.dir.file("out.bin")), c.extracted);
    }
}

TEST(Driver, FatalCodecErrorLeavesImageUntouched) {
    // A -lh5- component whose first code-length list is incomplete.
    Bytes bad = stored_member("bad.rom", Bytes(64, 0xFF), 0x4000);
    bad[5] = '5';  // "-lh5-", the data now reads as a broken stream
    bad[1] = 0;
    // The method is among the bytes that the header sum covers, so the sum is taken again: bytes 2
    // up to bad[0] + 1, without the size and the sum itself. With a stale sum the member could be
    // turned down before its data reaches the decoder, and the decoder's failure is the one wanted
    // here.
    unsigned sum = 0;
    for (size_t i = 2; i < size_t(bad[0]) + 2; ++i) sum += bad[i];
    bad[1] = static_cast<uint8_t>(sum);
    ImageLayout l = layout_256k();
    l.chain = {stored_member("vga.rom", option_rom(0x1234, 0x1111, 4096, 2), 0x4080), bad};
    Fixture f(l);
    // The VGA release comes first and the decoder fails on the logo after it. The file still holds
    // the old bytes, so earlier changes don't reach it when a later option ends the run this way.
    ToolRun r = f.run({"img.bin", "/vga", "release", "/logo", "extract"}, "out.bin\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Bad table\n"), std::string::npos);
    EXPECT_EQ(f.now(), f.image);
    // No work or temporary file is left behind.
    std::vector<std::string> left;
    // The list must match exactly, so out.bin, the name given at the prompt, must not be there
    // either.
    for (const auto& e : std::filesystem::directory_iterator(f.dir.path)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"img.bin"});
}

}  // namespace
