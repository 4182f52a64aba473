// --help and --version as whole processes: what they print, where, and status 0.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/command_line.h"
#include "cli/long_options.h"
#include "run_tool.h"

namespace {

const std::string TOOL = TARVEN_BINARY;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string usage_text(const std::string& program) {
    std::string out, err;
    Console con = console_capture(&out, &err);
    print_usage(con, program);
    console_flush(con);
    return out;
}

TEST(Help, SynopsisOfEveryLongOptionThenTheUsageText) {
    ScratchDir dir;
    // Wherever --help stands, and -h alone, give the same text.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"img.bin", "/vga", "--help", "x.rom"}}) {
        ToolRun r = run_tool_process(TOOL, dir.path, args);
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("Usage: tarven ", 0), 0u) << r.out;
        // Each option's text whole: wrapped at spaces under its first column,
        // never cut inside a word at the 80th.
        std::string joined = r.out;
        for (size_t at; (at = joined.find("\n" + std::string(23, ' '))) != std::string::npos;) joined.replace(at, 24, " ");
        for (const LongOptionSpec& entry : LONG_OPTIONS) {
            EXPECT_NE(r.out.find(std::string("  --") + entry.name), std::string::npos) << entry.name;
            EXPECT_NE(joined.find(std::string(" ") + entry.help + "\n"), std::string::npos) << entry.help;
        }
        for (const std::string& line : lines_of(r.out)) EXPECT_LE(line.size(), 80u) << line;
        // The tool is started by its full build path (as a rule longer than the
        // 19 characters the usage text shows whole); the usage text shows its
        // name, not the abbreviated drive-letter form, and ends the output.
        std::string usage = usage_text("tarven") + "\n";
        ASSERT_GE(r.out.size(), usage.size());
        EXPECT_EQ(r.out.substr(r.out.size() - usage.size()), usage);
        EXPECT_EQ(r.out.find("Tarven V1.32"), std::string::npos);
    }
}

TEST(Help, VersionIsTheBannerTheLicenceAndOneBuildLine) {
    ScratchDir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"-V"}, {"img.bin", "/d", "--version"}}) {
        ToolRun r = run_tool_process(TOOL, dir.path, args);
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines[0], "Tarven V1.32");
        EXPECT_EQ(lines[1].rfind("License BSD-2-Clause: ", 0), 0u) << lines[1];
        EXPECT_LE(lines[1].size(), 80u);
        EXPECT_EQ(lines[2].rfind("build: ", 0), 0u) << lines[2];
        EXPECT_TRUE(lines[2].find("g++ ") != std::string::npos || lines[2].find("clang++ ") != std::string::npos)
            << lines[2];
        EXPECT_EQ(r.out.back(), '\n');
    }
}

TEST(Help, ShortSpellingsOnlyAlone) {
    // Beside other arguments -h and -V are ordinary arguments of the option
    // table: here the image name, which is not found.
    ScratchDir dir;
    ToolRun r = run_tool_process(TOOL, dir.path, {"-V", "/d"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Tarven V1.32\n-V file not found");
}

}  // namespace
