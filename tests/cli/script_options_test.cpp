// The long options for scripts, as whole-process runs on built images:
// --slot/--to against piped answers, --force, --quiet, --strict and their
// refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "builder.h"
#include "run_tool.h"

namespace {

// Runs the built tool on a small image in a scratch folder and compares exit status, both output
// streams and the folder's contents. A Fixture holds the layout, the original image bytes and the
// folder; run() starts the tool there, and folder() or ids() reads back what it left. Many tests
// do the same work twice, once with and once without a long option, and put the image back in
// between so both runs start alike. Statuses follow one pattern: 2 for a refused command line, 1
// for a failed --strict run, and 0 for failures without --strict.
const std::string TOOL = TARVEN_BINARY;
const std::string BANNER = "Tarven V1.32\n";

// VGA slots 1 and 3, one PCI slot (A), a logo and an ACPI table; the second
// VGA ROM lies in the second half.
ImageLayout script_layout() {
    ImageLayout l;
    l.system_bios = stored_member("system.bin", random_bytes(0x6000, 1), 0x5000);
    // The order here is the order ids() reports. VGA slots count from 0x4080, so 0x4082 is slot 3
    // (0x4082 - 0x4080 + 1), and the gap at 0x4081 is what makes --slot=2 a wrong answer in the
    // tests below.
    l.chain = {stored_member("one.rom", option_rom(0x1111, 0x0001, 0x2000, 2), 0x4080),
               stored_member("logo.bmp", random_bytes(0xE000, 3), 0x4000),
               stored_member("three.rom", option_rom(0x1111, 0x0003, 0x2000, 4), 0x4082),
               stored_member("nic.rom", option_rom(0x2222, 0x0001, 0x1000, 5), 0x4086),
               stored_member("acpi.bin", text_bytes(0x800), 0x4003)};
    return l;
}

using Folder = std::map<std::string, Bytes>;

// Members are initialised in the order they are declared, so layout has to stay before image,
// which is built from it. The layout is kept because ids() needs it to check the chain.
struct Fixture {
    ScratchDir dir;
    ImageLayout layout;
    Bytes image;
    explicit Fixture(ImageLayout l = script_layout()) : layout(std::move(l)), image(build_image(layout)) {
        write_file_bytes(dir.file("img.bin"), image);
    }
    ToolRun run(const std::vector<std::string>& args, const std::string& input = "") {
        return run_tool_process(TOOL, dir.path, args, input);
    }
    Bytes now() const { return read_file_bytes(dir.file("img.bin")); }
    // Names are paired with contents, so comparing two of these maps shows a file that was added,
    // removed or changed. Files are read through symbolic links, so a link and a plain copy of its
    // target look the same here.
    Folder folder() const {
        Folder files;
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            files[e.path().filename().string()] = read_file_bytes(e.path().string());
        return files;
    }
    // Back to the image alone.
    void reset() {
        // Whatever the run before left is removed, directories too, so a second run can't profit
        // from the first one's files.
        for (const auto& e : std::filesystem::directory_iterator(dir.path)) std::filesystem::remove_all(e.path());
        write_file_bytes(dir.file("img.bin"), image);
    }
    std::vector<uint16_t> ids() const {
        std::vector<uint16_t> v;
        // The image is read from disk again at each call, so the list shows the state after the
        // latest run.
        for (const ChainEntry& e : check_chain(now(), layout).entries) v.push_back(e.component_id);
        return v;
    }
};

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// ---- --slot / --to ----

TEST(ScriptOptions, SlotAndToMatchPipedAnswers) {
    // The two argument lists describe the same work: the first needs the input typed at the
    // prompts, the second carries those answers as options and gets no input.
    struct Case {
        const char* what;
        std::vector<std::string> piped_args;
        std::string input;
        std::vector<std::string> answered_args;
    };
    // A choice takes one character from the input and a name ends at a blank or line end, so "3
    // a.rom nic.out" answers one menu and two names. The last row has a single PCI slot, so no
    // choice is asked, yet --slot=A is accepted because it names that slot.
    const Case cases[] = {
        {"choice and name", {"img.bin", "/vga", "extract"}, "3\nout.rom\n",
         {"img.bin", "--slot=3", "--to", "out.rom", "/vga", "extract"}},
        {"release from a menu", {"img.bin", "/vga", "release"}, "3", {"img.bin", "--slot", "3", "/vga", "release"}},
        {"answers between option and keyword", {"img.bin", "/vga", "extract"}, "1 first.rom",
         {"img.bin", "/vga", "--slot=1", "--to=first.rom", "extract"}},
        {"a queue of answers before two groups", {"img.bin", "/vga", "extract", "/pci", "extract"}, "3 a.rom nic.out",
         {"img.bin", "--slot=3", "--to=a.rom", "--to=nic.out", "/vga", "extract", "/pci", "extract"}},
        {"one slot: no choice asked", {"img.bin", "/pci", "extract"}, "out.rom\n",
         {"img.bin", "--slot=A", "--to=out.rom", "/pci", "extract"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        ToolRun piped = f.run(c.piped_args, c.input);
        Folder after_piped = f.folder();
        ASSERT_EQ(piped.status, 0);
        // Two runs that both do nothing would also agree with each other, so the piped run must
        // first have changed something.
        ASSERT_NE(after_piped, (Folder{{"img.bin", f.image}})) << "the piped run did nothing";
        f.reset();
        ToolRun answered = f.run(c.answered_args);
        EXPECT_EQ(answered.status, piped.status);
        // Equal output means that the prompts are still printed when options answer them; it takes
        // --quiet to hide them.
        EXPECT_EQ(answered.out, piped.out);
        EXPECT_EQ(answered.err, piped.err);
        EXPECT_EQ(f.folder(), after_piped);
    }
}

TEST(ScriptOptions, AnswersForTwoMenusInOneRun) {
    // Piped input can't answer two menus (the choice takes one character and
    // the blank after a name is the next choice); the answers can.
    Fixture f;
    // Answers go to the next group that can take them. The first /vga gets 3 and b.rom, the second
    // gets 1 and a.rom, and the last takes 3 for its release. Within one group the order of --slot
    // and --to doesn't matter, as the second pair shows.
    ToolRun r = f.run({"img.bin", "--slot=3", "--to=b.rom", "/vga", "extract", "--to=a.rom", "--slot=1", "/vga",
                       "extract", "--slot=3", "/vga", "release"});
    EXPECT_EQ(r.status, 0) << r.out;
    // The builder gives the same bytes for the same arguments, so these calls repeat those in
    // script_layout().
    EXPECT_EQ(read_file_bytes(f.dir.file("a.rom")), option_rom(0x1111, 0x0001, 0x2000, 2));
    EXPECT_EQ(read_file_bytes(f.dir.file("b.rom")), option_rom(0x1111, 0x0003, 0x2000, 4));
    // Slot 3 was extracted and then released, so 0x4082 is gone and the others keep their order.
    std::vector<uint16_t> expected = {0x4080, 0x4000, 0x4086, 0x4003};
    EXPECT_EQ(f.ids(), expected);
}

TEST(ScriptOptions, OneSlotMenuDoesNotTakeTheChoiceAsTheName) {
    // Piped, the "1" meant for a menu that is not shown becomes the file name.
    Fixture f;
    ToolRun piped = f.run({"img.bin", "/pci", "extract"}, "1\nout.rom\n");
    EXPECT_EQ(piped.status, 0);
    Folder files = f.folder();
    EXPECT_TRUE(files.count("1"));
    EXPECT_FALSE(files.count("out.rom"));

    f.reset();
    // The input holds the same misleading "1" as before. With both answers given as options it
    // must not be used, so no file of that name may appear.
    ToolRun answered = f.run({"img.bin", "--slot=A", "--to=out.rom", "/pci", "extract"}, "1\nother\n");
    EXPECT_EQ(answered.status, 0);
    files = f.folder();
    EXPECT_FALSE(files.count("1"));
    // An assertion, because files[...] on a missing name would insert an empty entry and the next
    // line would then report wrong contents for a file that isn't there.
    ASSERT_TRUE(files.count("out.rom"));
    EXPECT_EQ(files["out.rom"], option_rom(0x2222, 0x0001, 0x1000, 5));
}

TEST(ScriptOptions, AnswersThatCannotBeUsedFailTheirOption) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    };
    // Five ways for an answer not to fit: a gap in the menu, a character that is no slot, the
    // wrong letter for a single slot, a slot for a kind that has none, and a file name where no
    // file is written.
    const Case cases[] = {
        {"not in a menu of two", {"--slot=2", "/vga", "extract"}, "--slot=2 names no listed slot of [VGA]; nothing extracted"},
        {"no slot character at all", {"--slot=#", "/vga", "release"}, "--slot=# names no listed slot of [VGA]; nothing released"},
        {"not the one slot listed", {"--slot=B", "--to=x.rom", "/pci", "extract"},
         "--slot=B names no listed slot of [PCI]; nothing extracted"},
        {"a kind without slots", {"--slot=1", "/logo", "release"}, "--slot=1 names no listed slot of [Logo]; nothing released"},
        {"a name for a release", {"--to=x.rom", "/logo", "release"}, "--to=x.rom: a release writes no file; nothing released"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        std::vector<std::string> args = {"img.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The run goes on with the next group.
        args.insert(args.end(), {"/acpi", "release"});
        // The input offers usable answers on purpose. If the tool fell back to it after a wrong
        // --slot, slot 1 would be released or from-stdin.rom written, and the checks below would
        // see it.
        ToolRun r = f.run(args, "1\nfrom-stdin.rom\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(contains(r.out, c.message + "\n")) << r.out;
        EXPECT_TRUE(contains(r.out, "[ACPI] ROM is release")) << r.out;
        // Just the ACPI table, 0x4003, is gone: the failed group changed nothing and the group
        // after it still ran.
        std::vector<uint16_t> expected = {0x4080, 0x4000, 0x4082, 0x4086};
        EXPECT_EQ(f.ids(), expected);
        // One file means the image alone, so the work file is cleaned up as well.
        Folder files = f.folder();
        EXPECT_EQ(files.size(), 1u) << "an answer that failed wrote a file";
    }
}

TEST(ScriptOptions, AnswersNoGroupTakesAreRefusedBeforeAnything) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Each group takes at most one answer of a kind, from those before it. In the last row a.rom
    // goes to /vga and b.rom to /pci, which leaves c.rom with no group. A --slot after the last
    // group has nothing to answer either.
    const std::vector<Case> cases = {
        {{"img.bin", "/logo", "release", "/vga", "extract", "--slot=1"},
         "tarven: --slot=1 has no release or extract option after it to answer\n"},
        // One group after two answers of a kind: the second would be dropped.
        {{"img.bin", "--slot=1", "--slot=2", "/vga", "extract"},
         "tarven: --slot=2 is one answer too many: each release or extract option takes one --slot\n"},
        {{"img.bin", "--to=a.rom", "/vga", "extract", "--to=b.rom", "--to=c.rom", "/pci", "extract"},
         "tarven: --to=c.rom is one answer too many: each release or extract option takes one --to\n"},
    };
    for (const Case& c : cases) {
        Fixture f;
        ToolRun r = f.run(c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        // The refusal comes before any work, so the first group doesn't run even where it could
        // have, such as the /logo release in the first row.
        EXPECT_EQ(f.folder(), (Folder{{"img.bin", f.image}}));
    }
}

// With a long option, whatever the option groups would stop at is a usage
// error before anything is read or written; without one the run is as before.
TEST(ScriptOptions, StrayArgumentsAndRefusedLinesAreUsageErrorsWithLongOptions) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The rows cover a stray word, an unknown dash or slash option, a line without options, a
    // group without its argument, /d followed by another group, and an empty line. Where a row
    // names new.rom, that file exists, so the refusal can't come from a missing add-in.
    const std::vector<Case> cases = {
        {{"img.bin", "/vga", "new.rom", "foo"}, "tarven: 'foo' is not an option (see tarven --help)\n"},
        {{"img.bin", "/vga", "new.rom", "-q"}, "tarven: '-q' is not an option (see tarven --help)\n"},
        {{"img.bin", "/foo", "new.rom"}, "tarven: '/foo' is not an option (see tarven --help)\n"},
        // "/other" takes its address, "/isa" an address after its file: neither is stray.
        {{"img.bin", "/other", "8000:0", "new.rom", "/isa", "new.rom", "c800:0", "/vga", "release", "junk"},
         "tarven: 'junk' is not an option (see tarven --help)\n"},
        {{"img.bin"}, "tarven: no option after img.bin (see tarven --help)\n"},
        {{"img.bin", "/vga"}, "tarven: /vga needs a file, release or extract after it (see tarven --help)\n"},
        {{"img.bin", "/d", "/vga", "new.rom"}, "tarven: /d lists alone; '/vga' follows it (see tarven --help)\n"},
        {{}, "tarven: no image name and no option (see tarven --help)\n"},
    };
    const char* const long_options[] = {"--force", "--strict", "--json"};
    size_t k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        Fixture f;
        write_file_bytes(f.dir.file("new.rom"), option_rom(0x3333, 0x0001, 0x1000, 7));
        const Folder before = f.folder();
        std::vector<std::string> args = c.args;
        // The three options take turns: rows 1, 4 and 7 get --force, rows 2, 5 and 8 --strict,
        // rows 3 and 6 --json. The strict check must therefore not hang on one special option. Put
        // last, the option also comes after the stray argument it turns into an error.
        args.push_back(long_options[k++ % 3]);
        ToolRun r = f.run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(f.folder(), before);

        // This comes second because it may change the image; the comparison with the folder's
        // first state is already done.
        ToolRun plain = f.run(c.args);
        EXPECT_EQ(plain.status, 0);
        // The hint to --help marks the new usage errors, so its absence shows that the old
        // handling still applies.
        EXPECT_EQ(plain.err.find("(see tarven --help)"), std::string::npos) << plain.err;
    }
    // An argument the groups do reach is no usage error.
    Fixture f;
    write_file_bytes(f.dir.file("new.rom"), option_rom(0x3333, 0x0001, 0x1000, 7));
    // The address c800:0 belongs to /isa and must not be taken for a stray argument, and --quiet
    // at the end turns the check on.
    ToolRun r = f.run({"img.bin", "/isa", "new.rom", "c800:0", "/oem0", "new.rom", "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(ScriptOptions, PromptWithoutAnswerFailsTheOptionWhenNoOneCanType) {
    // Standard input is a file here: with a long option, the end of input at a
    // prompt fails that option and the run goes on.
    Fixture f;
    // No input is given, so the choice prompt meets the end of input at once. The ACPI release
    // after it is there to show whether the run goes on.
    ToolRun r = f.run({"--strict", "img.bin", "/vga", "release", "/acpi", "release"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "Enter a choice:\nNo slot chosen (no --slot and no answer on standard input); "
                                "nothing released\n[ACPI] ROM is release"))
        << r.out;
    // The reason is the same sentence as in the output, here with the failed group before it and
    // "nothing written" after it.
    EXPECT_EQ(r.err, "tarven: /vga release failed: No slot chosen (no --slot and no answer on standard input); "
                     "nothing released; nothing written\n");
    EXPECT_EQ(f.now(), f.image);  // the ACPI table's release is not written either

    f.reset();
    // The slot is answered but the name isn't, so now the second prompt is the one that fails.
    r = f.run({"--strict", "img.bin", "--slot=3", "/vga", "extract"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarven: /vga extract failed: No extract file name given, nothing extracted; nothing written\n");

    // Without long options the end of input still ends the run.
    f.reset();
    r = f.run({"img.bin", "/vga", "release", "/acpi", "release"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(contains(r.out, "ACPI"));
    // The five components are all still there: the run stopped at the first prompt and the ACPI
    // group was never reached.
    EXPECT_EQ(f.ids().size(), 5u);
}

// ---- --force ----

TEST(ScriptOptions, ExtractReplacesAFileOnlyWithForce) {
    const Bytes nic = option_rom(0x2222, 0x0001, 0x1000, 5);
    const Bytes block = kbc_block(0x10, 0x04);
    ImageLayout with_kbc = script_layout();
    with_kbc.kbc = block;
    struct Case {
        const char* what;
        ImageLayout layout;
        std::vector<std::string> group;
        Bytes extracted;
    };
    // A component comes out of the chain and the keyboard block from its own place in the image,
    // and both must protect an existing file in the same way.
    const Case cases[] = {
        {"component", script_layout(), {"/pci", "extract"}, nic},
        {"keyboard block", with_kbc, {"/KBC", "extract"}, block},
    };
    const Bytes mine = text_bytes(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.layout);
        write_file_bytes(f.dir.file("out.rom"), mine);
        std::vector<std::string> args = {"img.bin", "--to=out.rom"};
        args.insert(args.end(), c.group.begin(), c.group.end());
        ToolRun refused = f.run(args);
        EXPECT_EQ(refused.status, 0);
        // The name prompt is printed although --to answers it, so the refusal follows on the same
        // line.
        EXPECT_TRUE(contains(refused.out, "Enter an extract file Name:out.rom exists; nothing extracted (use --force)\n"))
            << refused.out;
        EXPECT_EQ(read_file_bytes(f.dir.file("out.rom")), mine);

        // The same arguments with --force added, so the option is the one difference between
        // refusal and replacement.
        args.push_back("--force");
        ToolRun forced = f.run(args);
        EXPECT_EQ(forced.status, 0);
        EXPECT_TRUE(contains(forced.out, "ROM is extracted")) << forced.out;
        EXPECT_EQ(read_file_bytes(f.dir.file("out.rom")), c.extracted);

        // Without any long option the file is replaced, as it always was.
        write_file_bytes(f.dir.file("out.rom"), mine);
        std::vector<std::string> plain = {"img.bin"};
        plain.insert(plain.end(), c.group.begin(), c.group.end());
        ToolRun legacy = f.run(plain, "out.rom\n");
        EXPECT_EQ(legacy.status, 0);
        EXPECT_EQ(read_file_bytes(f.dir.file("out.rom")), c.extracted);
        // Extracting reads from the image: after three runs on it the bytes are still the original
        // ones.
        EXPECT_EQ(f.now(), f.image);
    }
}

// ---- --quiet ----

TEST(ScriptOptions, QuietDropsBannerProgressAndCombineLines) {
    Fixture f;
    write_file_bytes(f.dir.file("TEXT.BIN"), text_bytes(0x5000));
    write_file_bytes(f.dir.file("OEM.LZH"), packed_member("OEM.LZH", random_bytes(0x100, 8), 0x4030));
    const std::vector<std::string> args = {"img.bin", "/oem0", "TEXT.BIN", "/oem1", "OEM.LZH"};
    ToolRun loud = f.run(args);
    ASSERT_EQ(loud.status, 0);
    ASSERT_TRUE(contains(loud.out, "Adding TEXT.BIN ")) << loud.out;
    ASSERT_TRUE(contains(loud.out, "Combine OEM.LZH file to img.bin...")) << loud.out;
    ASSERT_TRUE(contains(loud.err, ".")) << "the test needs progress dots";
    Bytes loud_image = f.now();

    write_file_bytes(f.dir.file("img.bin"), f.image);
    std::vector<std::string> quiet_args = args;
    quiet_args.insert(quiet_args.begin(), "--quiet");
    ToolRun quiet = f.run(quiet_args);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(f.now(), loud_image);

    // Listings, prompts, results and refusals stay.
    ToolRun listed = f.run({"--quiet", "img.bin", "/d"});
    EXPECT_EQ(listed.out.rfind("\n              ********      img.bin BIOS component", 0), 0u) << listed.out;
    ToolRun refused = f.run({"--quiet", "img.bin", "/vga", "MISSING.ROM"});
    EXPECT_EQ(refused.out, "Can't open MISSING.ROM file\n\n");
}

// Under --quiet a prompt that --slot or --to answers is not shown, its menu
// neither; a prompt left to standard input is.
TEST(ScriptOptions, QuietShowsOnlyUnansweredPrompts) {
    // The menu skips number 2 because the image has no VGA ROM there. Rows that leave the choice
    // to the input expect this text before the prompt.
    const std::string menu = "VGA ROM - - - [1] : one.rom\nVGA ROM - - - [3] : three.rom\n";
    struct Case {
        std::vector<std::string> args;
        std::string input, out;
    } cases[] = {
        {{"--slot=3", "/vga", "release"}, "", "[VGA-3] ROM is release\n"},
        {{"/vga", "release"}, "3", menu + "Enter a choice:[VGA-3] ROM is release\n"},
        {{"--slot=3", "--to=v.rom", "/vga", "extract"}, "", "[VGA-3] ROM is extracted\n"},
        {{"--slot=3", "/vga", "extract"}, "v.rom\n", "Enter an extract file Name:[VGA-3] ROM is extracted\n"},
        {{"--to=v.rom", "/vga", "extract"}, "3", menu + "Enter a choice:[VGA-3] ROM is extracted\n"},
        {{"--to=n.rom", "/pci", "extract"}, "", "PCI ROM - - - [A] : nic.rom\n[PCI-A] ROM is extracted\n"},
        // A wrong answer is still refused, on a line of its own.
        {{"--slot=2", "/vga", "release"}, "", "--slot=2 names no listed slot of [VGA]; nothing released\n"},
    };
    for (const Case& c : cases) {
        Fixture f;
        std::vector<std::string> args = {"--quiet", "img.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun r = f.run(args, c.input);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(r.out, c.out);
    }
}

// ---- --strict ----

TEST(ScriptOptions, StrictStatusForEveryKindOfFailure) {
    ImageLayout small = script_layout();
    small.size = 0x20000;
    small.chain = {stored_member("one.rom", option_rom(0x1111, 0x0001, 0x2000, 2), 0x4080)};
    struct Case {
        const char* what;
        ImageLayout layout;
        std::vector<std::string> args;
        std::string input;
        std::string err;  // what --strict adds on standard error
    };
    const Case cases[] = {
        {"release finds nothing", script_layout(), {"img.bin", "/hpm", "release"}, "", "tarven: /hpm release failed: Can't found [HPM] ROM; nothing written\n"},
        {"extract finds nothing", script_layout(), {"img.bin", "/pci", "release", "/pci", "extract"}, "",
         "tarven: /pci extract failed: Can't found [PCI] ROM; nothing written\n"},
        {"an add-in that is missing", script_layout(), {"img.bin", "/oem0", "NONE.BIN"}, "", "tarven: /oem0 NONE.BIN failed: Can't open NONE.BIN file; nothing written\n"},
        {"a default file that is missing", script_layout(), {"img.bin", "/cpucode"}, "",
         "tarven: /cpucode failed: CPUCODE.EXE file open error; nothing written\n"},
        {"a default file that fails without a word", script_layout(), {"img.bin", "/KBC"}, "", "tarven: /KBC failed; nothing written\n"},
        {"no room", small, {"img.bin", "/oem0", "BIG.BIN"}, "",
         "tarven: /oem0 BIG.BIN failed: not enough space (Over 7229h bytes); nothing written\n"},
        {"an invalid menu answer", script_layout(), {"img.bin", "/vga", "release"}, "9", "tarven: /vga release failed; nothing written\n"},
        {"an unlisted --slot", script_layout(), {"img.bin", "--slot=4", "/vga", "release"}, "",
         "tarven: /vga release failed: --slot=4 names no listed slot of [VGA]; nothing released; nothing written\n"},
        {"no keyboard block", script_layout(), {"img.bin", "/KBC", "release"}, "", "tarven: /KBC release failed; nothing written\n"},
        {"a bad address", script_layout(), {"img.bin", "/other", "80G0:0", "x.rom"}, "", "tarven: /other 80G0:0 failed: Input parameter 80G0:0 error; nothing written\n"},
        // An option where the address should be is not the group's: the group is /other alone.
        {"an option for an address", script_layout(), {"img.bin", "/other", "/d"}, "", "tarven: /other failed: Input parameter /d error; nothing written\n"},
        {"an image that is not there", script_layout(), {"none.bin", "/d"}, "", "none.bin file not found\n"},
        {"no image name", script_layout(), {"/d"}, "", "Not settype so unknow BIOS file name...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.layout);
        write_file_bytes(f.dir.file("BIG.BIN"), random_bytes(0x20000, 9));
        ToolRun plain = f.run(c.args, c.input);
        EXPECT_EQ(plain.status, 0);
        Bytes plain_image = f.now();

        write_file_bytes(f.dir.file("img.bin"), f.image);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--strict");
        ToolRun strict = f.run(args, c.input);
        EXPECT_EQ(strict.status, 1);
        EXPECT_EQ(strict.err, plain.err + c.err);
        EXPECT_EQ(f.now(), c.err.find("nothing written") != std::string::npos ? f.image : plain_image)
            << "--strict wrote an image of a failed run";
    }

    // Nothing failed: status 0 and nothing on standard error.
    Fixture f;
    ToolRun ok = f.run({"--strict", "img.bin", "/acpi", "release", "--slot=1", "--to=one.out", "/vga", "extract", "/d"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");
}

// --strict is all or nothing: a run in which one option fails leaves every
// file as it was (image, --output, backup, extracted files new or replaced)
// and says which option failed and why.
TEST(ScriptOptions, StrictRunWithAFailedOptionWritesNothing) {
    Fixture f;
    write_file_bytes(f.dir.file("VGA.BIN"), option_rom(0x3333, 0x0001, 0x1000, 7));
    // At 0x1F000 bytes this ROM doesn't fit. It is added last, so the run fails after its extracts
    // and the first add have already succeeded.
    write_file_bytes(f.dir.file("NIC.ROM"), option_rom(0x4444, 0x0001, 0x1F000, 8));
    write_file_bytes(f.dir.file("old.rom"), Bytes{'o', 'l', 'd'});
    write_file_bytes(f.dir.file("out.bin"), Bytes{'o', 'u', 't'});
    write_file_bytes(f.dir.file("img.bin.bak"), Bytes{'b', 'a', 'k'});
    write_file_bytes(f.dir.file("target.rom"), Bytes{'t'});
    // An extract to link.rom has to go through to target.rom, and undoing it has to restore the
    // target and leave the link a link.
    std::filesystem::create_symlink("target.rom", f.dir.file("link.rom"));
    ::chmod(f.dir.file("old.rom").c_str(), 0640);
    // Inode and permissions are noted too, because the folder comparison sees names and contents
    // only.
    struct stat old_before {};
    ::stat(f.dir.file("old.rom").c_str(), &old_before);
    const Folder before = f.folder();
    // Three kinds of target: a file that is replaced, one that is new, and one reached through a
    // symbolic link. --force is needed for the existing ones.
    const std::vector<std::string> extracts = {"--force", "--slot=1", "--to=old.rom", "/vga", "extract",
                                               "--to=new.rom", "/acpi", "extract", "--to=link.rom", "/pci", "extract"};
    const std::vector<std::string> adds = {"/vga", "VGA.BIN", "/pci", "NIC.ROM", "--strict", "--backup"};

    // Without --strict the same run adds the VGA ROM and refuses the PCI ROM.
    std::vector<std::string> plain_args = {"img.bin", "/vga", "VGA.BIN", "/pci", "NIC.ROM"};
    ToolRun plain = f.run(plain_args);
    ASSERT_NE(f.now(), f.image);
    const std::string room = "img.bin have not enough space for adding ROM. (Over ";
    size_t at = plain.out.find(room);
    ASSERT_NE(at, std::string::npos) << plain.out;
    // Cuts out what stands between "(Over " and the closing bracket. From "(Over 7046h bytes)" it
    // would take "7046h bytes". The shortage is read from the plain run, so the test need not know
    // how well the ROMs pack.
    const std::string over = plain.out.substr(at + room.size(), plain.out.find(')', at) - at - room.size());
    const std::string line = "tarven: /pci NIC.ROM failed: not enough space (Over " + over + "); nothing written\n";
    write_file_bytes(f.dir.file("img.bin"), f.image);
    std::filesystem::remove(f.dir.file("bios.rom"));  // the plain run's work file

    // The run is made once with the image written in place and once with --output=out.bin, which
    // exists already and must also keep its old contents.
    const std::vector<std::vector<std::string>> runs = {{"img.bin"}, {"img.bin", "--output=out.bin"}};
    for (const std::vector<std::string>& start : runs) {
        SCOPED_TRACE(start.back());
        std::vector<std::string> args = start;
        args.insert(args.end(), extracts.begin(), extracts.end());
        args.insert(args.end(), adds.begin(), adds.end());
        ToolRun r = f.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, plain.err + line);
        // The folder must equal its first state, so neither new.rom nor a bios.rom may remain.
        // This also makes the second round start from the same files as the first.
        EXPECT_EQ(f.folder(), before);
        struct stat old_after {};
        ::stat(f.dir.file("old.rom").c_str(), &old_after);
        // The same inode means that the original file itself is there, not a copy with equal
        // contents, which would lose its other hard links.
        EXPECT_EQ(old_after.st_ino, old_before.st_ino);
        EXPECT_EQ(old_after.st_mode, old_before.st_mode);
        // folder() reads through links, so it couldn't tell if link.rom had become a plain file
        // with the target's contents.
        EXPECT_TRUE(std::filesystem::is_symlink(f.dir.file("link.rom")));
    }

    // A run whose options all succeed but whose backup can't be made fails
    // as a whole too: the extracted files go back.
    std::filesystem::remove(f.dir.file("img.bin.bak"));
    // A directory that already has the backup's name makes the backup impossible, whatever rights
    // the user running the test has.
    std::filesystem::create_directory(f.dir.file("img.bin.bak"));
    ToolRun no_backup = f.run({"img.bin", "--force", "--slot=1", "--to=old.rom", "/vga", "extract", "--to=new.rom",
                               "/acpi", "extract", "/vga", "VGA.BIN", "--strict", "--backup"});
    EXPECT_EQ(no_backup.status, 1);
    EXPECT_EQ(read_file_bytes(f.dir.file("old.rom")), (Bytes{'o', 'l', 'd'}));
    // The file that was new is removed again and the replaced one gets its old bytes back,
    // although each option had succeeded.
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("new.rom")));
    EXPECT_EQ(f.now(), f.image);
}

// Ended by a signal, a --strict run leaves every file as it was too: here it
// waits at its third prompt, after two extracts (one replacing a file).
TEST(ScriptOptions, StrictRunEndedByASignalWritesNothing) {
    Fixture f;
    write_file_bytes(f.dir.file("old.rom"), Bytes{'o', 'l', 'd'});
    const Folder before = f.folder();
    int input[2];
    // The parent keeps the writing end open and sends nothing, so the tool waits at its prompt. An
    // empty input would give end of file, and the run would fail by itself before the signal.
    ASSERT_EQ(::pipe(input), 0);
    // The name old.rom goes to /vga and new.rom to /acpi, which leaves /pci extract without one.
    // new.rom on disk therefore tells that the second extract is done and the waiting prompt comes
    // next.
    std::vector<std::string> args = {TOOL,           "--strict", "--force", "img.bin",       "--slot=1", "--to=old.rom",
                                     "/vga",         "extract",  "--to=new.rom", "/acpi", "extract",  "/pci",
                                     "extract"};
    pid_t pid = ::fork();
    if (pid == 0) {
        // _exit ends the child without running the test program's exit handlers or flushing output
        // buffers copied from the parent. 127 is the shell's usual status for a command that
        // couldn't be started.
        if (::chdir(f.dir.path.c_str()) != 0) _exit(127);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(input[0], 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close(input[1]);
        std::vector<char*> argv;
        // execve wants a list of writable strings closed by a null pointer. The pointers refer to
        // args, which must stay unchanged until the call.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        char* envp[] = {nullptr};
        ::execve(TOOL.c_str(), argv.data(), envp);
        _exit(127);
    }
    ::close(input[0]);
    // Looks every 10 ms, at most 500 times, so a tool that never gets this far holds up the test
    // for about five seconds and not forever.
    for (int k = 0; k < 500 && !std::filesystem::exists(f.dir.file("new.rom")); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Not an assertion: leaving here would skip the signal and the wait below and leave the child
    // running.
    EXPECT_TRUE(std::filesystem::exists(f.dir.file("new.rom"))) << "the run never reached its third prompt";
    // new.rom can be visible shortly before the tool has finished the extract and asked the next
    // question; the pause lets it reach the prompt.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, SIGTERM);
    // The child is waited for before the pipe is closed. Closed earlier, the pipe would give the
    // tool an end of input, and it might end that way and not by the signal.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(input[1]);
    // The tool has to end by the signal itself, not by an exit with some status after cleaning up,
    // so its caller can see that it was stopped.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(f.folder(), before);
}

}  // namespace
