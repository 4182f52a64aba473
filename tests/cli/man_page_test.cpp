// The man page: it renders without a warning, and it names every long option
// and every option of the option table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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
