// The run's environment, as main was given it.
#include "cli/environment.h"

// Walks the null-terminated environment for TMPDIR; a key matches only with its '=', so TMP does
// not match "TMPDIR=/x".
const char* env_value(char** envp, const std::string& key) {
    for (char** e = envp; e && *e; ++e)
        if (std::string(*e).compare(0, key.size() + 1, key + "=") == 0) return *e + key.size() + 1;
    return nullptr;
}

std::string private_folder_base(const RunSettings& settings, char** envp) {
    if (settings.work_dir) {
        std::string dir = *settings.work_dir;
        // back() needs a non-empty string, and the parser refuses an empty --work-dir.
        if (dir.back() != '/') dir += '/';
        return dir;
    }
    const char* tmp = env_value(envp, "TMPDIR");
    return tmp ? tmp : "";
}
