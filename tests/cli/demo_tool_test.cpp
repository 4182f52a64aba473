// The demo image maker as a whole process: it writes only the one new file it
// is named, and never takes a word like an option for that name.
#include <gtest/gtest.h>

#include <dirent.h>

#include "builder.h"
#include "run_tool.h"

namespace {

const std::string MKIMAGE = std::string(TARVEN_BUILD_DIR) + "/mkimage";

size_t entries_in(const std::string& folder) {
    size_t n = 0;
    DIR* d = opendir(folder.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    if (d) closedir(d);
    return n;
}

TEST(DemoTool, WritesOnlyANewFileOfTheNameGiven) {
    ScratchDir dir;
    // Help and words like options leave the folder empty.
    struct Case {
        std::vector<std::string> args;
        int status;
        bool usage_on_stdout;
    } cases[] = {{{"--help"}, 0, true}, {{"-h"}, 0, true}, {{"-x"}, 2, false}, {{}, 2, false}, {{"a", "b"}, 2, false}};
    for (const Case& c : cases) {
        ToolRun r = run_tool_process(MKIMAGE, dir.path, c.args);
        EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_NE((c.usage_on_stdout ? r.out : r.err).find("usage: mkimage IMAGE"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(entries_in(dir.path), 0u) << (c.args.empty() ? "" : c.args[0]);
    }

    ToolRun made = run_tool_process(MKIMAGE, dir.path, {"demo.bin"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(read_file_bytes(dir.file("demo.bin")).size(), 0x40000u);

    write_file_bytes(dir.file("mine.bin"), Bytes{1, 2, 3});
    ToolRun kept = run_tool_process(MKIMAGE, dir.path, {"mine.bin"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.err, "mkimage: mine.bin exists; nothing written\n");
    EXPECT_EQ(read_file_bytes(dir.file("mine.bin")), (Bytes{1, 2, 3}));
}

}  // namespace
