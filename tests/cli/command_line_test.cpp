// Command-line rules: which form applies, what is refused, the usage text.
#include <gtest/gtest.h>

#include "cli/command_line.h"

namespace {

struct Parsed {
    ParseOutcome outcome;
    CommandLine line;
    std::string out;
};

// Runs the parser on `args` as a main would get them. The program name goes in front, so the first
// real argument has index 1, and the environment is a null-terminated array of pointers into the
// strings of `env`, which live until the function returns.
Parsed parse(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), "tarven");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    Parsed p;
    Console con = console_capture(&p.out, nullptr);
    p.outcome = parse_command_line(con, args, envp.data(), p.line);
    // The console writes through a pointer to p.out, so it is flushed before p is handed back.
    console_flush(con);
    return p;
}

// An option gives its code, and 0 stands for no option. The refused texts are near misses: a mere
// prefix, a digit out of range, a trailing blank, a missing slash. "/err" gives 0 too, although
// the command line accepts it in front.
TEST(LookupOption, WholeTextIgnoringLetterCase) {
    EXPECT_EQ(lookup_option("/vga"), 1);
    EXPECT_EQ(lookup_option("/VGA"), 1);
    EXPECT_EQ(lookup_option("/Kbc"), 28);
    EXPECT_EQ(lookup_option("/D"), 7);
    EXPECT_EQ(lookup_option("/qrnflash"), 49);
    EXPECT_EQ(lookup_option("/logo7"), 48);
    EXPECT_EQ(lookup_option("/epa2"), 37);
    for (const char* no : {"/ep", "/epa8", "/vga ", "vga", "", "/err", "release"}) EXPECT_EQ(lookup_option(no), 0) << no;
}

TEST(ParseCommandLine, FormsAndRefusals) {
    // `first` is the index of the first option, counting the program name as 0: for "img.bin /ncr"
    // it is 2, for "/ncr" with the image taken from the environment 1, and for "/err img.bin /vga
    // x" 3. `input`, `first` and `err` are compared in accepted rows only.
    struct Case {
        std::vector<std::string> args;
        ParseOutcome outcome;
        std::string input;
        size_t first;
        bool err;
    };
    const std::vector<std::string> env = {"PATH=/bin", "_LAST=2a4ib000", "_last=other"};
    // "/vga" needs a word after it, while "/ncr" and "/d" can stand alone. The place of "/d"
    // matters too: behind "/vga x" it is accepted, in front of it the line is refused.
    const Case cases[] = {
        {{}, ParseOutcome::refused, "", 0, false},
        {{"img.bin"}, ParseOutcome::refused, "", 0, false},
        {{"img.bin", "/vga"}, ParseOutcome::refused, "", 0, false},
        {{"img.bin", "/ncr"}, ParseOutcome::accepted, "img.bin", 2, false},
        {{"img.bin", "/d"}, ParseOutcome::accepted, "img.bin", 2, false},
        {{"img.bin", "/d", "/vga", "x"}, ParseOutcome::refused, "", 0, false},
        {{"img.bin", "/vga", "x", "/d"}, ParseOutcome::accepted, "img.bin", 2, false},
        {{"img.bin", "other.bin", "/d"}, ParseOutcome::refused, "", 0, false},
        // The environment form: the first matching _last entry, any case, with ".bin".
        {{"/vga", "VGA.BIN"}, ParseOutcome::accepted, "2a4ib000.bin", 1, false},
        {{"/err", "/d"}, ParseOutcome::accepted, "2a4ib000.bin", 2, true},
        {{"/ncr"}, ParseOutcome::accepted, "2a4ib000.bin", 1, false},
        {{"/vga"}, ParseOutcome::refused, "", 0, false},
        // "/err" in front of an explicit InputFile.
        {{"/err", "img.bin", "/vga", "x"}, ParseOutcome::accepted, "img.bin", 3, true},
        {{"/err", "img.bin", "/vga"}, ParseOutcome::refused, "", 0, true},
        {{"/err"}, ParseOutcome::refused, "", 0, true},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args, env);
        std::string what = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(p.outcome, c.outcome) << what;
        if (c.outcome == ParseOutcome::refused) {
            // With position 0, rfind can match only at the start, so this checks that a refusal
            // opens with the usage text.
            EXPECT_EQ(p.out.rfind("Syntax:\n", 0), 0u) << what;
        }
        if (c.outcome != ParseOutcome::accepted) continue;
        EXPECT_EQ(p.line.input_file, c.input) << what;
        EXPECT_EQ(p.line.first_option, c.first) << what;
        EXPECT_EQ(p.line.err_mode, c.err) << what;
    }
}

TEST(ParseCommandLine, MissingLastEntry) {
    // An empty value and a longer name that merely begins with _last both count as no entry. The
    // outcome is not a plain refusal: a message takes the place of the usage text.
    for (auto env : {std::vector<std::string>{}, std::vector<std::string>{"_last=", "_lastx=1"}}) {
        Parsed p = parse({"/vga", "VGA.BIN"}, env);
        EXPECT_EQ(p.outcome, ParseOutcome::no_last);
        EXPECT_EQ(p.out, "Not settype so unknow BIOS file name...");
    }
}

std::string usage(const std::string& path) {
    std::string out;
    Console con = console_capture(&out, nullptr);
    print_usage(con, path);
    console_flush(con);
    return out;
}

TEST(Usage, WholeAndAbbreviatedPath) {
    // The part both forms share. The path length also picks the examples after it, which differ
    // between whole and abbreviated.
    const std::string body =
        "         InputFile    : System BIOS to be added with Option ROMs\n"
        "         /D           : For display all combined ROMs informations in BIOS\n"
        "         /ncr|aha|blg : Add NCR,AHA78XX,Buslogic SCSI ROM to System BIOS\n"
        "         /vga         : Add VGA BIOS ROM to System BIOS\n"
        "         /epa|epa1-7  : Add EPA LOGO BitMap to System BIOS\n"
        "         /logo|logo1-7: Add OEM LOGO BitMap to System BIOS\n"
        "         /other       : Add special OEM ROM to System BIOS\n"
        "         /pci         : Add PCI BIOS ROM to System BIOS\n"
        "         /cpucode, /epa, /acpitbl, /vsa, /hpm, /hpc, /fnt0 - 5, /mib, /KBC\n"
        "         /err         : Return error code after executed\n"
        "         /qrnflash    : Add QRNFLASH.EXE File to System BIOS.\n"
        // 80 characters: the console wraps, and the line break then leaves an empty row.
        "         /isa         : Add ISA BIOS ROM to System BIOS.(/isa Filename [xxxx:0])\n\n"
        "          RomFile   : File name of option ROM to add-in\n"
        "          Release   : Release option ROM in current system BIOS\n"
        "          Extract   : Extract option ROM to File in current system BIOS\n"
        "                      <<< Examples >>>\n";
    const std::string p19 = "C:\\TOOLS\\TARVEN.EXE";  // 19 characters: shown whole
    // Guards the boundary itself: 19 characters are still shown whole, and one more brings the
    // short form. Each doubled backslash counts as one.
    ASSERT_EQ(p19.size(), 19u);
    EXPECT_EQ(usage(p19), "Syntax:\n"
                          "     " + p19 + " InputFile [/other] [8000:0] [RomFile|Release|Extract]\n"
                          "     " + p19 + " InputFile [/D|logo|vga....] [RomFile|Release|Extract]\n" + body +
                          "            " + p19 + " 2a4ib000.bin /vga VGA.BIN /pci aha7850.bin\n"
                          "            " + p19 + " 2a4ib000.bin /other 8000:0 YYY.ROM\n"
                          "            " + p19 + " 2a4ib000.bin /pci extract");
    const std::string p20 = "C:\\TOOLS1\\TARVEN.EXE";  // 20 characters: abbreviated
    // The short form is the first character of the path, a fixed middle with the dots, and the
    // name after the last separator. The Unix path below has 21 characters, so it is cut too and
    // keeps its leading slash as that first character.
    const std::string a = "C:\\...\\TARVEN.EXE";
    EXPECT_EQ(usage(p20), "Syntax:\n"
                          "     " + a + " InputFile [/other] [8000:0] [RomFile|Release|Extract]\n"
                          "     " + a + " InputFile [/D|logo|vga....] [RomFile|Release|Extract]\n" + body +
                          "            " + a + " 2a4ib000.bin /vga VGA.BIN /ncr release\n"
                          "            " + a + " 2a4ib000.bin /vga VGA.BIN /pci extract\n"
                          "            " + a + " 2a4ib000.bin /other 8000:0 YYY.ROM");
    // A Unix path is cut at its last slash.
    EXPECT_NE(usage("/usr/local/bin/tarven").find("     /:\\...\\tarven InputFile"), std::string::npos);
}

}  // namespace
