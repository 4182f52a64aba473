// The 80-column text console the tool talks to: cursor columns, bright white
// highlights, the immediate wrap at column 80, and console input. Output is
// rendered row by row so that piped output reads exactly as the screen shows it.
//
// Names (stored in an image, typed by the user, read from a manifest) may hold
// control bytes. A terminal would act on them, so where a stream is one, the
// bytes below 20h, 7Fh and 80h..9Fh of a name are shown as '?', one for one,
// which keeps every column where it was; a pipe or file gets the bytes as
// they are. Names are written with console_write_name or quoted through
// console_name. As a second line of defence no such byte reaches a terminal
// through the console at all: a row shows it as '?' (its line breaks and
// carriage returns stay the console's own), and so do a message and standard
// error text (all but the line breaks that end them: each is one line).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

constexpr int CONSOLE_COLUMNS = 80;

enum class ConsoleStream : uint8_t {
    out,   // the 80-column text: standard output, or standard error once people_to_stderr
    err,   // standard error
    data,  // machine output and --verify's text, on standard output
};

struct Console {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    std::FILE* in = stdin;
    std::string* out_capture = nullptr;  // when set, rendered stdout text goes here instead
    std::string* err_capture = nullptr;  // when set, stderr text goes here instead
    std::FILE* data = stdout;            // machine output (JSON): raw bytes, never row-rendered
    std::string* data_capture = nullptr; // when set, machine output goes here instead
    bool color = false;                  // emit terminal escapes for bright white
    bool colour_allowed = false;         // the environment lets a terminal get them
    bool bright = false;                 // attribute of the next character written
    bool write_failed = false;           // a write or flush of stdout or stderr failed
    // Whether each stream is a terminal, decided once when the console is made.
    bool out_terminal = false;
    bool err_terminal = false;
    bool data_terminal = false;
    // When set, the text of every highlighted message and console_message is
    // also appended here (one line each): the driver collects an option's
    // failure messages this way to repeat them on stderr.
    std::string* message_record = nullptr;

    // The current row: cells written so far, their attribute, and the cursor.
    std::array<char, CONSOLE_COLUMNS> cells{};
    std::array<bool, CONSOLE_COLUMNS> cell_bright{};
    int cursor = 0;   // 0-based column of the next character
    int used = 0;     // cells of the row that hold text (or gap blanks)
    int emitted = 0;  // cells already sent out by a partial flush
    int dirty_from = CONSOLE_COLUMNS;  // lowest cell changed since the last flush
};

// A console on the process streams; colour only when `colour_wanted` (the
// environment allows it) and stdout is a terminal. Which streams are
// terminals is decided here, once for the run.
Console console_for_process(bool colour_wanted);
// Flushes both streams; false when any write or flush of them failed.
bool console_close(Console& con);
// A console whose stdout and stderr text is collected in the given strings.
Console console_capture(std::string* out, std::string* err);

void console_write(Console& con, std::string_view text);
// A name in the current row: on a terminal each control byte is one '?'.
void console_write_name(Console& con, std::string_view name);
// A name (or a one-line text that quotes names) as `stream` shows it: on a
// terminal each control byte becomes '?', elsewhere the bytes are kept.
std::string console_name(const Console& con, ConsoleStream stream, std::string_view name);
void console_printf(Console& con, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Moves the cursor to the 1-based column of the current row; beyond column 80 it does nothing.
void console_move_to_column(Console& con, int column);
void console_set_bright(Console& con, bool bright);
// A highlighted message: the text in bright white, then a line break in the normal colour.
void console_highlight(Console& con, std::string_view text);
void console_highlight_printf(Console& con, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A message in the normal colour that reports a failure (kept in message_record).
void console_message(Console& con, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Standard error text; the pending part of the stdout row goes out first to keep the order.
void console_error(Console& con, std::string_view text);
void console_error_printf(Console& con, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Standard error text that reports why an option failed (kept in
// message_record, for the --strict line and the JSON change summary).
void console_error_failure(Console& con, std::string_view text);
void console_failure_printf(Console& con, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Each line on standard error, ended by a line break (a commit's warnings).
void console_lines(Console& con, const std::vector<std::string>& lines);
// Sends the pending part of the current row without ending it.
void console_flush(Console& con);

// True when standard input is a terminal (a person can still answer a prompt).
bool console_input_is_terminal(const Console& con);

// Machine output: the bytes as they are, on standard output, outside the
// 80-column rendering (pending console text goes out first).
void console_write_data(Console& con, std::string_view bytes);
// From now on the 80-column text (tables, progress, messages) goes to
// standard error, so that standard output carries machine output alone.
void console_people_to_stderr(Console& con);

// One character from standard input, or EOF.
int console_read_char(Console& con);
// One white-space-delimited word from standard input; false at end of input.
bool console_read_word(Console& con, std::string& word);
