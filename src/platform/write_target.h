// What stands at a name the tool is about to write, and the write itself.
// The name is resolved once (trusted_path.h): a link of the running user or
// root is followed, on the way and at the name, and another user's refused.
// At the end, a regular file is replaced by a rename beside it, in the folder
// the walk reached: through a link, the file the link leads to gets the new
// bytes and the link stays a link. FIFOs, character devices and the run's
// own open descriptors are written into.
#pragma once

#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/trusted_path.h"

enum class TargetKind {
    fresh,         // nothing there, or a link that is replaced: a new file
    regular,       // a regular file, replaced by the rename
    stream,        // a FIFO or character device, opened for writing as it is
    descriptor,    // one of the run's own open descriptors (/dev/stdout, /dev/fd/N): written into
    not_regular,   // a folder, socket or block device: refused
    foreign_link,  // a symbolic link of another user at the name: refused (--force replaces it)
    refused,       // refused for the reason in `refusal` (another user's link on the way, ...)
    unreachable,   // the folder can't be reached (it is missing, ...): the write fails with `error`
};

struct WriteTarget {
    TargetKind kind = TargetKind::unreachable;
    std::string name;     // as given, for messages
    std::string path;     // where the bytes go, as a path: the name itself unless a link was followed
    FileHandle folder;    // the folder that holds `leaf`, reached once
    std::string folder_text;  // that folder as a path ("" or ending in '/')
    std::string leaf;
    int descriptor = -1;  // descriptor: its number; a stream reached through /proc: `opened`
    FileHandle opened;
    FileHandle lock;      // write_target_lock: the replaced file, locked
    struct stat st {};    // the file there (regular, stream, descriptor)
    std::string refusal;  // refused: why
    int error = 0;        // unreachable: errno
    // The run has cleared the folder of killed runs' temporary files already
    // (litter_clear): the commit need not read it again.
    bool swept = false;
};

// Looks at `name` without writing. Another user's link at the name is
// replaced when `replace_foreign_link` (--force), refused otherwise.
WriteTarget write_target(const std::string& name, bool replace_foreign_link);
// The same for a file of the tool's own folder (--extract-all's files, work
// files): a link at the name itself, whoever's, is replaced, never followed.
WriteTarget write_target_replacing_link(const std::string& name);
// Why the target can't be written ("it is not a regular file", "sticky/sub
// is a symbolic link of another user"); "" when it can.
std::string write_target_refusal(const WriteTarget& target);
// Whether the name leads to this run's standard output (/dev/stdout, /dev/fd/1).
bool names_standard_output(const std::string& name);
// The bytes of the regular file at the target, read through its folder.
bool write_target_read(const WriteTarget& target, std::vector<uint8_t>& bytes);
// Takes the exclusive lock an edit of the regular file at the target holds,
// waiting up to `wait_ms` (said on `notice`'s console after a second), and
// keeps it in target.lock. When another run replaced the file meanwhile, the
// lock is taken on the file now at the name, whose owner and mode go to
// target.st; a name that is gone makes the target fresh. False only when
// another holder kept the lock past the wait.
bool write_target_lock(WriteTarget& target, Console* con, int wait_ms);
// Puts the bytes at the target: a new or regular file through the one commit
// in the target's folder (`keep` and `durable` as there: an extracted
// component, which the image still holds, is not flushed; an image is), a
// stream or descriptor written into, never created, truncated or renamed.
// False (the reason in notes.error) when it fails.
bool write_target_put(const WriteTarget& target, const std::vector<uint8_t>& bytes, const struct stat* keep,
                      bool durable, CommitNotes& notes);
