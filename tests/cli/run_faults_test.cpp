// Whole runs against inputs that used to lose files or hang: extracts onto
// the image, output that can't be written, colour, huge declared sizes and
// add-ins that are not regular files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "builder.h"
#include "lzh/member.h"
#include "run_tool.h"

namespace {

// Runs the tool as a separate process in a scratch folder and judges it by exit status, printed
// text and the bytes left on disk. A Fixture builds an image, writes it as img.bin and keeps the
// original bytes, so a test can tell whether a run changed it. Several tests also compare the
// folder's names, which shows files left behind or created by mistake, and two of them put a time
// limit on runs that could otherwise hang. Tests that need /dev/full or script(1) are skipped
// where it is missing.
const std::string TOOL = TARVEN_BINARY;
constexpr uint16_t LOGO_ID = 0x4000, MICROCODE_ID = 0x4001, VGA_ID = 0x4080;

// Each image has the same system BIOS member, so the tests differ just in the chain they pass. The
// chain may be empty, as in the colour test.
ImageLayout with_chain(std::vector<Bytes> chain) {
    ImageLayout l;
    l.system_bios = stored_member("system.bin", random_bytes(0x6000, 1), 0x5000);
    l.chain = std::move(chain);
    return l;
}

// The order of a directory_iterator is unspecified, so the names are sorted before they are
// compared with a literal list.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct Fixture {
    ScratchDir dir;
    Bytes image;
    // The bytes are kept in memory as well as written out: image stays the original, while now()
    // reads what the last run left on disk.
    explicit Fixture(const ImageLayout& l) : image(build_image(l)) { write_file_bytes(dir.file("img.bin"), image); }
    ToolRun run(const std::vector<std::string>& args, const std::string& input = "") {
        return run_tool_process(TOOL, dir.path, args, input);
    }
    Bytes now() const { return read_file_bytes(dir.file("img.bin")); }
};

TEST(RunFaults, ExtractOntoTheImageOrAWorkFileIsRefused) {
    Fixture f(with_chain({stored_member("logo.bmp", text_bytes(3000), LOGO_ID)}));
    // The image can now be reached by four spellings: its plain name, one with "./", a symbolic
    // link and a hard link. Comparing names would catch just the first, so the refusal has to
    // recognise the file itself.
    ASSERT_EQ(::symlink("img.bin", f.dir.file("link.bin").c_str()), 0);
    ASSERT_EQ(::link(f.dir.file("img.bin").c_str(), f.dir.file("hard.bin").c_str()), 0);
    const struct {
        const char* answer;
        const char* why;
    } cases[] = {
        {"img.bin", "it is the image being edited"},  {"./img.bin", "it is the image being edited"},
        {"link.bin", "it is the image being edited"}, {"hard.bin", "it is the image being edited"},
        {"bios.rom", "it is a work file of this run"},
    };
    for (const auto& c : cases) {
        ToolRun r = f.run({"img.bin", "/logo", "extract"}, std::string(c.answer) + "\n");
        // A refused extract doesn't fail the run here, so the status alone says nothing and the
        // message has to be checked.
        EXPECT_EQ(r.status, 0) << c.answer;
        std::string out = r.out;
        out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());  // the row may wrap
        EXPECT_NE(out.find(std::string("Can't extract to ") + c.answer + ": " + c.why), std::string::npos) << r.out;
        EXPECT_EQ(out.find("extracted"), std::string::npos) << c.answer;
        EXPECT_EQ(f.now(), f.image) << c.answer;
        EXPECT_EQ(read_file_bytes(f.dir.file("hard.bin")), f.image) << c.answer;
    }
    // The names also show that the refused runs left no bios.rom behind and made no new file.
    EXPECT_EQ(names_in(f.dir.path), (std::vector<std::string>{"hard.bin", "img.bin", "link.bin"}));

    // Nor onto the file the run writes the image to, or its backup.
    const struct {
        const char* option;
        const char* answer;
        const char* why;
    } outputs[] = {
        {"--output=out.bin", "out.bin", "it is the image being edited"},
        {"--backup", "img.bin.bak", "it is the backup of this run"},
    };
    for (const auto& c : outputs) {
        Fixture g(with_chain({stored_member("logo.bmp", text_bytes(3000), LOGO_ID)}));
        // With --output=out.bin the file to protect doesn't exist before the run, so the refusal
        // can't depend on finding it on disk.
        ToolRun r = g.run({"img.bin", c.option, "/logo", "extract"}, std::string(c.answer) + "\n");
        std::string out = r.out;
        out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
        EXPECT_NE(out.find(std::string("Can't extract to ") + c.answer + ": " + c.why), std::string::npos) << r.out;
        EXPECT_EQ(out.find("extracted"), std::string::npos) << c.option;
        EXPECT_EQ(g.now(), g.image) << c.option;
    }
}

int shell_status(const std::string& command) {
    int status = std::system(command.c_str());
    // WEXITSTATUS has a meaning only after a normal exit. The -1 for other endings can't be
    // mistaken for a real status, which lies in 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RunFaults, OutputThatCannotBeWrittenFailsTheRun) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    Fixture f(with_chain({stored_member("logo.bmp", text_bytes(3000), LOGO_ID)}));
    // The paths are put in single quotes, so a space in the scratch folder's name doesn't split
    // the command.
    std::string in = "cd '" + f.dir.path + "' && '" + TOOL + "' ";
    // Writes to /dev/full fail with "no space left". The same command to /dev/null next must give
    // 0, which shows that the lost output causes the 1.
    EXPECT_EQ(shell_status(in + "img.bin /d > /dev/full"), 1);
    EXPECT_EQ(shell_status(in + "img.bin /d > /dev/null"), 0);
    // Standard error: the hard-link notice can't be written; the release itself is done.
    ASSERT_EQ(::link(f.dir.file("img.bin").c_str(), f.dir.file("hard.bin").c_str()), 0);
    EXPECT_EQ(shell_status(in + "img.bin /logo release > /dev/null 2> /dev/full"), 1);
    // Status 1 doesn't mean that nothing was done: the image was changed even though the notice
    // was lost.
    EXPECT_NE(f.now(), f.image);
}

TEST(RunFaults, ColourFollowsNoColorAndTerm) {
    // A terminal is needed for colour at all: script(1) gives the run one.
    if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1)";
    Fixture f(with_chain({}));
    const struct {
        const char* env;
        bool colour;
    } cases[] = {
        {"TERM=xterm", true},
        {"TERM=xterm NO_COLOR=", true},  // empty counts as unset
        {"TERM=xterm NO_COLOR=1", false},
        {"TERM=dumb", false},
    };
    for (const auto& c : cases) {
        // "/ncr" alone: its default file is missing, which is a highlighted line.
        std::string command = "cd '" + f.dir.path + "' && env -i PATH=/usr/bin:/bin " + c.env +
                              " script -qec \"'" + TOOL + "' img.bin /ncr\" /dev/null < /dev/null > screen.txt";
        ASSERT_EQ(shell_status(command), 0) << c.env;
        Bytes screen = read_file_bytes(f.dir.file("screen.txt"));
        std::string text(screen.begin(), screen.end());
        EXPECT_NE(text.find("Not found"), std::string::npos) << c.env;
        EXPECT_EQ(text.find("\x1b[1;37mNot found") != std::string::npos, c.colour) << c.env << ": " << text;
        // The line before checks the exact highlight; this one makes sure that no other escape
        // sequence gets through when colour is off.
        EXPECT_EQ(text.find('\x1b') != std::string::npos, c.colour) << c.env;
    }
}

// A packed member whose header says it unpacks to 4 GB.
Bytes claims_4gb(const std::string& name, uint16_t id) {
    Bytes m = packed_member(name, text_bytes(4096), id);
    // The edits below rely on fixed header positions, and the method digit at its expected place
    // confirms the layout.
    EXPECT_EQ(m[5], '5');
    put_le32(m.data() + 11, 0xFFFFFFFFu);  // original_size
    unsigned sum = 0;
    // The header's checksum has to match again, or the member could be refused for that and not
    // for its size. Byte 0 counts the header bytes from index 2 on: a count of 30 sums indexes 2
    // to 31. The low eight bits of the sum go into byte 1.
    for (size_t i = 2; i < size_t{m[0]} + 2; ++i) sum += m[i];
    m[1] = static_cast<uint8_t>(sum);
    return m;
}

TEST(RunFaults, MemberClaimingFourGigabytesIsStoppedAtOnce) {
    const struct {
        const char* what;
        Bytes member;
        std::vector<std::string> args;
        std::string input;
        // Rows that leave out the last two fields get these defaults: a failed run and the message
        // on a line of its own.
        int status = 1;
        std::string says = "Member too large to unpack\n";
    } cases[] = {
        {"extract", claims_4gb("logo.bmp", LOGO_ID), {"img.bin", "/logo", "extract"}, "out.bin\n"},
        // The listing goes on past it: the failure is that component's.
        {"listing", claims_4gb("cpu.bin", MICROCODE_ID), {"img.bin", "/d"}, "", 0,
         "could not be read: member too large to unpack\n"},
        {"add", claims_4gb("vga.rom", VGA_ID), {"img.bin", "/vga", "vga.rom"}, ""},
    };
    for (const auto& c : cases) {
        Fixture f(with_chain({c.member}));
        // Written for each row, though just the add uses it, so the list of names expected at the
        // end is the same for the three.
        write_file_bytes(f.dir.file("vga.rom"), option_rom(0x1234, 0x1111, 4096, 2));
        auto start = std::chrono::steady_clock::now();
        ToolRun r = f.run(c.args, c.input);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.status, c.status) << c.what << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << r.out;
        // The limit catches a tool that starts unpacking towards 4 GB before it gives up, even if
        // its final message is right.
        EXPECT_LT(took, 1.0) << c.what;
        EXPECT_EQ(f.now(), f.image) << c.what;
        // The work file may or may not be there after the run; remove() accepts both, and the
        // names can then be compared.
        std::filesystem::remove(f.dir.file("bios.rom"));
        EXPECT_EQ(names_in(f.dir.path), (std::vector<std::string>{"img.bin", "vga.rom"})) << c.what;
    }
}

TEST(RunFaults, AddInsThatAreNotRegularFilesOrTooLargeAreRefused) {
    Fixture f(with_chain({stored_member("logo.bmp", text_bytes(3000), LOGO_ID)}));
    // Opening a fifo for reading normally blocks until a writer comes, and none does here, so a
    // tool that opened it first would hang.
    ASSERT_EQ(::mkfifo(f.dir.file("fifo.rom").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(f.dir.file("folder.rom").c_str(), 0755), 0);
    // /dev/zero never reaches an end of file. Through the link, the tool has to look at the
    // target's type and not at the link's own.
    ASSERT_EQ(::symlink("/dev/zero", f.dir.file("zero.rom").c_str()), 0);
    {
        std::FILE* huge = std::fopen(f.dir.file("huge.rom").c_str(), "wb");
        ASSERT_TRUE(huge);
        // 16 << 20 is 16777216, and the one byte more gives the 16777217 in the expected message.
        ASSERT_EQ(::ftruncate(fileno(huge), (16 << 20) + 1), 0);  // sparse: quick to make
        std::fclose(huge);
    }
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"fifo.rom", "fifo.rom is not a regular file\n"},
        {"folder.rom", "folder.rom is not a regular file\n"},
        {"zero.rom", "zero.rom is not a regular file\n"},
        {"/dev/zero", "/dev/zero is not a regular file\n"},
        {"huge.rom", "huge.rom is too large to add: 16777217 bytes, the image has room for 131072\n"},
    };
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        ToolRun r = f.run({"/err", "img.bin", "/oem1", c.name});
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.status, 1) << c.name;
        // The whole output is compared, so the reason has to come once, between the banner and the
        // summary line.
        EXPECT_EQ(r.out, "Tarven V1.32\n" + c.message + "\n!!! Combine OEM1 have some error.\n") << c.name;
        EXPECT_LT(took, 2.0) << c.name;
        EXPECT_EQ(f.now(), f.image) << c.name;
    }
    EXPECT_EQ(names_in(f.dir.path), (std::vector<std::string>{"fifo.rom", "folder.rom", "huge.rom", "img.bin", "zero.rom"}));

    // A refused "/isa" file still takes its address: the next group runs.
    ToolRun r = f.run({"img.bin", "/isa", "folder.rom", "C800", "/logo", "release"});
    EXPECT_NE(r.out.find("folder.rom is not a regular file\n"), std::string::npos) << r.out;
    EXPECT_NE(f.now(), f.image) << "the logo was not released:\n" << r.out;
}

}  // namespace
