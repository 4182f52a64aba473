// The runs that only read the image: --verify and --extract-all=DIR. They
// take the image name alone (no option groups), read the image without
// opening it for writing, and never write it back.
#pragma once

#include <string>
#include <vector>

#include "ops/run_settings.h"
#include "platform/console.h"

// True when the long options ask for one of these runs instead of the option loop.
bool inspection_asked(const RunSettings& settings);

// args: the command line without the long options (args[0] is the program
// path). Returns the exit status: 0 when everything checked or was written,
// 1 when something failed, 2 for a command line these runs can't take.
int run_inspection(Console& con, const std::vector<std::string>& args, const RunSettings& settings);
