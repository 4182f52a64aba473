// Whole-file reads and writes, renames and deletes, unique temporary names and
// the atomic replacement of a file (the image's commit).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

// The whole file; after a read error `bytes` holds what came before it.
bool file_read_all(const std::string& name, std::vector<uint8_t>& bytes);
// `bytes` resized to `size` (the new bytes zero) for a read to fill, a
// large buffer's memory taken in one go.
void file_buffer_resize(std::vector<uint8_t>& bytes, size_t size);
// Reads the open descriptor to its end, the first read asking for `expected`
// bytes (a file's size and one more, to see the end in one read); after a
// read error `bytes` holds what came before it.
bool file_read_fd(int fd, size_t expected, std::vector<uint8_t>& bytes);

// How a read of part of a file went.
enum class FileRead {
    done,         // `bytes` holds the part, shorter where the file ends
    cannot_open,  // nothing that can be opened for reading
    no_length,    // opened, but no seek finds its end (a pipe): nothing read
    failed,       // a read error: `bytes` holds what came before it
};
// Up to `limit` bytes of the file from `offset` on. With `length`, the
// file's length as a seek to its end finds it is given there too, and a
// file without one is no_length.
FileRead file_read_part(const std::string& name, uint64_t offset, size_t limit, std::vector<uint8_t>& bytes,
                        uint64_t* length = nullptr);
inline FileRead file_read_prefix(const std::string& name, size_t limit, std::vector<uint8_t>& bytes,
                                 uint64_t* length = nullptr) {
    return file_read_part(name, 0, limit, bytes, length);
}
// The same part of the regular file that stands at the name itself; a
// symbolic link, a folder, a FIFO or a device there is cannot_open, and is
// not read.
FileRead file_read_regular_part(const std::string& name, uint64_t offset, size_t limit, std::vector<uint8_t>& bytes,
                                uint64_t* length = nullptr);
// A file read whole through one descriptor, so that what is judged of it
// (its kind and size) and the bytes read are of the same file.
enum class WholeRead {
    done,
    cannot_open,  // nothing there, or it can't be opened for reading
    not_regular,  // (regular_only) not a regular file: not opened
    too_large,    // a regular file above the limit: not read
    failed,       // a read error, or fewer bytes than its size at the open
};
struct WholeFile {
    WholeRead outcome = WholeRead::cannot_open;
    uint64_t size = 0;           // a regular file's size at the open (too_large: the size found)
    std::vector<uint8_t> bytes;  // done: the file to its end; failed: what came before the failure
    std::string error;           // failed: why ("Input/output error", "it ended after 20 of its 4096 bytes")
};
// The file at the name (links followed), read to its end. With
// `regular_only` anything but a regular file is not opened: a FIFO would wait
// for a writer, a device may act on the open. A regular file above `limit`
// bytes is not read. A regular file that ends before its size at the open
// was cut meanwhile: that is a failed read, not its end.
WholeFile file_read_whole(const std::string& name, bool regular_only, uint64_t limit);
// True when the file holds exactly these bytes (read in steps, no copy of the
// whole file); false when it differs or cannot be read.
bool file_holds(const std::string& name, const std::vector<uint8_t>& bytes);
// The same of the open file, read from where its offset stands to its end.
bool file_holds_fd(int fd, const std::vector<uint8_t>& bytes);
// How the making of a work file went.
enum class FileMade {
    done,
    not_created,  // no new file could be made at the name
    not_written,  // made, but the bytes could not all be written: removed again
};
// Makes a new file of the running user at the name and writes the bytes
// into it: whatever stood there (a symbolic link, an earlier file) is
// removed first, never written through, and the new file is made only if
// the name is still free (O_EXCL), with the mode a new file gets.
FileMade file_write_new(const std::string& name, const uint8_t* data, size_t size);
// The same new file, open for writing as a stream (the unpacker's output);
// null when it can't be made.
std::FILE* file_create_stream(const std::string& name);
// Writes the bytes to a stream made by file_create_stream or
// file_make_unique_stream and closes it (null afterwards); false when a write
// or the close failed.
bool file_write_close(std::FILE*& stream, const uint8_t* data, size_t size);
// Appends the bytes to the regular file at the name, which must be no
// symbolic link; false when it can't be opened so or a write fails.
bool file_append(const std::string& name, const uint8_t* data, size_t size);
// The mode a file created now with 0666 gets (the umask taken off).
mode_t file_new_mode();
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
// The folder part of a path, "" when it has none.
std::string file_folder(const std::string& path);
// Whether the path names a regular file (symlinks followed); false when it
// names something else or nothing.
bool file_is_regular(const std::string& path);
// Whether the path names a folder (symlinks followed).
bool file_is_folder(const std::string& path);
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
// `keep` (when not null; an owner that can't be given is a warning) or else
// the mode a new file gets, renamed over `path`. When `durable`, the file is
// flushed to disk before the rename and the folder after it (a folder that
// can't be flushed is a warning). False (and `path` untouched) when a step
// before the rename fails.
bool file_commit(const std::string& path, const std::vector<uint8_t>& bytes, const struct stat* keep, bool durable,
                 CommitNotes& notes);
// The same commit as `leaf` in the folder open at `folder`, a descriptor
// reached once: the temporary file is made, renamed and flushed relative to
// it, so the bytes land in that folder whatever its path leads to meanwhile.
// `folder_text` ("" or ending in '/') names the folder in messages and for the
// clean-up of a killed run. The temporaries killed runs left in the folder go
// first, unless the run has `swept` it already (litter_sweep_at).
bool file_commit_at(int folder, const std::string& folder_text, const std::string& leaf,
                    const std::vector<uint8_t>& bytes, const struct stat* keep, bool durable, bool swept,
                    CommitNotes& notes);
