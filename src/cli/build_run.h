// The --build=DIR run: the option rules, the build, the write of --output's
// file through the one atomic commit, the summary line or JSON object.
#pragma once

#include <string>
#include <vector>

#include "ops/run_settings.h"
#include "platform/console.h"

// args: the command line without the long options (args[0] is the program
// path). Returns 0 built (or, under --dry-run, buildable), 1 refused with
// nothing written, 2 for a command line a build can't take.
int run_build(Console& con, const std::vector<std::string>& args, const RunSettings& settings, char** envp);
