// The man page: it renders without a warning, it names every long option
// and every option of the option table, and its examples run as shown.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "../ops/convert/epa_fixtures.h"
#include "builder.h"
#include "cli/long_options.h"
#include "image/option_table.h"
#include "run_tool.h"

namespace {

const std::string MAN_PAGE = std::string(TARVEN_SOURCE_DIR) + "/doc/tarven.1";

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The page's text with the roff escapes it uses taken out: "\-" is a minus,
// "\e" a backslash, "\&" and font changes are nothing, "\(xx" a special character.
std::string plain_text(const std::string& roff) {
    std::string out;
    for (size_t k = 0; k < roff.size(); ++k) {
        char c = roff[k];
        if (c != '\\' || k + 1 >= roff.size()) {
            out += c;
            continue;
        }
        char e = roff[++k];
        if (e == '-') out += '-';
        else if (e == 'e') out += '\\';
        else if (e == '~' || e == ' ') out += ' ';
        else if (e == 'f') k += 1;                    // \fB, \fI, \fR, \fP
        else if (e == '(') k += 2, out += '"';        // \(lq, \(rq, \(aq, \(bu
        else if (e != '&') out += e;
    }
    return out;
}

bool word_char(char c, bool dash_counts) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (dash_counts && c == '-');
}

// `word` appears with no letter, digit (or, for long options, dash) right
// before or after it: "/epa1" does not count for "/epa", nor "--to" inside "--tool".
bool has_word(const std::string& text, const std::string& word, bool dash_counts) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        bool before = at > 0 && (word_char(text[at - 1], dash_counts) || text[at - 1] == '/');
        size_t end = at + word.size();
        bool after = end < text.size() && word_char(text[end], dash_counts);
        if (!before && !after) return true;
    }
    return false;
}

bool have_program(const std::string& name) {
    ScratchDir dir;
    return run_tool_process("/bin/sh", dir.path, {"-c", "command -v " + name}).status == 0;
}

TEST(ManPage, NamesEveryOption) {
    std::string text = plain_text(read_text(MAN_PAGE));
    ASSERT_FALSE(text.empty()) << MAN_PAGE;
    for (const LongOptionSpec& entry : LONG_OPTIONS)
        EXPECT_TRUE(has_word(text, std::string("--") + entry.name, true)) << "--" << entry.name;
    for (int code = 1; code <= OPTION_COUNT; ++code)
        EXPECT_TRUE(has_word(text, OPTION_TABLE[code].text, false)) << OPTION_TABLE[code].text;
    for (const char* word : {"/err", "release", "extract", "_last", "NO_COLOR", "TERM", "EXIT STATUS"})
        EXPECT_TRUE(has_word(text, word, false)) << word;
}

// The text of the long option's entry in LONG OPTIONS: from the tag line that
// begins with "--name" after a ".TP" to the next ".TP", ".SS" or ".SH".
std::string long_option_entry(const std::string& roff, const std::string& name) {
    const std::string tag = "--" + name;
    std::istringstream in(roff);
    std::string line, entry;
    bool after_tp = false, inside = false;
    while (std::getline(in, line)) {
        bool macro_break = line.rfind(".TP", 0) == 0 || line.rfind(".SS", 0) == 0 || line.rfind(".SH", 0) == 0;
        if (inside && macro_break) return entry;
        if (inside) entry += plain_text(line) + "\n";
        if (after_tp && !inside) {
            std::string plain = plain_text(line);
            size_t at = plain.find("--");
            // ".B --verify", ".BI --extract-all= DIR", ".BR --help , -h": the tag ends at a space, '=' or '['.
            if (at != std::string::npos && plain.compare(at, tag.size(), tag) == 0 &&
                (at + tag.size() == plain.size() || std::string(" =[").find(plain[at + tag.size()]) != std::string::npos))
                inside = true;
        }
        after_tp = line.rfind(".TP", 0) == 0;
    }
    return entry;
}

// What the parser refuses together is said where either option is described.
TEST(ManPage, EntriesNameTheExclusions) {
    std::string roff = read_text(MAN_PAGE);
    auto name_of = [](LongId id) {
        for (const LongOptionSpec& option : LONG_OPTIONS)
            if (option.id == id) return std::string(option.name);
        return std::string();
    };
    auto excludes = [&](const std::string& entry, const std::string& other) {
        size_t at = entry.find("Excludes");
        return at != std::string::npos && has_word(entry.substr(at), "--" + other, true);
    };
    for (const LongOptionSpec& option : LONG_OPTIONS)
        for (const LongExclusion& x : option.excludes) {
            if (!x.other) continue;
            std::string a = option.name, b = name_of(*x.other);
            std::string entry_a = long_option_entry(roff, a), entry_b = long_option_entry(roff, b);
            ASSERT_FALSE(entry_a.empty()) << "--" << a;
            ASSERT_FALSE(entry_b.empty()) << "--" << b;
            EXPECT_TRUE(excludes(entry_a, b) || excludes(entry_b, a)) << "--" << a << " and --" << b;
        }
}

TEST(ManPage, RendersWithoutWarnings) {
    struct Linter {
        const char* program;
        const char* command;  // the page's path follows
    };
    const Linter linters[] = {
        {"groff", "groff -man -Tutf8 -ww -z "},
        {"mandoc", "mandoc -Tlint -Wall "},
    };
    int ran = 0;
    for (const Linter& l : linters) {
        if (!have_program(l.program)) continue;
        ++ran;
        ScratchDir dir;
        ToolRun r = run_tool_process("/bin/sh", dir.path, {"-c", std::string(l.command) + "'" + MAN_PAGE + "'"});
        EXPECT_EQ(r.status, 0) << l.command;
        EXPECT_EQ(r.out + r.err, "") << l.command;
    }
    if (ran == 0) GTEST_SKIP() << "neither groff nor mandoc is installed";
}

}  // namespace

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The command lines of the EXAMPLES section, in order: the lines between
// ".EX" and ".EE", as a reader would type them.
std::vector<std::string> example_commands(const std::string& roff) {
    std::vector<std::string> commands;
    std::istringstream in(roff.substr(roff.find("\n.SH EXAMPLES")));
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH", 0) == 0 && line != ".SH EXAMPLES") break;
        if (line == ".EX" || line == ".EE") inside = line == ".EX";
        else if (inside) commands.push_back(plain_text(line));
    }
    // "\(aq" is a quote in a command.
    for (std::string& c : commands)
        for (size_t at; (at = c.find('"')) != std::string::npos;) c[at] = '\'';
    return commands;
}

// A 16-colour bitmap of a few colours, as a paint program saves one.
Bytes small_logo() {
    return epa_fixture::bitmap(64, 48, epa_fixture::text_colours(),
                               [](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x / 8 + y / 8) % 4); });
}

}  // namespace

// Every example runs as shown, in order, on a copy of the demo image, with
// the ROMs and the bitmap the page names (of the sizes it gives), each with
// status 0; none leaves a file the example does not name.
TEST(ManPage, ExamplesRunAsShown) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("bin").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(TARVEN_BINARY, dir.file("bin/tarven").c_str()), 0);
    ASSERT_EQ(run_tool_process(std::string(TARVEN_BUILD_DIR) + "/mkimage", dir.path, {"image.bin"}).status, 0);
    write_file_bytes(dir.file("VGA.BIN"), option_rom(0x1013, 0x00B8, 0x4000, 31));
    write_file_bytes(dir.file("NIC.ROM"), option_rom(0x8086, 0x100E, 0x2000, 32));
    write_file_bytes(dir.file("OEM.ROM"), option_rom(0, 0, 0x1000, 33));
    write_file_bytes(dir.file("ISA.ROM"), option_rom(0, 0, 0x1000, 34));
    write_file_bytes(dir.file("LOGO.BMP"), small_logo());

    std::vector<std::string> commands = example_commands(read_text(MAN_PAGE));
    ASSERT_GE(commands.size(), 10u);
    for (const std::string& command : commands) {
        ToolRun r = run_tool_process("/bin/sh", dir.path, {"-c", "PATH=\"$PWD/bin:$PATH\"; " + command});
        EXPECT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
        EXPECT_EQ(r.out.find("have not enough space"), std::string::npos) << command << "\n" << r.out;
    }
    // Answers given on standard input are never taken as file names.
    for (const char* answer : {"B", "2", "3"}) EXPECT_FALSE(exists(dir.file(answer))) << answer;
    for (const char* made : {"vga2.rom", "pci-b.rom", "image.json", "parts/manifest.json", "new.bin", "image.bin.bak"})
        EXPECT_TRUE(exists(dir.file(made))) << made;
}
