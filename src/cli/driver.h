// The whole run: banner, command line, image, one operation per option group,
// write-back, checksum fix and exit status.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"

// args[0] is the program path; envp the process environment. Returns the exit status.
int run_tool(Console& con, const std::vector<std::string>& args, char** envp);
// The process entry: signal clean-up, the console, and status 1 when the
// output could not be written.
int run_tool(int argc, char** argv, char** envp);
