// --help and --version. The option lines come from the long-option table, so a
// new long option shows up here without a second list to keep.
#include "cli/help.h"

#include <algorithm>
#include <string_view>

#include "cli/command_line.h"
#include "cli/long_options.h"

#ifndef TARVEN_BUILD_TYPE
// Prints the help and version texts, and both printers flush the console and return 0. Help is a
// fixed synopsis, one line for each row of LONG_OPTIONS, then the usage text of the option table
// under the program's bare name. Version is the banner, the licence line and a build line put
// together from the compiler's predefined macros, so it describes how this source file was
// compiled.
#define TARVEN_BUILD_TYPE "unknown build type"
#endif

namespace {

std::string option_column(const LongOptionSpec& entry) {
    std::string text = std::string("--") + entry.name;
    if (entry.value == TakesValue::required) text += std::string("=") + entry.value_name;
    if (entry.value == TakesValue::optional) text += std::string("[=") + entry.value_name + "]";
    // A row without a short form holds an empty string here, not null, as the pointer is read
    // unchecked.
    if (*entry.short_spelling) text += std::string(", ") + entry.short_spelling;
    return text;
}

// The usage text shows the program by its own name: a long install path would
// otherwise be shown in the abbreviated drive-letter form.
std::string program_name(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) return "tarven";
    // "/usr/bin/tarven" gives "tarven"; a path ending in '/' leaves nothing after it and takes the
    // fixed name below.
    size_t sep = args[0].find_last_of('/');
    std::string name = sep == std::string::npos ? args[0] : args[0].substr(sep + 1);
    return name.empty() ? std::string("tarven") : name;
}

// One option's line, its text wrapped at spaces so that no line reaches the
// 80th column (where the console would cut a word in two); the rest of the
// text goes on under the first column of the text.
void print_option_line(Console& con, const LongOptionSpec& entry) {
    constexpr size_t TEXT_COLUMN = 23, LAST_COLUMN = 79;
    std::string line = "  " + option_column(entry);
    line.resize(std::max(line.size() + 1, TEXT_COLUMN), ' ');
    std::string_view text = entry.help;
    while (!text.empty()) {
        size_t room = LAST_COLUMN > line.size() ? LAST_COLUMN - line.size() : 0;
        size_t cut = text.size();
        if (cut > room) {
            size_t space = text.rfind(' ', room);
            cut = space == std::string_view::npos || space == 0 ? room : space;
        }
        line.append(text.substr(0, cut));
        text.remove_prefix(cut);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        console_write(con, line + "\n");
        line.assign(TEXT_COLUMN, ' ');
    }
}

}  // namespace

// A const at namespace scope is local to its source file unless declared extern first, which the
// header does.
const char* const LICENCE_LINE =
    "License BSD-2-Clause: free to use, change and share; no warranty (see LICENSE).";

int print_help(Console& con, const std::vector<std::string>& args) {
    console_write(con,
                  "Usage: tarven IMAGE /option [FILE|release|extract] ... [long options]\n"
                  "       tarven [/err] /option ...        (IMAGE named by the _last variable)\n"
                  "       tarven --verify [--json] IMAGE\n"
                  "       tarven --json IMAGE [/d]\n"
                  "       tarven IMAGE --extract-all=DIR [--force]\n"
                  "       tarven --fix-checksum IMAGE\n"
                  "       tarven --build=DIR --output=FILE [--dry-run] [--json]\n"
                  "       tarven --help | --version\n"
                  "\n"
                  "Long options may stand anywhere on the command line; a bare -- ends them.\n");
    for (const LongOptionSpec& entry : LONG_OPTIONS) print_option_line(con, entry);
    console_write(con,
                  "\n"
                  "Exit status: 0 done; 1 a failed option under /err or --strict, a failed\n"
                  "check or write; 2 a wrong long option. See tarven(1).\n"
                  "\n");
    print_usage(con, program_name(args));
    // The usage text ends without a line break; here it is the whole output.
    console_write(con, "\n");
    console_flush(con);
    return 0;
}

std::string build_description() {
    std::string compiler;
#if defined(__clang__)
    compiler = "clang++ " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
               std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
    compiler = "g++ " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
               std::to_string(__GNUC_PATCHLEVEL__);
#else
    compiler = "an unknown compiler";
#endif
    // For C++17, __cplusplus is 201703: divided by 100 it is 2017, and modulo 100 leaves 17.
    std::string text = "build: " + compiler + ", C++" + std::to_string(__cplusplus / 100 % 100) + ", " +
                       TARVEN_BUILD_TYPE;
#if defined(__SANITIZE_ADDRESS__)
    // GCC defines this macro, while clang answers through __has_feature. That test sits in a
    // nested #if because a preprocessor without __has_feature could not parse the call.
    text += ", AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    text += ", AddressSanitizer";
#endif
#endif
    return text;
}

int print_version(Console& con) {
    print_banner(con);
    console_write(con, LICENCE_LINE);
    console_write(con, "\n");
    console_printf(con, "%s\n", build_description().c_str());
    console_flush(con);
    return 0;
}
