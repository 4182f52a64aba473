// The bash completion made at build time, run through bash as the shell runs
// it: COMP_WORDS and COMP_CWORD in, COMPREPLY out.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "builder.h"
#include "cli/long_options.h"
#include "image/option_table.h"
#include "run_tool.h"

namespace {

const std::string SCRIPT = std::string(TARVEN_BUILD_DIR) + "/completion/tarven";

// A folder with a file, an image and a subfolder to complete (inside the
// scratch folder, which also takes the run's captured output).
struct Folder {
    ScratchDir dir;
    std::string here = dir.file("here");
    Folder() {
        std::filesystem::create_directory(here);
        std::filesystem::create_directory(here + "/parts");
        write_file_bytes(here + "/img.bin", text_bytes(4));
        write_file_bytes(here + "/vga.rom", text_bytes(4));
    }
    // The completions of the last word of `words` (bash words, "''" for an empty one).
    std::set<std::string> complete(const std::string& words) {
        std::string script = "source '" + SCRIPT + "' && COMP_WORDS=(" + words +
                             ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _tarven && printf '%s\\n' \"${COMPREPLY[@]}\"";
        ToolRun r = run_tool_process("/bin/bash", dir.path, {"--norc", "--noprofile", "-c", "cd here && " + script});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << words;
        std::set<std::string> found;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) found.insert(line);
        return found;
    }
};

using Words = std::set<std::string>;

TEST(Completion, CompletesOptionsKeywordsAndFiles) {
    Folder f;
    struct Case {
        const char* words;
        Words expected;
    } cases[] = {
        {"tarven im", {"img.bin"}},
        {"tarven img.bin /vg", {"/vga"}},
        {"tarven img.bin /oem", {"/oem0", "/oem1", "/oem2", "/oem3", "/oem4", "/oem5", "/oem6", "/oem7"}},
        {"tarven img.bin /VGA ''", {"release", "extract", "img.bin", "vga.rom", "parts"}},
        {"tarven img.bin /vga r", {"release"}},
        {"tarven img.bin vga.rom ''", {"img.bin", "vga.rom", "parts"}},
        {"tarven --ou", {"--output="}},
        {"tarven --ba", {"--backup", "--backup="}},
        // bash splits "--name=value" at the "=", a caller may not.
        {"tarven --extract-all = ''", {"parts"}},
        {"tarven --work-dir = p", {"parts"}},
        {"tarven --output = v", {"vga.rom"}},
        {"tarven --to=v", {"--to=vga.rom"}},
        {"tarven --extract-all=''", {"--extract-all=parts"}},
        {"tarven --work-dir ''", {"parts"}},
        {"tarven --backup = nu", {"numbered"}},
        {"tarven --backup = n", {"none", "numbered", "nil", "never"}},
        {"tarven --slot = ''", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(f.complete(c.words), c.expected) << c.words;
}

// Made from the tables: every option of both is offered.
TEST(Completion, OffersEveryOptionOfTheTables) {
    Folder f;
    Words slash = f.complete("tarven img.bin /");
    for (int code = 1; code <= OPTION_COUNT; ++code) EXPECT_EQ(slash.count(OPTION_TABLE[code].text), 1u);
    Words dashes = f.complete("tarven --");
    for (const LongOptionSpec& entry : LONG_OPTIONS) {
        std::string name = std::string("--") + entry.name;
        EXPECT_TRUE(dashes.count(name) || dashes.count(name + "=")) << name;
        EXPECT_EQ(dashes.count(name + "="), entry.value == TakesValue::no ? 0u : 1u) << name;
    }
}

}  // namespace
