// The run's environment, as main was given it.
#pragma once

#include <string>

#include "ops/run_settings.h"

// The value of an environment entry, or null.
const char* env_value(char** envp, const std::string& key);
// Where the run's private folder is made: in --work-dir (a '/' added), else
// in TMPDIR, else "" (the system's temporary folder).
std::string private_folder_base(const RunSettings& settings, char** envp);
