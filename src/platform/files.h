// Whole-file reads and writes, renames and deletes, unique temporary names and
// the atomic replacement of the image file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool file_read_all(const std::string& name, std::vector<uint8_t>& bytes);
// Creates or truncates the file and writes the bytes; false when any step fails.
bool file_write_all(const std::string& name, const uint8_t* data, size_t size);
bool file_exists(const std::string& name);
// Deletes the file; a missing file is no error.
bool file_remove(const std::string& name);
// Renames, replacing an existing target.
bool file_rename(const std::string& from, const std::string& to);
// Creates a new empty file with a unique name in the folder ("" for the
// current directory) and returns its name, or "" when none could be made.
std::string file_make_unique(const std::string& folder, const std::string& prefix);
// Puts a copy of `from` at `to` so that `to` is never seen half-written (a
// temporary file beside `to`, then a rename); `to` gets the mode a new file
// gets. False (and `to` as it was) when a step fails; `error` says which.
bool file_copy(const std::string& from, const std::string& to, std::string& error);
// Renames `from` to `to`, copying across file systems (the run's private
// folder may lie on another one than the user's files). `from` is gone
// afterwards either way; on failure `to` is as it was.
bool file_move(const std::string& from, const std::string& to, std::string& error);
// The folder part of a path, "" when it has none.
std::string file_folder(const std::string& path);
// Replaces the file by the bytes so that it is never seen half-written: a
// temporary file in the same folder, flushed to disk, renamed over the
// original, with the original's permission bits. False (and the original
// untouched) when any step fails; `error` then says which.
bool file_replace_atomically(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error);
