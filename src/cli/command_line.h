// The command line: option lookup, the two forms (explicit InputFile or the
// `_last` environment entry), the checks made before any file is opened,
// the banner and the usage text.
#pragma once

#include <string>
#include <vector>

#include "image/option_table.h"
#include "platform/console.h"

struct CommandLine {
    std::string input_file;
    bool err_mode = false;
    size_t first_option = 0;  // argument position of the first option group
};

enum class ParseOutcome {
    accepted,
    refused,  // the usage text was printed
    no_last,  // "Not settype so unknow BIOS file name..." was printed
};

// args[0] is the program path; envp is the process environment (may be null).
ParseOutcome parse_command_line(Console& con, const std::vector<std::string>& args, char** envp, CommandLine& line);
void print_banner(Console& con);
void print_usage(Console& con, const std::string& program_path);
