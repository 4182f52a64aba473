// With long options on the command line a script is driving: an argument the
// option groups would stop at, or a command line the usage text would
// refuse, is a usage error found before anything runs.
#pragma once

#include <string>
#include <vector>

// The refusal ("tarven: ... (see tarven --help)"), or "" when the option
// groups read to the end. args[0] is the program path.
std::string usage_refusal(const std::vector<std::string>& args, char** envp);
