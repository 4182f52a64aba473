// --scan FILE...: every image of the family in each file, one line each, or
// one JSON object per file with --json.
#pragma once

#include <string>
#include <vector>

#include "ops/run_settings.h"
#include "platform/console.h"

// args: the command line without the long options (args[0] is the program
// path), then the files. Returns 0 when some file held an image, 1 when none
// did, 2 without a file.
int run_scan(Console& con, const std::vector<std::string>& args, const RunSettings& settings);
