// Output folders: making one (with its missing parents), telling whether
// it already holds anything, and holding it for one run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class FolderState {
    empty,      // a folder with nothing in it (made now, or found so)
    used,       // a folder that already holds entries
    not_folder, // the path names something that is not a folder
    failed,     // it could not be made or read; `error` says why
};

// Makes the folder when it is missing (parents included) and says what it holds.
FolderState folder_prepare(const std::string& path, std::string& error);
// The path of a file inside the folder.
std::string folder_file(const std::string& folder, const std::string& name);

// The names in the folder (not "." and ".."), sorted; false when it can't be read.
bool folder_names(const std::string& path, std::vector<std::string>& names);

enum class NewFile { written, exists, failed };
// Writes a new file at a free name: written under a temporary name beside
// it, then renamed into place only while the name is still free (a name
// taken, a symlink included, is never opened or replaced: `exists`); no flush
// to disk. On a failure the temporary is removed again.
NewFile folder_write_new(const std::string& path, const uint8_t* data, size_t size, std::string& error);
// An exclusive advisory lock (flock) on a folder, held from folder_lock_open
// until folder_unlock or the end of the struct's life.
struct FolderLock {
    int fd = -1;
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();
};

// Opens the folder for its lock; false (with `error`) when it can't be opened.
bool folder_lock_open(FolderLock& lock, const std::string& path, std::string& error);
// Takes the lock, waiting up to `wait_ms`; false when another holder kept it
// that long. On a file system without advisory locks the run goes on
// unlocked rather than not at all.
bool folder_lock_within(FolderLock& lock, int wait_ms);
void folder_unlock(FolderLock& lock);
