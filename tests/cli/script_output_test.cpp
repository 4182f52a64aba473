// Where a run's results go, as whole-process runs on built images: --output,
// --dry-run, --backup and --work-dir against the same run in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>

#include "builder.h"
#include "run_tool.h"

namespace {

// Each test builds a throwaway folder, runs the tool in it as a separate process, and compares
// exit status, both output streams and the folder's contents. The reference is usually a second
// run without the option under test, so few expected image bytes are spelled out. A fixture keeps
// the image's starting bytes in memory while runs change the copy on disk, and comparing the two
// shows whether a run wrote. A shared table of edits drives the --output and --dry-run tests; the
// others run their steps in sequence.
const std::string TOOL = TARVEN_BINARY;

// The options used below address these members: "/pci extract" has to give back exactly the
// nic.rom bytes. The --work-dir test builds that ROM again with the same arguments, so change both
// together.
ImageLayout output_layout() {
    ImageLayout l;
    l.system_bios = stored_member("system.bin", random_bytes(0x6000, 1), 0x5000);
    l.chain = {stored_member("one.rom", option_rom(0x1111, 0x0001, 0x2000, 2), 0x4080),
               stored_member("logo.bmp", random_bytes(0xE000, 3), 0x4000),
               stored_member("nic.rom", option_rom(0x2222, 0x0001, 0x1000, 5), 0x4086)};
    l.kbc = kbc_block(0x10, 0x04);
    return l;
}

using Folder = std::map<std::string, Bytes>;

// A folder with the image and the files the options use.
struct Fixture {
    ScratchDir dir;
    // Stays as built, whatever a run does to img.bin; now() reads the copy on disk.
    Bytes image = build_image(output_layout());
    Fixture() {
        write_file_bytes(dir.file("img.bin"), image);
        write_file_bytes(dir.file("TEXT.BIN"), text_bytes(0x3000));
        write_file_bytes(dir.file("bios.rom"), text_bytes(77));  // the user's own file of that name
    }
    ToolRun run(const std::vector<std::string>& args, const std::string& input = "") {
        return run_tool_process(TOOL, dir.path, args, input);
    }
    Bytes now() const { return read_file_bytes(dir.file("img.bin")); }
    // Lists regular files of one level only. Subfolders such as "work" do not show up in the
    // result, so a test that makes one has to check it separately.
    Folder folder(const std::string& sub = "") const {
        Folder files;
        for (const auto& e : std::filesystem::directory_iterator(dir.path + "/" + sub))
            if (e.is_regular_file()) files[e.path().filename().string()] = read_file_bytes(e.path().string());
        return files;
    }
};

// The edits each option test runs.
struct Edit {
    const char* what;
    std::vector<std::string> args;  // after the image name
};
const std::vector<Edit>& edits() {
    static const std::vector<Edit> list = {
        {"an add", {"/oem0", "TEXT.BIN"}},
        {"a release", {"/logo", "release"}},
        {"an extract", {"--to=nic.out", "/pci", "extract"}},
        {"a keyboard block extract", {"--to=kbc.out", "/KBC", "extract"}},
        {"a listing alone", {"/d"}},
        {"a failed option", {"/hpm", "release", "/oem1", "TEXT.BIN"}},
    };
    return list;
}

// Long options go before the image name and the edit's own arguments after it, in their given
// order.
std::vector<std::string> with_image(const std::string& image, const std::vector<std::string>& args,
                                    const std::vector<std::string>& long_options = {}) {
    std::vector<std::string> all = long_options;
    all.push_back(image);
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// The same count the dry run gives, made here independently.
std::string expected_dry_run_line(const Bytes& before, const Bytes& after) {
    size_t bytes = 0, ranges = 0;
    // Needs two images of the same length, as after is indexed up to the size of before.
    for (size_t i = 0; i < before.size(); ++i) {
        bool differs = before[i] != after[i];
        // A range opens at a differing byte whose left neighbour is equal, or at offset 0. For 1 2
        // 3 4 5 against 1 9 9 4 8, offsets 1 and 4 open ranges: 3 bytes in 2 ranges.
        if (differs && (i == 0 || before[i - 1] == after[i - 1])) ++ranges;
        bytes += differs;
    }
    if (bytes == 0) return "dry run: img.bin would not change\n";
    return "dry run: img.bin would change (" + std::to_string(bytes) + " bytes in " + std::to_string(ranges) +
           " ranges)\n";
}

TEST(ScriptOutput, OutputLeavesTheImageAndHoldsWhatAnInPlaceRunWrites) {
    for (const Edit& e : edits()) {
        SCOPED_TRACE(e.what);
        Fixture in_place;
        ToolRun real = in_place.run(with_image("img.bin", e.args, {"--quiet"}));
        Fixture f;
        ToolRun out = f.run(with_image("img.bin", e.args, {"--quiet", "--output=new.bin"}));
        EXPECT_EQ(out.status, real.status);
        EXPECT_EQ(out.out, real.out);
        EXPECT_EQ(f.now(), f.image);
        // Holds for the edits that change nothing too: a listing with --output still has to leave
        // a full copy of the image in new.bin.
        EXPECT_EQ(read_file_bytes(f.dir.file("new.bin")), in_place.now());
        // Nothing else appears or changes: the user's bios.rom stays as it was.
        Folder expected = in_place.folder();
        // The in-place folder supplies the rest of the expectation, so extract targets such as
        // nic.out must still appear under their own names. Only these three entries may differ
        // from it.
        expected["img.bin"] = f.image;
        expected["new.bin"] = in_place.now();
        expected["bios.rom"] = text_bytes(77);
        EXPECT_EQ(f.folder(), expected);
    }
    // The image's own name, by any path, means in place.
    Fixture f;
    ToolRun r = f.run({"--output=./img.bin", "img.bin", "/logo", "release"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(f.now(), f.image);
    // Still the three files of the fixture, so no second image was made.
    EXPECT_EQ(f.folder().size(), 3u);
}

TEST(ScriptOutput, OutputRefusals) {
    Fixture f;
    std::filesystem::create_directory(f.dir.file("sub"));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--output=new.bin", "--dry-run", "img.bin", "/logo", "release"},
         "tarven: options '--output' and '--dry-run' exclude each other\n"},
        {{"--output=sub", "img.bin", "/logo", "release"}, "tarven: --output=sub is a folder\n"},
        {{"--output=none/new.bin", "img.bin", "/logo", "release"},
         "tarven: --output=none/new.bin: its folder does not exist\n"},
    };
    Folder before = f.folder();
    for (const auto& c : cases) {
        ToolRun r = f.run(c.args);
        // Refused options give 2, unlike the 1 of a run that could not write its image or backup.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(f.folder(), before);
    }
}

TEST(ScriptOutput, DryRunWritesNothingAndSaysWhatTheRealRunWould) {
    std::vector<Edit> cases = edits();
    cases.push_back({"a strict failure", {"--strict", "/hpm", "release", "/logo", "release"}});
    cases.push_back({"a merge into the user's ACPI table", {"/acpitbl"}});
    for (const Edit& e : cases) {
        for (bool in_work_dir : {false, true}) {
            SCOPED_TRACE(std::string(e.what) + (in_work_dir ? ", with --work-dir" : ""));
            Fixture f;
            write_file_bytes(f.dir.file("ACPITBL.EXE"), text_bytes(0x200));  // no executable: ACPITBL.BIN is used
            write_file_bytes(f.dir.file("ACPITBL.BIN"), text_bytes(0x300));
            write_file_bytes(f.dir.file("DSDT.AML"), random_bytes(0x100, 6));
            Folder before = f.folder();
            struct stat st_before {};
            ASSERT_EQ(::stat(f.dir.file("img.bin").c_str(), &st_before), 0);

            std::vector<std::string> options = {"--dry-run"};
            if (in_work_dir) {
                std::filesystem::create_directory(f.dir.file("work"));
                options.push_back("--work-dir=work");
            }
            ToolRun dry = f.run(with_image("img.bin", e.args, options));
            EXPECT_EQ(f.folder(), before);
            if (in_work_dir) {
                EXPECT_TRUE(std::filesystem::is_empty(f.dir.file("work")));
            }
            struct stat st_after {};
            ASSERT_EQ(::stat(f.dir.file("img.bin").c_str(), &st_after), 0);
            EXPECT_EQ(st_after.st_ino, st_before.st_ino);
            EXPECT_EQ(st_after.st_mtim.tv_nsec, st_before.st_mtim.tv_nsec);

            // The same run without --dry-run: in --work-dir, where no bios.rom of the user's stands in its way.
            options.erase(options.begin());
            ToolRun real = f.run(with_image("img.bin", e.args, options));
            EXPECT_EQ(dry.status, real.status);
            EXPECT_EQ(dry.out, real.out);
            ASSERT_GE(dry.err.size(), real.err.size());
            EXPECT_EQ(dry.err.substr(0, real.err.size()), real.err);
            EXPECT_EQ(dry.err.substr(real.err.size()), expected_dry_run_line(f.image, f.now()));
        }
    }
}

TEST(ScriptOutput, DryRunOfAnImageThatCannotBeWrittenHasTheRealRunsStatus) {
    // Root is needed to switch to another user id, and the switch is needed because root may write
    // whatever the file modes say.
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    Fixture f;
    // The folder and the image can be read by the unprivileged user, not written.
    ASSERT_EQ(::chmod(f.dir.path.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(f.dir.file("img.bin").c_str(), 0644), 0);
    auto as_nobody = [&](std::vector<std::string> args) {
        // setpriv takes its own options first, then the program to start and that program's
        // arguments. The list is passed by value, so the caller's is not changed.
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", TOOL});
        return run_tool_process("/usr/bin/setpriv", f.dir.path, args);
    };
    ToolRun dry = as_nobody({"--dry-run", "img.bin", "/logo", "release"});
    ToolRun real = as_nobody({"img.bin", "/logo", "release"});
    EXPECT_EQ(real.status, 1) << real.err;
    EXPECT_EQ(dry.status, real.status);
    EXPECT_NE(dry.err.find("dry run: img.bin would change ("), std::string::npos) << dry.err;
    // The count is still reported when writing would fail; the reason comes as a further line and
    // the status becomes the real run's 1.
    EXPECT_NE(dry.err.find("dry run: img.bin could not be written: "), std::string::npos) << dry.err;
    EXPECT_EQ(f.now(), f.image);

    // Listing only: nothing to write, nothing that could fail.
    ToolRun listing = as_nobody({"--dry-run", "img.bin", "/d"});
    EXPECT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(listing.err, "dry run: img.bin would not change\n");
}

// The steps share one fixture and build on each other: each run starts from the image the one
// before left.
TEST(ScriptOutput, BackupKeepsTheOldImageWholeOrNotAtAll) {
    Fixture f;
    write_file_bytes(f.dir.file("img.bin.bak"), text_bytes(10));  // an older backup
    ToolRun r = f.run({"--backup", "img.bin", "/logo", "release"});
    EXPECT_EQ(r.status, 0);
    // The older backup is replaced, not kept under another name.
    EXPECT_EQ(read_file_bytes(f.dir.file("img.bin.bak")), f.image);
    const Bytes released = f.now();
    EXPECT_NE(released, f.image);

    // --suffix is enough to ask for a backup without --backup. What it keeps is the image as this
    // run found it, already without the logo, not the fixture's first image.
    r = f.run({"--suffix=.orig", "img.bin", "/vga", "release"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file_bytes(f.dir.file("img.bin.orig")), released);

    // Nothing changes: nothing to keep.
    r = f.run({"--suffix=.list", "img.bin", "/d"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("img.bin.list")));

    // A backup that can't be made: the image keeps its bytes.
    const Bytes kept = f.now();
    // A folder at the backup's name blocks the backup even for root, which file modes would not.
    std::filesystem::create_directory(f.dir.file("img.bin.bak2"));
    r = f.run({"--suffix=.bak2", "img.bin", "/pci", "release"});
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 tests for a prefix; the system's reason that follows is left open.
    EXPECT_EQ(r.err.rfind("img.bin was not changed: can't keep the backup img.bin.bak2: ", 0), 0u) << r.err;
    EXPECT_EQ(f.now(), kept);
    EXPECT_TRUE(std::filesystem::is_directory(f.dir.file("img.bin.bak2")));

    // With --output the file that is replaced is the one kept.
    write_file_bytes(f.dir.file("new.bin"), text_bytes(20));
    r = f.run({"--backup", "--output=new.bin", "img.bin", "/pci", "release"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file_bytes(f.dir.file("new.bin.bak")), text_bytes(20));
    EXPECT_EQ(f.now(), kept);
}

TEST(ScriptOutput, WorkDirTakesTheWorkFilesAndLeavesTheFolderAlone) {
    Fixture f;
    std::filesystem::create_directory(f.dir.file("work"));
    // A default executable whose load image ("CPUCODE.BIN") is a work file too.
    Bytes exe = {'M', 'Z', 0, 0, 0, 0, 0, 0, 2, 0};
    exe.resize(32, 0);
    Bytes load = compressible_microcode_update(7, 0x633, 1);
    exe.insert(exe.end(), load.begin(), load.end());
    write_file_bytes(f.dir.file("CPUCODE.EXE"), exe);
    Folder before = f.folder();

    ToolRun r = f.run({"--work-dir=work", "img.bin", "/oem0", "TEXT.BIN", "/cpucode", "--to=nic.out", "/pci",
                       "extract", "/d"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Only the image and the extract target may change in the current folder. The user's bios.rom
    // is part of before, so it has to keep its 77 bytes although the run makes a work file of that
    // name.
    Folder expected = before;
    expected["img.bin"] = f.now();
    expected["nic.out"] = option_rom(0x2222, 0x0001, 0x1000, 5);
    EXPECT_EQ(f.folder(), expected);
    EXPECT_NE(f.now(), f.image);
    Folder work = f.folder("work");
    // Checked before the lookup below, because operator[] adds an entry for a name that is
    // missing.
    EXPECT_EQ(work.size(), 2u);
    EXPECT_EQ(work["CPUCODE.BIN"], load);
    EXPECT_TRUE(work.count("bios.rom"));
    // Counts entries of every kind, as folder() would pass over a leftover subfolder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.file("work")),
                            std::filesystem::directory_iterator()),
              2) << "the run's own folder was left behind";

    ToolRun refused = f.run({"--work-dir=TEXT.BIN", "img.bin", "/d"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "tarven: --work-dir=TEXT.BIN is not a folder\n");
}

}  // namespace
