// The names the long options give a run's outputs, worked out by the driver.
#pragma once

#include <string>

#include "ops/run_settings.h"

// "-", or a name of the run's own standard output (/dev/stdout, /dev/fd/1).
bool is_standard_output(const std::string& name);

// Whether --output=- or a --to=- sends bytes to standard output (the run's
// text then goes to standard error).
bool writes_standard_output(const RunSettings& settings);

// The name --backup keeps the replaced `file` as (--output's file when it is
// another than the image, else the image): the file with the suffix. Only
// with --backup.
std::string backup_name(const RunSettings& settings, const std::string& file);
