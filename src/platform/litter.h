// Temporary names that carry the process id of the run that made them, and
// the lock a live run holds on each of its temporary files and folders, so
// that what a killed run left behind can be told from a live run's files
// (process ids are reused: the lock decides) and cleared by a later run.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

constexpr const char* RUN_FOLDER_PREFIX = "tarven-run-";
// A run folder's mark in the folder that holds it: RUN_MARK_PREFIX<uid>,
// there while a run of that user may have left a run folder, so that the
// other runs read a folder as big as /tmp only when there may be one.
constexpr const char* RUN_MARK_PREFIX = "tarven-runs-";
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

// Removes from the folder open at `folder` (a path descriptor will do) the
// regular files named prefix<pid>-XXXXXX that the running user owns, that no
// live run holds and that were last changed more than a minute ago (a run
// that has just made one may not hold it yet). Never follows a link, never
// touches anyone else's. Run folders are swept the same way, with the
// entries in them that are not folders (litter_sweep_runs).
void litter_sweep_at(int folder, const char* prefix);

// The sweep of run folders in `folder` ("" or ending in '/'), done only
// where this user's mark is: with no live run marking the folder, the mark
// goes too once none of this user's run folders is left.
void litter_sweep_runs(const std::string& folder);
// Marks `folder` before a run folder is made in it: the mark, made where
// missing, held (a shared lock) while the descriptor returned is open; -1
// when it can't be (the name is then not this user's mark, so every sweep
// reads the folder, or no folder can be made there either).
int litter_mark_runs(const std::string& folder);
// After the run folder is gone: the mark is let go of (`mark` closed, set to
// -1) and, when no other live run holds it, swept and removed with the rest.
void litter_unmark_runs(const std::string& folder, int& mark);

// The folders a run has cleared of killed runs' temporary files, by device
// and inode: a later write into one of them need not read it again.
struct SweptFolders {
    std::vector<std::pair<dev_t, ino_t>> ids;
};

// Whether the folder open at `folder` is one of them.
bool litter_swept(const SweptFolders& swept, int folder);

// Every run clears what killed runs of its user left in the folders it uses:
// temporary files in `folders`, run folders in `run_folder_bases` ("" for
// /tmp). A kept old file is never removed or put back: one line each for the
// ones no live run holds, to show the user (".tarven-keep-123-0 holds the
// old img.bin from a run that was killed"). The folders read go to `swept`
// when it is given.
std::vector<std::string> litter_clear(const std::vector<std::string>& folders, const std::vector<std::string>& run_folder_bases,
                                      SweptFolders* swept = nullptr);
