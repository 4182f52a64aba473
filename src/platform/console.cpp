// Console rendering: a row buffer with cursor moves and the immediate wrap of
// a text console at column 80.
#include "platform/console.h"

#include <cstdarg>
#include <cstdlib>
#include <unistd.h>

#include "platform/text_format.h"

namespace {

// SGR 1;37 is bold plus white foreground. SGR 0 clears every attribute, so the text after it is
// back in the terminal's normal colour.
constexpr std::string_view BRIGHT_ON = "\x1b[1;37m";
constexpr std::string_view BRIGHT_OFF = "\x1b[0m";

// A capture string wins over the stream; with neither set the text is dropped. A short write only
// sets write_failed, which stays set until console_close reports it.
void sink_out(Console& con, std::string_view text) {
    if (con.out_capture) {
        con.out_capture->append(text);
    } else if (con.out) {
        if (std::fwrite(text.data(), 1, text.size(), con.out) != text.size()) con.write_failed = true;
    }
}

// Sends cells from up to but not including to, with an escape only where the brightness changes. A
// run still lit at the end is closed, so each call leaves the terminal in the normal colour.
void emit_cells(Console& con, int from, int to) {
    std::string text;
    bool lit = false;
    for (int i = from; i < to; ++i) {
        bool want = con.color && con.cell_bright[i];
        if (want != lit) {
            text.append(want ? BRIGHT_ON : BRIGHT_OFF);
            lit = want;
        }
        text.push_back(con.cells[i]);
    }
    if (lit) text.append(BRIGHT_OFF);
    sink_out(con, text);
}

// Sends what is pending of the row; a terminal gets the row redrawn when an
// already sent cell was overwritten, a pipe only gets the new cells.
void emit_pending(Console& con) {
    // Example: "50%" was flushed (emitted 3), then "\r60%" sets dirty_from to 0. With color on,
    // the whole row is sent again after a carriage return; without it nothing goes out, as used is
    // still 3.
    if (con.dirty_from < con.emitted && con.color) {
        sink_out(con, "\r");
        emit_cells(con, 0, con.used);
    } else if (con.used > con.emitted) {
        emit_cells(con, con.emitted, con.used);
    }
    con.emitted = con.used;
    // One past the last column means that no cell is changed.
    con.dirty_from = CONSOLE_COLUMNS;
}

// A new Console needs this before its first write, as its cells start as NULs and not blanks. The
// bright attribute is left alone, so it carries over a line break or wrap.
void start_row(Console& con) {
    con.cells.fill(' ');
    con.cell_bright.fill(false);
    con.cursor = 0;
    con.used = 0;
    con.emitted = 0;
    con.dirty_from = CONSOLE_COLUMNS;
}

void end_row(Console& con) {
    emit_pending(con);
    sink_out(con, "\n");
    start_row(con);
}

// The cursor is 0 to 79 on entry, because reaching 80 ends the row at once. A text of exactly 80
// characters followed by a line break therefore gives an extra empty row.
void put_char(Console& con, char c) {
    if (c == '\n') {
        end_row(con);
        return;
    }
    if (c == '\r') {
        // Only the cursor moves: "abcde", a carriage return and "xy" leave "xycde" in the row.
        con.cursor = 0;
        return;
    }
    con.cells[con.cursor] = c;
    con.cell_bright[con.cursor] = con.bright;
    if (con.cursor < con.dirty_from) con.dirty_from = con.cursor;
    ++con.cursor;
    if (con.cursor > con.used) con.used = con.cursor;
    // The console moves to the next row as soon as column 80 is written.
    if (con.cursor == CONSOLE_COLUMNS) end_row(con);
}

}  // namespace

Console console_for_process(bool colour_wanted) {
    Console con;
    con.colour_allowed = colour_wanted;
    con.color = colour_wanted && isatty(fileno(stdout));
    start_row(con);
    return con;
}

// An unfinished row is sent without a line break. The streams stay open.
bool console_close(Console& con) {
    console_flush(con);
    if (!con.out_capture && con.out && (std::fflush(con.out) != 0 || std::ferror(con.out))) con.write_failed = true;
    if (!con.err_capture && con.err && (std::fflush(con.err) != 0 || std::ferror(con.err))) con.write_failed = true;
    // When data shares a stream with out or err, the checks above have covered it.
    if (!con.data_capture && con.data && con.data != con.out && con.data != con.err &&
        (std::fflush(con.data) != 0 || std::ferror(con.data)))
        con.write_failed = true;
    return !con.write_failed;
}

// Console text and machine output share the out string, in the order written. The strings must
// outlive the console, which keeps only the pointers.
Console console_capture(std::string* out, std::string* err) {
    Console con;
    con.out = nullptr;
    con.err = nullptr;
    con.data = nullptr;
    con.out_capture = out;
    con.err_capture = err;
    con.data_capture = out;
    start_row(con);
    return con;
}

// Each byte other than a line break or carriage return takes one cell, so a multi-byte character
// counts as several columns.
void console_write(Console& con, std::string_view text) {
    for (char c : text) put_char(con, c);
}

void console_printf(Console& con, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = string_vprintf(format, args);
    va_end(args);
    console_write(con, text);
}

void console_move_to_column(Console& con, int column) {
    if (column < 1 || column > CONSOLE_COLUMNS) return;
    int target = column - 1;
    // With 5 cells used, column 10 gives target 9: cells 5 to 8 become blanks and the cursor
    // stands at 9. Moving left erases nothing. dirty_from can stay, since the gap lies past the
    // emitted cells and goes out as new ones.
    while (con.used < target) {
        // The gap becomes blanks of the normal colour.
        con.cells[con.used] = ' ';
        con.cell_bright[con.used] = false;
        ++con.used;
    }
    con.cursor = target;
}

void console_set_bright(Console& con, bool bright) { con.bright = bright; }

static void record_message(Console& con, std::string_view text) {
    if (!con.message_record) return;
    con.message_record->append(text);
    if (text.empty() || text.back() != '\n') con.message_record->push_back('\n');
}

void console_highlight(Console& con, std::string_view text) {
    record_message(con, text);
    console_set_bright(con, true);
    console_write(con, text);
    // Bright is switched off whatever it was before the call.
    console_set_bright(con, false);
    console_write(con, "\n");
}

void console_highlight_printf(Console& con, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = string_vprintf(format, args);
    va_end(args);
    console_highlight(con, text);
}

// The text goes to the row as given; only the record gets a line break added where it lacks one.
void console_message(Console& con, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = string_vprintf(format, args);
    va_end(args);
    record_message(con, text);
    console_write(con, text);
}

void console_error(Console& con, std::string_view text) {
    console_flush(con);
    if (con.err_capture) {
        con.err_capture->append(text);
    } else if (con.err) {
        if (std::fwrite(text.data(), 1, text.size(), con.err) != text.size() || std::fflush(con.err) != 0)
            con.write_failed = true;
    }
}

void console_error_printf(Console& con, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = string_vprintf(format, args);
    va_end(args);
    console_error(con, text);
}

void console_lines(Console& con, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) console_error(con, line + "\n");
}

// The row stays open: cells and cursor are kept, and later text continues it.
void console_flush(Console& con) {
    emit_pending(con);
    if (!con.out_capture && con.out && std::fflush(con.out) != 0) con.write_failed = true;
}

bool console_input_is_terminal(const Console& con) { return con.in && isatty(fileno(con.in)); }

void console_write_data(Console& con, std::string_view bytes) {
    console_flush(con);
    if (con.data_capture) {
        con.data_capture->append(bytes);
    } else if (con.data) {
        bool written = std::fwrite(bytes.data(), 1, bytes.size(), con.data) == bytes.size();
        // The flush comes first in the test so that it runs even after a short write.
        if (std::fflush(con.data) != 0 || !written) con.write_failed = true;
    }
}

void console_people_to_stderr(Console& con) {
    // Must come before the switch, so that text already pending still goes to the old output. The
    // data stream is not redirected.
    console_flush(con);
    con.out = con.err;
    con.out_capture = con.err_capture;
    // Escapes only where the text now lands on a terminal.
    con.color = con.colour_allowed && con.err && isatty(fileno(con.err));
}

int console_read_char(Console& con) {
    // A prompt without a line break has to be visible before the read blocks.
    console_flush(con);
    if (!con.in) return EOF;
    return std::fgetc(con.in);
}

bool console_read_word(Console& con, std::string& word) {
    console_flush(con);
    word.clear();
    if (!con.in) return false;
    int c = std::fgetc(con.in);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') c = std::fgetc(con.in);
    while (c != EOF && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) {
        word.push_back(static_cast<char>(c));
        c = std::fgetc(con.in);
    }
    // The delimiter goes back to the stream: after "yes" and a line break, the next
    // console_read_char returns that line break. A word ended by the end of input still counts.
    if (c != EOF) std::ungetc(c, con.in);
    return !word.empty();
}
