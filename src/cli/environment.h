// The run's environment, as main was given it.
#pragma once

#include <string>

// The value of an environment entry, or null.
const char* env_value(char** envp, const std::string& key);
