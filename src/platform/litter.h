// Temporary names that carry the process id of the run that made them, and
// the lock a live run holds on each of its temporary files and folders, so
// that what a killed run left behind can be told from a live run's files
// (process ids are reused: the lock decides) and cleared by a later run.
#pragma once

#include <string>
#include <vector>

constexpr const char* RUN_FOLDER_PREFIX = "tarven-run-";
constexpr const char* TEMP_FILE_PREFIX = ".tarven-";
// The old file a --strict run keeps beside a name it writes, to put back.
constexpr const char* KEEP_FILE_PREFIX = ".tarven-keep-";

// `prefix` followed by this process's id and a dash: the start of a name
// that mkstemp / mkdtemp complete.
std::string litter_prefix(const char* prefix);

// Marks the temporary file or kept file open at `fd` as this live run's: a
// lock that lasts while the descriptor is open (and goes with the process).
void litter_hold_file(int fd);
// The same for the run's folder: the descriptor of the folder, kept open
// while it exists; -1 when it can't be opened.
int litter_hold_folder(const std::string& folder);

// Removes from `folder` ("" or ending in '/') the entries named
// prefix<pid>-XXXXXX that the running user owns, that no live run holds and
// that were last changed more than a minute ago (a run that has just made
// one may not hold it yet): regular files, or with `folders` folders and the
// entries in them that are not folders. Never follows a link, never touches
// anyone else's.
void litter_sweep(const std::string& folder, const char* prefix, bool folders);
// The same sweep of regular files in the folder open at `folder` (a path
// descriptor will do).
void litter_sweep_at(int folder, const char* prefix);

// Every run clears what killed runs of its user left in the folders it uses:
// temporary files in `folders`, run folders in `run_folder_bases` ("" for
// /tmp). A kept old file is never removed or put back: one line each for the
// ones no live run holds, to show the user (".tarven-keep-123-0 holds the
// old img.bin from a run that was killed").
std::vector<std::string> litter_clear(const std::vector<std::string>& folders, const std::vector<std::string>& run_folder_bases);
