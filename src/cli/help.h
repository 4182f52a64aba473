// What --help and --version print: the long options' synopsis over the
// long-option table, then the option table's usage text; the version banner
// and the build.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"

// args[0] is the program path. Both return the exit status (0).
int print_help(Console& con, const std::vector<std::string>& args);
int print_version(Console& con);

// The --version line after the banner that names the licence (no line break).
extern const char* const LICENCE_LINE;

// The one line after the licence that names the build, e.g.
// "build: g++ 12.2.0, C++17, RelWithDebInfo".
std::string build_description();
