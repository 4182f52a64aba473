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

}  // namespace
