// What stands at a name the tool is about to write, and the write itself:
// regular files are replaced by a rename, FIFOs and character devices are
// written into, a symbolic link is never followed: refused, or with --force
// replaced by the new file.
#pragma once

#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/files.h"

enum class TargetKind {
    fresh,         // nothing there, or a link that --force replaces: a new file
    regular,       // a regular file, replaced by the rename
    stream,        // a FIFO or character device, opened for writing as it is
    not_regular,   // a folder, socket or block device: refused
    link,          // a symbolic link of the running user or root: refused
    foreign_link,  // a symbolic link of another user: refused
};

struct WriteTarget {
    TargetKind kind = TargetKind::fresh;
    std::string path;   // where the bytes go
    struct stat st {};  // the file there (regular and stream)
};

// Looks at `name` without writing. A link there is the link itself, to be
// replaced when `replace_link`, refused otherwise.
WriteTarget write_target(const std::string& name, bool replace_link);
// Whether the target is a link that --force would replace.
inline bool target_is_link(const WriteTarget& target) {
    return target.kind == TargetKind::link || target.kind == TargetKind::foreign_link;
}
// Why the target can't be written ("it is not a regular file", ...); null
// when it can.
const char* write_target_refusal(const WriteTarget& target);
// Puts the bytes at the target: a new or regular file through file_commit
// (`keep` as there), a stream written into, never created, truncated or
// renamed. False (the reason in notes.error) when it fails.
bool write_target_put(const WriteTarget& target, const std::vector<uint8_t>& bytes, const struct stat* keep,
                      CommitNotes& notes);
