// Whole-file reads and writes, renames and deletes, unique temporary names and
// the atomic replacement of a file (the image's commit).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

bool file_read_all(const std::string& name, std::vector<uint8_t>& bytes);
// True when the file holds exactly these bytes (read in steps, no copy of the
// whole file); false when it differs or cannot be read.
bool file_holds(const std::string& name, const std::vector<uint8_t>& bytes);
// Creates or truncates the file and writes the bytes; false when any step fails.
bool file_write_all(const std::string& name, const uint8_t* data, size_t size);
// Writes all of the bytes to the descriptor, on past short writes and
// interruptions; false (errno set) on a write error.
bool file_write_fd(int fd, const uint8_t* data, size_t size);
bool file_exists(const std::string& name);
// True when something of that name is there, a dangling symbolic link included.
bool file_name_taken(const std::string& name);
// Deletes the file; a missing file is no error, a folder is not deleted.
bool file_remove(const std::string& name);
// Renames, replacing an existing target.
bool file_rename(const std::string& from, const std::string& to);
// Creates a new empty file with a unique name in the folder ("" for the
// current directory), open for binary writing through the descriptor that
// made it (no second open, no truncation, which has some file systems flush
// it at the close). The file is recorded for the signal clean-up until it is
// renamed or removed through file_rename / file_remove. Null when none could
// be made or opened; `made` names the file if one was made all the same.
std::FILE* file_make_unique_stream(const std::string& folder, const std::string& prefix, std::string& made);
// Puts the bytes at `to` so that `to` is never seen half-written (a
// temporary file beside `to`, then a rename over it); `to` gets the mode a
// new file gets. False (`to` as it was, no temporary left) when a step
// fails; `error` says which.
bool file_write_fresh(const std::string& to, const uint8_t* data, size_t size, std::string& error);
// file_write_fresh of the bytes of `from`.
bool file_copy(const std::string& from, const std::string& to, std::string& error);
// Renames `from` to `to`, copying across file systems (the run's private
// folder may lie on another one than the user's files). `from` is gone
// afterwards either way; on failure `to` is as it was.
bool file_move(const std::string& from, const std::string& to, std::string& error);
// The folder part of a path, "" when it has none.
std::string file_folder(const std::string& path);
// Whether the path names a regular file (symlinks followed); false when it
// names something else or nothing.
bool file_is_regular(const std::string& path);
// Whether the path names a folder (symlinks followed).
bool file_is_folder(const std::string& path);
// The status of the file the path names (symlinks followed); false when none.
bool file_status(const std::string& path, struct stat& st);
// Whether a commit could replace (or create) the file at `path`: the file, if
// there, open for writing, and its folder open for new names. False with the
// reason when not.
bool file_replaceable(const std::string& path, std::string& reason);
// Size of the file the path names (symlinks followed); false when none.
bool file_size(const std::string& path, uint64_t& size);
// The same file (device and inode), reached by any name, hard link or symlink.
bool file_same(const std::string& a, const std::string& b);
// The path with its folder resolved (symlinks, "." and ".."), and the last
// name resolved too when it is a symlink: two names of one place give the
// same text even when the file does not exist yet. "" when the folder
// can't be resolved.
std::string file_canonical(const std::string& path);

// Where a path leads, taken once to compare one name with many: the text
// file_canonical gives and the identity of the file it names, if any.
struct FilePlace {
    std::string canonical;
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
};
FilePlace file_place(const std::string& path);
// The same place by name (symlinks and ".." resolved) or the same file (a hard link).
bool file_place_same(const FilePlace& a, const FilePlace& b);
// Whether `place` is the same as `folder` ("" or ending in '/') followed by
// one of the names; the folder is resolved once for all of them.
bool file_place_among(const FilePlace& place, const std::string& folder, const char* const* names, size_t count);

// What a commit says besides success or failure.
struct CommitNotes {
    std::string shown;                  // the name messages use; "" for the path itself
    std::string error;                  // why it failed
    std::vector<std::string> warnings;  // what it could not keep
};

// Replaces `path` by the bytes so that it is never seen half-written: a
// temporary file in the same folder, given the owner, group and mode of
// `keep` (when not null; an owner that can't be given is a warning), flushed
// to disk, renamed over `path`, then the folder flushed. False (and `path`
// untouched) when a step before the rename fails.
bool file_commit(const std::string& path, const std::vector<uint8_t>& bytes, const struct stat* keep,
                 CommitNotes& notes);
