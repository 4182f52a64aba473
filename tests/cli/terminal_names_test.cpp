// Names holding control bytes, printed to a terminal and to a pipe: a
// terminal sees each control byte as '?' in the column it would take, a pipe
// gets the bytes of the name as they are.
#include <gtest/gtest.h>

#include "builder.h"
#include "run_tool.h"

namespace {

const std::string TOOL = TARVEN_BINARY;
constexpr uint16_t VGA_ID = 0x4080;

// ESC [ 2 J clears a screen; 9Bh is the one-byte form of ESC [.
const std::string EVIL_NAME = "EV\x1b[2J\x9bIL.ROM";
const std::string SHOWN_NAME = "EV?[2J?IL.ROM";  // the same name as a terminal is shown it

// Two VGA slots taken, so that a release asks which; the first one is
// named `name`.
Bytes slots_image(const std::string& name) {
    ImageLayout l;
    l.system_bios = stored_member("system.bin", random_bytes(0x6000, 1), 0x5000);
    l.chain = {stored_member(name, option_rom(0x1234, 0x1111, 4096, 2), VGA_ID),
               stored_member("VGA2.ROM", option_rom(0x1234, 0x2222, 4096, 3), VGA_ID + 1)};
    return build_image(l);
}

// No colour: then no escape at all is the console's own.
const std::vector<std::string> NO_COLOUR = {"NO_COLOR=1"};

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

TEST(TerminalNames, ControlBytesOfANameShowAsQuestionMarksOnATerminalAndStayInAPipe) {
    ScratchDir dir;
    write_file_bytes(dir.file("img.bin"), slots_image(EVIL_NAME));
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string piped;  // the name as a pipe gets it
    } cases[] = {
        {"listing", {"img.bin", "/d"}, EVIL_NAME},
        // --verify has always shown C0 and DEL bytes as '?' and kept the others.
        {"verify", {"--verify", "img.bin"}, "EV?[2J\x9bIL.ROM"},
        {"slot menu", {"--dry-run", "img.bin", "--slot=2", "/vga", "release"}, EVIL_NAME},
    };
    for (const auto& c : cases) {
        ToolRun screen = run_tool_on_terminal(TOOL, dir.path, c.args, TerminalStream::out, NO_COLOUR);
        ToolRun piped = run_tool_process(TOOL, dir.path, c.args, "", NO_COLOUR);
        EXPECT_EQ(screen.status, 0) << c.what << ": " << screen.out << screen.err;
        EXPECT_EQ(piped.status, 0) << c.what;
        // Through a pipe the name's bytes arrive as they are.
        EXPECT_NE(piped.out.find(c.piped), std::string::npos) << c.what << ": " << piped.out;
        // On the terminal every other byte is the same, so each column is
        // where it was: only the name's control bytes became '?'.
        std::string expected = piped.out;
        replace_all(expected, c.piped, SHOWN_NAME);
        EXPECT_EQ(screen.out, expected) << c.what;
        EXPECT_EQ(screen.out.find_first_of("\x1b\x9b"), std::string::npos) << c.what;
    }
}

TEST(TerminalNames, AMessageOnATerminalStandardErrorShowsTheNameAndTheJsonKeepsIt) {
    ScratchDir dir;
    write_file_bytes(dir.file("img.bin"), slots_image("VGA1.ROM"));
    // --json sends the messages to standard error; the JSON on standard
    // output records the message with the name's bytes, escaped as JSON does
    // (9Bh as U+009B).
    const std::string missing = "\x1b[2J\x9bmissing.rom";
    const std::vector<std::string> args = {"--json", "img.bin", "/vga", missing};
    ToolRun screen = run_tool_on_terminal(TOOL, dir.path, args, TerminalStream::err, NO_COLOUR);
    EXPECT_NE(screen.err.find("Can't open ?[2J?missing.rom file\n"), std::string::npos) << screen.err;
    EXPECT_EQ(screen.err.find_first_of("\x1b\x9b"), std::string::npos) << screen.err;
    EXPECT_NE(screen.out.find("\"message\":\"Can't open \\u001b[2J\xC2\x9Bmissing.rom file\""), std::string::npos)
        << screen.out;
    // A pipe on standard error gets the name's bytes; the JSON is the same.
    ToolRun piped = run_tool_process(TOOL, dir.path, args, "", NO_COLOUR);
    EXPECT_NE(piped.err.find("Can't open " + missing + " file\n"), std::string::npos) << piped.err;
    EXPECT_EQ(piped.out, screen.out);
    EXPECT_EQ(piped.status, screen.status);
}

}  // namespace
