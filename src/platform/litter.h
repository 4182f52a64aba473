// Temporary names that carry the process id of the run that made them, so
// that what a killed run left behind can be told from a live run's files and
// removed by a later run.
#pragma once

#include <string>

constexpr const char* RUN_FOLDER_PREFIX = "tarven-run-";
constexpr const char* TEMP_FILE_PREFIX = ".tarven-";

// `prefix` followed by this process's id and a dash: the start of a name
// that mkstemp / mkdtemp complete.
std::string litter_prefix(const char* prefix);

// Removes from `folder` ("" or ending in '/') the entries named
// prefix<pid>-XXXXXX that the running user owns, whose process is gone
// (kill(pid, 0) fails with ESRCH) and that were last changed more than a
// minute ago: regular files, or with `folders` folders and the entries in
// them that are not folders. Never follows a link, never touches anyone
// else's.
void litter_sweep(const std::string& folder, const char* prefix, bool folders);
// The same sweep of regular files in the folder open at `folder` (a path
// descriptor will do).
void litter_sweep_at(int folder, const char* prefix);
