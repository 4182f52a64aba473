// Console rendering: what a pipe receives must read like the 80-column screen.
#include <gtest/gtest.h>

#include "platform/console.h"

namespace {

// Draws on a captured console and compares the text it gives out with the row a screen would show.
// render makes a new console for each drawing, with its own strings, and flushes it before
// returning, so a row without a closing newline, such as the 85-character one, is in the result
// too. Tests that need the colour flag, the error text or the output between two calls capture a
// console themselves.
std::string render(void (*draw)(Console&)) {
    std::string out, err;
    Console con = console_capture(&out, &err);
    draw(con);
    console_flush(con);
    return out;
}

TEST(Console, ColumnMovesPadAndOverwrite) {
    EXPECT_EQ(render([](Console& c) {
                  console_write(c, "ab");
                  // Columns count from 1: "ab" fills 1 and 2, three spaces fill 3 to 5, and x
                  // lands in 6.
                  console_move_to_column(c, 6);
                  console_write(c, "x\n");
              }),
              "ab   x\n");
    // Moving back lets later text overwrite what stood there.
    EXPECT_EQ(render([](Console& c) {
                  console_write(c, "abcdef");
                  console_move_to_column(c, 3);
                  console_write(c, "X\n");
              }),
              "abXdef\n");
    // A column beyond the line does nothing.
    EXPECT_EQ(render([](Console& c) {
                  console_write(c, "ab");
                  console_move_to_column(c, 82);
                  console_write(c, "c\n");
              }),
              "abc\n");
}

TEST(Console, WrapsAtColumnEighty) {
    // 80 characters end the row; a line break after them gives an empty row.
    std::string rule(80, '=');
    EXPECT_EQ(render([](Console& c) {
                  console_write(c, std::string(80, '='));
                  console_write(c, "next\n");
              }),
              rule + "\nnext\n");
    EXPECT_EQ(render([](Console& c) {
                  console_write(c, std::string(80, '='));
                  console_write(c, "\n");
              }),
              rule + "\n\n");
    EXPECT_EQ(render([](Console& c) { console_write(c, std::string(85, 'a')); }), std::string(80, 'a') + "\naaaaa");
}

TEST(Console, HighlightIsPlainWithoutColour) {
    EXPECT_EQ(render([](Console& c) { console_highlight(c, "WARNING"); }), "WARNING\n");
    std::string out;
    Console con = console_capture(&out, nullptr);
    con.color = true;
    console_highlight(con, "W");
    EXPECT_EQ(out, "\x1b[1;37mW\x1b[0m\n");
}

TEST(Console, StderrKeepsOrderWithPendingRow) {
    std::string out, err;
    Console con = console_capture(&out, &err);
    console_write(con, "Adding x ");
    console_error(con, ".");
    // No flush comes before this check: console_error must itself put out the pending row, which
    // has no newline yet, or the error would overtake it.
    EXPECT_EQ(out, "Adding x ");
    EXPECT_EQ(err, ".");
    console_write(con, "12.5%\n");
    EXPECT_EQ(out, "Adding x 12.5%\n");
}

TEST(Console, ATerminalSeesEveryControlByteOfANameAsOneQuestionMark) {
    // A name with a line break, a carriage return, ESC [ 2 J, DEL and 9Bh
    // (the one-byte CSI) between ordinary and high bytes.
    const std::string name = "A\nB\rC\x1b[2J\x7f\x9b\xa0\xe9.ROM";
    const std::string shown = "A?B?C?[2J??\xa0\xe9.ROM";
    const struct {
        const char* what;
        void (*draw)(Console&, const std::string&);
        bool on_err;         // the text goes to standard error
        std::string screen;  // what a terminal gets
    } cases[] = {
        // One cell per byte: the column move lands where it would after a plain name.
        {"row", [](Console& c, const std::string& n) {
             console_write(c, "ab");
             console_write_name(c, n);
             console_move_to_column(c, 30);
             console_write(c, "|\n");
         }, false, "ab" + shown + std::string(29 - 2 - shown.size(), ' ') + "|\n"},
        {"highlight", [](Console& c, const std::string& n) { console_highlight(c, "Can't open " + n + " file\n"); },
         false, "Can't open " + shown + " file\n\n"},
        {"message", [](Console& c, const std::string& n) { console_message(c, "%s file open error\n", n.c_str()); },
         false, shown + " file open error\n"},
        {"error", [](Console& c, const std::string& n) { console_error_printf(c, "Can't open %s\n", n.c_str()); },
         true, "Can't open " + shown + "\n"},
        {"lines", [](Console& c, const std::string& n) { console_lines(c, {n}); }, true, shown + "\n"},
        {"people on stderr", [](Console& c, const std::string& n) {
             console_people_to_stderr(c);
             console_write_name(c, n);
             console_write(c, "\n");
         }, true, shown + "\n"},
    };
    for (const auto& c : cases) {
        std::string out[2], err[2], record[2];
        for (int terminal = 0; terminal < 2; ++terminal) {
            Console con = console_capture(&out[terminal], &err[terminal]);
            con.out_terminal = con.err_terminal = con.data_terminal = terminal;
            con.message_record = &record[terminal];
            c.draw(con, name);
            console_flush(con);
        }
        const std::string& piped = c.on_err ? err[0] : out[0];
        EXPECT_NE(piped.find("C\x1b[2J\x7f\x9b\xa0\xe9"), std::string::npos) << c.what << ": a pipe keeps the bytes";
        EXPECT_EQ(c.on_err ? err[1] : out[1], c.screen) << c.what;
        EXPECT_EQ(c.on_err ? out[1] : err[1], "") << c.what;
        // A failure message records the bytes, terminal or not.
        EXPECT_EQ(record[1], record[0]) << c.what;
    }
    Console con = console_capture(nullptr, nullptr);
    con.out_terminal = true;
    EXPECT_EQ(console_name(con, ConsoleStream::out, name), shown);
    EXPECT_EQ(console_name(con, ConsoleStream::err, name), name);
}

}  // namespace
