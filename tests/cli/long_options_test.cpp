// The long-option layer: what is taken out, what is left, and the refusals.
#include <gtest/gtest.h>

#include "cli/long_options.h"

namespace {

using Args = std::vector<std::string>;

// Gives literal command lines to parse_long_options and checks its three results: the settings,
// the arguments left for the option groups, and the text of a refusal. The program's name comes
// first in each line and stays in the leftovers, so positions count from it. The parser touches no
// file here, so names such as img.bin need not exist. In this first case "--" itself is dropped
// and "--x" after it passes through as a plain argument, while a bare --backup gets the value
// ".bak".
TEST(LongOptions, TakenOutWhereverTheyStand) {
    LongOptions got;
    std::string error;
    ASSERT_TRUE(parse_long_options({"tarven", "--json", "img.bin", "--work-dir", "w", "/d", "--backup",
                                    "--output=o.bin", "--", "--x"},
                                   got, error))
        << error;
    EXPECT_TRUE(got.settings.present);
    EXPECT_TRUE(got.settings.json);
    EXPECT_EQ(got.settings.work_dir, "w");
    EXPECT_EQ(got.settings.backup, ".bak");
    EXPECT_EQ(got.settings.output, "o.bin");
    EXPECT_EQ(got.args, (Args{"tarven", "img.bin", "/d", "--x"}));
}

TEST(LongOptions, NoneLeavesTheCommandLineAsItIs) {
    LongOptions got;
    std::string error;
    // Old-style options begin with a slash or a single dash, so they must come through unchanged
    // and in order. The "-h" counts as a plain argument here because it doesn't stand alone.
    Args line{"tarven", "/err", "img.bin", "/other", "8000:0", "-h", "x.rom"};
    ASSERT_TRUE(parse_long_options(line, got, error));
    EXPECT_FALSE(got.settings.present);
    EXPECT_EQ(got.args, line);
}

TEST(LongOptions, PromptAnswersKeepTheirPlace) {
    LongOptions got;
    std::string error;
    ASSERT_TRUE(parse_long_options({"tarven", "img.bin", "--slot=2", "--to", "a.rom", "/vga", "extract", "--slot",
                                    "b", "/isa", "release"},
                                   got, error));
    ASSERT_EQ(got.settings.answers.size(), 3u);
    EXPECT_EQ(got.settings.answers[0].value, "2");
    // An answer's position is an index into the leftovers, not the full line. What is left is
    // tarven 0, img.bin 1, /vga 2, extract 3, /isa 4, release 5, so the first answer stands before
    // /vga (2) and the third before /isa (4).
    EXPECT_EQ(got.settings.answers[0].before, 2u);
    EXPECT_EQ(got.settings.answers[1].kind, PromptAnswer::Kind::to);
    EXPECT_EQ(got.settings.answers[2].before, 4u);
    EXPECT_EQ(got.args[got.settings.answers[2].before], "/isa");
}

TEST(LongOptions, HelpAndVersionShortFormsOnlyAlone) {
    LongOptions got;
    std::string error;
    ASSERT_TRUE(parse_long_options({"tarven", "-h"}, got, error));
    EXPECT_TRUE(got.settings.help);
    ASSERT_TRUE(parse_long_options({"tarven", "-V"}, got, error));
    EXPECT_TRUE(got.settings.version);
    // The same result object is passed in again with version still true from the call before, so
    // this also needs the parser to clear earlier settings.
    ASSERT_TRUE(parse_long_options({"tarven", "img.bin", "-V"}, got, error));
    EXPECT_FALSE(got.settings.version);
}

TEST(LongOptions, ABuildsDryRunMayNameItsOutput) {
    LongOptions got;
    std::string error;
    // Without --build the same pair of --output and --dry-run is refused, as the table of refusals
    // below shows.
    EXPECT_TRUE(parse_long_options({"tarven", "--build=d", "--output=o", "--dry-run"}, got, error)) << error;
}

TEST(LongOptions, Refusals) {
    struct Case {
        Args args;
        const char* error;
    };
    const Case cases[] = {
        {{"tarven", "--bogus"}, "tarven: unknown option '--bogus' (see tarven --help)"},
        {{"tarven", "img", "--output"}, "tarven: option '--output' needs a value"},
        {{"tarven", "img", "--output="}, "tarven: option '--output' needs a non-empty value"},
        {{"tarven", "img", "--json=yes"}, "tarven: option '--json' takes no value"},
        {{"tarven", "img", "--slot=12"}, "tarven: option '--slot' takes one menu character, not '12'"},
        {{"tarven", "img", "--output=a", "--output=b"}, "tarven: option '--output' is given twice"},
        {{"tarven", "img", "--dry-run", "--output=a"}, "tarven: options '--output' and '--dry-run' exclude each other"},
        {{"tarven", "img", "--dry-run", "--extract-all=d"},
         "tarven: options '--extract-all' and '--dry-run' exclude each other"},
        // With several pairs given, the wider option is named: --build before
        // --verify, --verify before --extract-all, whatever the row order.
        {{"tarven", "--output=o", "--verify", "--build=d"}, "tarven: options '--build' and '--verify' exclude each other"},
        {{"tarven", "img", "--output=o", "--extract-all=d", "--verify"},
         "tarven: options '--verify' and '--extract-all' exclude each other"},
        {{"tarven", "img", "--epa-form=rows"}, "tarven: option '--epa-form' takes cells or planar, not 'rows'"},
    };
    for (const Case& c : cases) {
        // A new result and error for each row, so a message left by the row before can't satisfy
        // the check.
        LongOptions got;
        std::string error;
        EXPECT_FALSE(parse_long_options(c.args, got, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
