// The image file of a run: resolved once at open (a symlink is followed to
// the file it names), read whole through one descriptor that holds an
// advisory lock for the whole run, and committed atomically to that file.
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"

struct ImageFile {
    std::string name;           // as typed, for messages
    std::string path;           // the file the name resolves to: where the commit writes
    int fd = -1;                // open for the run; holds the lock
    bool exclusive = false;     // the lock is exclusive (a run that may write)
    int write_error = 0;        // errno of a failed open for writing; 0 when none was tried or it worked
    bool opened_for_writing = false;
    struct stat st {};          // owner, group, mode, links and identity at open
    Console* con = nullptr;     // when set, a wait for the lock past a second is said on standard error
    bool wait_said = false;     // that line has been written
};

enum class ImageOpen : uint8_t {
    opened,
    not_found,    // nothing that can be opened for reading
    not_regular,  // a folder, device, FIFO or socket
    locked,       // another run holds the lock past the wait
    read_failed,  // opened, but its bytes could not be read
    too_large,    // a regular file over IMAGE_FILE_LIMIT bytes: not read at all
};

// No image of the family comes near this size; a larger file is refused by
// its size before a byte of it is read.
constexpr uint64_t IMAGE_FILE_LIMIT = 16u * 1024 * 1024;

// Opens and locks the image: exclusive when `may_write`, shared otherwise,
// waiting up to `lock_wait_ms`. An image that cannot be opened for writing is
// still opened for reading; the commit then fails. The file's size is in
// image.st for a too_large file. A lock taken on a file
// that another run has meanwhile replaced is dropped and taken anew on the
// file the name now resolves to.
ImageOpen image_file_open(ImageFile& image, const std::string& name, bool may_write, int lock_wait_ms,
                          std::vector<uint8_t>& bytes);

// Writes the bytes over the image (see file_commit), keeping its owner,
// group and mode. A run that holds the lock shared takes it exclusive first;
// the commit fails when the name no longer leads to the file that was read
// (another run committed meanwhile) or the file could not be opened for
// writing. Notes the other hard links, which keep the old image.
bool image_file_commit(ImageFile& image, const std::vector<uint8_t>& bytes, int lock_wait_ms, CommitNotes& notes);

// Closes the image, which releases the lock.
void image_file_close(ImageFile& image);
