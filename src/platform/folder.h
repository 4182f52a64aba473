// Output folders: reached once through the walk that follows only one's own
// and root's links (trusted_path.h), made where missing, held open, locked
// for one run, and written relative to that descriptor, so that no swap of
// its name (or of a name on the way) sends a file elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/trusted_path.h"

// The path of a file inside the folder.
std::string folder_file(const std::string& folder, const std::string& name);

// The names in the folder (not "." and ".."), sorted; false when it can't be read.
bool folder_names(const std::string& path, std::vector<std::string>& names);
// The same of the folder open at `folder`.
bool folder_names_at(int folder, std::vector<std::string>& names);

enum class FolderState {
    empty,       // a folder with nothing in it (made now, or found so)
    used,        // a folder that already holds entries
    not_folder,  // the path names something that is not a folder
    refused,     // another user's link on the way or at the name: `error` names it
    failed,      // it could not be made, opened or read: `error` says why
};

// The folder, open for reading (so that it can be listed, locked and flushed).
struct OutputFolder {
    FileHandle fd;
    std::string text;  // the folder as a path, "" or ending in '/': for the clean-up of a killed run's temporaries
    bool swept = false;  // the temporaries killed runs left in it are gone (at the first file put in it)
};

// Opens the folder at `name`, made first when it is missing (its missing
// parents too, each made in the folder the walk reached), and says what it
// holds.
FolderState output_folder_open(OutputFolder& folder, const std::string& name, std::string& error);
// What the open folder holds now: empty, used or failed (`error` says why).
FolderState output_folder_look(const OutputFolder& folder, std::string& error);
// Takes an exclusive advisory lock (flock) on the open folder, waiting up to
// `wait_ms`; false when another holder kept it that long. On a file system
// without advisory locks the run goes on unlocked rather than not at all.
// The lock goes with the descriptor.
bool output_folder_lock_within(const OutputFolder& folder, int wait_ms);

enum class FolderName {
    free,     // nothing of that name
    link,     // a symbolic link, whoever's: replaced, never followed
    regular,  // a regular file: replaced
    other,    // a folder, FIFO, device or socket: never written into or replaced
    failed,   // it can't be looked at
};
// What stands at a name of the open folder, no link followed; `st` is what
// lstat would give.
FolderName output_folder_at(const OutputFolder& folder, const std::string& leaf, struct stat& st);

// Whether the file `st` (what output_folder_at found at `leaf`) is already
// what output_folder_put would leave there: a regular file of the running
// user with the mode a new file gets, no other name, and these bytes. A
// folder extracted again from the same image is then left as it is, file
// by file, instead of rewritten.
bool output_folder_holds(const OutputFolder& folder, const std::string& leaf, const struct stat& st,
                         const std::vector<uint8_t>& bytes);
// Puts the bytes under `leaf`: written to a temporary name in the folder and
// renamed over whatever stands at the name (a file or a link is replaced,
// never written through), so that it is never seen cut. No flush to disk:
// output_folder_flush, once after the last file, makes the names durable.
// The first put clears the temporaries killed runs left in the folder.
bool output_folder_put(OutputFolder& folder, const std::string& leaf, const std::vector<uint8_t>& bytes,
                       std::string& error);
// Opens the folder `leaf` of the open folder as `sub`, made when nothing
// stands at the name; a link at the name, whoever's, is replaced by the new
// folder, never followed. False, with `error` saying why, when something
// else stands there (a file, a FIFO, another user's folder) or it can't be
// made or opened.
bool output_folder_sub(const OutputFolder& folder, const std::string& leaf, OutputFolder& sub, std::string& error);
// Flushes the folder's names to disk; false when the file system was asked
// and could not (some can't be asked at all, which is no failure).
bool output_folder_flush(const OutputFolder& folder);
