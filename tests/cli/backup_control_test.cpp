// --backup[=CONTROL], --suffix and their environment variables as whole
// runs: which file keeps the old image, and the words that are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "builder.h"
#include "run_tool.h"

namespace {

const std::string TOOL = TARVEN_BINARY;

// The logo in the chain gives "/logo release" something to take out, so a run that succeeds
// changes the image and the backup can be told from the new file.
ImageLayout backup_layout() {
    ImageLayout l;
    l.system_bios = stored_member("system.bin", random_bytes(0x6000, 1), 0x5000);
    l.chain = {stored_member("logo.bmp", random_bytes(0x3000, 3), 0x4000)};
    return l;
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

TEST(BackupControl, NamesTheBackupAsTheGnuToolsDo) {
    // A numbered backup takes the highest number there plus one, compared as numbers: beside .~2~
    // and .~10~ the new one is .~11~. The names .~x~ and .~011~ don't count, or the last would
    // make it .~12~. With no numbered backup in the folder, "existing" falls back to the simple
    // suffix. An option beats its environment variable: --backup=simple wins over numbered, and .x
    // over .old.
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> env;
        std::vector<std::string> there;  // older backups in the folder
        const char* made;                // the new backup; "" for none
    } cases[] = {
        {{"--backup"}, {}, {}, "img.bin.bak"},
        {{"--backup"}, {}, {"img.bin.~4~"}, "img.bin.~5~"},  // existing, the default
        {{"--backup=numbered"}, {}, {}, "img.bin.~1~"},
        {{"--backup=t"}, {}, {"img.bin.~2~", "img.bin.~10~", "img.bin.~x~", "img.bin.~011~"}, "img.bin.~11~"},
        {{"--backup=existing"}, {}, {"img.bin.bak"}, "img.bin.bak"},
        {{"--backup=nil"}, {}, {"img.bin.~1~"}, "img.bin.~2~"},
        {{"--backup=simple"}, {}, {"img.bin.~1~"}, "img.bin.bak"},
        {{"--backup=never"}, {}, {}, "img.bin.bak"},
        {{"--backup=none"}, {}, {}, ""},
        {{"--backup=off", "--suffix=.orig"}, {}, {}, ""},
        {{"--backup=nu"}, {}, {}, "img.bin.~1~"},  // an abbreviation that names one control
        {{"--suffix=.orig"}, {}, {}, "img.bin.orig"},
        {{"--backup"}, {"VERSION_CONTROL=numbered"}, {}, "img.bin.~1~"},
        {{"--suffix=.orig"}, {"VERSION_CONTROL=t"}, {}, "img.bin.~1~"},
        {{"--backup=simple"}, {"VERSION_CONTROL=numbered"}, {}, "img.bin.bak"},
        {{"--backup"}, {"VERSION_CONTROL="}, {}, "img.bin.bak"},
        {{"--backup"}, {"SIMPLE_BACKUP_SUFFIX=.old"}, {}, "img.bin.old"},
        {{"--suffix=.x"}, {"SIMPLE_BACKUP_SUFFIX=.old"}, {}, "img.bin.x"},
        {{}, {"VERSION_CONTROL=numbered", "SIMPLE_BACKUP_SUFFIX=.old"}, {}, ""},  // no option, no backup
    };
    const Bytes image = build_image(backup_layout());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options) + " " + ::testing::PrintToString(c.env));
        // A fresh folder for each case keeps the backups of one row from steering the next.
        ScratchDir dir;
        write_file_bytes(dir.file("img.bin"), image);
        // The older backups hold other bytes than the image, so a backup that reuses a name shows
        // by its content that it was written.
        for (const std::string& name : c.there) write_file_bytes(dir.file(name), text_bytes(5));
        std::set<std::string> before = names_in(dir.path);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"img.bin", "/logo", "release"});
        ToolRun r = run_tool_process(TOOL, dir.path, args, "", c.env);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(read_file_bytes(dir.file("img.bin")), image);
        // A simple backup may overwrite one that was there: with img.bin.bak in place, no new name
        // appears. Hence the expected name counts even when it is in `before`, and the byte
        // comparison further down shows that it was replaced.
        std::set<std::string> made;
        for (const std::string& name : names_in(dir.path))
            if (!before.count(name) || name == c.made) made.insert(name);
        made.erase("img.bin");
        if (*c.made) {
            EXPECT_EQ(made, std::set<std::string>{c.made});
            EXPECT_EQ(read_file_bytes(dir.file(c.made)), image);
        } else {
            // The message is built only when the check fails, so made.begin() is not read from an
            // empty set.
            EXPECT_TRUE(made.empty()) << *made.begin();
        }
    }
    // The name is worked out once, before anything is written: a file the run
    // extracts under a numbered name leaves the backup the name it was checked by.
    ScratchDir dir;
    write_file_bytes(dir.file("img.bin"), image);
    // No numbered backup exists at the start, so the control settles on img.bin.bak. Chosen after
    // the extract, it would find img.bin.~1~ and give img.bin.~2~, which the exact set of names
    // rules out.
    ToolRun r = run_tool_process(TOOL, dir.path, {"--backup", "img.bin", "--to=img.bin.~1~", "/logo", "extract", "/logo", "release"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"img.bin", "img.bin.bak", "img.bin.~1~"}));
    EXPECT_EQ(read_file_bytes(dir.file("img.bin.bak")), image);
}

TEST(BackupControl, WordsThatAreNoControlAreUsageErrors) {
    // `error` is the whole of stderr but for the line end. An abbreviation has to name a single
    // control: "n" fits none as well as numbered, while "nu" in the test above fits numbered
    // alone.
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> env;
        const char* error;
    } cases[] = {
        {{"--backup=.orig"},
         {},
         "tarven: --backup=.orig: not a backup control (none, numbered, existing, simple); for a suffix use "
         "--suffix=.orig"},
        {{"--backup=n"}, {}, "tarven: --backup=n: ambiguous backup control (none, numbered, existing, simple)"},
        {{"--backup"},
         {"VERSION_CONTROL=bogus"},
         "tarven: VERSION_CONTROL=bogus: not a backup control (none, numbered, existing, simple)"},
        {{"--suffix=a/b"}, {}, "tarven: --suffix=a/b: a backup suffix can't hold a '/'"},
        {{"--backup"}, {"SIMPLE_BACKUP_SUFFIX=../x"}, "tarven: SIMPLE_BACKUP_SUFFIX=../x: a backup suffix can't hold a '/'"},
        {{"--suffix=.x", "--verify"}, {}, "tarven: options '--verify' and '--suffix' exclude each other"},
    };
    const Bytes image = build_image(backup_layout());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ScratchDir dir;
        write_file_bytes(dir.file("img.bin"), image);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"img.bin", "/logo", "release"});
        ToolRun r = run_tool_process(TOOL, dir.path, args, "", c.env);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string(c.error) + "\n");
        EXPECT_EQ(read_file_bytes(dir.file("img.bin")), image);
        // A usage error comes before any work: neither a backup nor a work file is there
        // afterwards.
        EXPECT_EQ(names_in(dir.path), std::set<std::string>{"img.bin"});
    }
}

}  // namespace
