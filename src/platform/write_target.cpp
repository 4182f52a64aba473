// Write targets: the one place where a name the tool writes is looked at.
#include "platform/write_target.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/lock_wait.h"

namespace {

const char* const FOREIGN_LINK = " is a symbolic link of another user";

TargetKind kind_of(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return TargetKind::regular;
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return TargetKind::stream;
    return TargetKind::not_regular;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What stands at the leaf of the folder the walk reached. A link there is
// one the rule replaces: the new file takes its place.
void look_in_folder(WriteTarget& target) {
    struct stat st {};
    if (::fstatat(target.folder.fd, target.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        target.kind = errno == ENOENT ? TargetKind::fresh : TargetKind::unreachable;
        target.error = errno;
        return;
    }
    if (S_ISLNK(st.st_mode)) {
        target.kind = TargetKind::fresh;
        return;
    }
    target.kind = kind_of(st);
    target.st = st;
}

WriteTarget target_of(const std::string& name, TrustedPath walked, bool replace_foreign_link) {
    WriteTarget target;
    target.name = name;
    target.path = name;
    switch (walked.end) {
    case PathEnd::failed:
        target.kind = TargetKind::unreachable;
        target.error = walked.error;
        return target;
    case PathEnd::foreign_link:
        if (!walked.link_at_name) {
            target.kind = TargetKind::refused;
            target.refusal = walked.link + FOREIGN_LINK;
            return target;
        }
        if (!replace_foreign_link) {
            target.kind = TargetKind::foreign_link;
            return target;
        }
        break;  // the link itself is replaced
    case PathEnd::descriptor: {
        target.descriptor = walked.descriptor;
        const int flags = ::fcntl(walked.descriptor, F_GETFL);
        if (flags < 0 || ::fstat(walked.descriptor, &target.st) != 0) {
            target.kind = TargetKind::unreachable;
            target.error = EBADF;
        } else if ((flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0) {
            target.kind = TargetKind::refused;
            target.refusal = "it is not open for writing";
        } else {
            target.kind = TargetKind::descriptor;
        }
        return target;
    }
    case PathEnd::opened:
        target.opened = std::move(walked.opened);
        if (::fstat(target.opened.fd, &target.st) != 0) {
            target.kind = TargetKind::unreachable;
            target.error = errno;
            return target;
        }
        target.kind = kind_of(target.st);
        // A regular file reached through /proc has no folder known to put
        // its replacement in.
        if (target.kind == TargetKind::regular) {
            target.kind = TargetKind::refused;
            target.refusal = "it leads to an open file of a process, not to a name in a folder";
        }
        return target;
    case PathEnd::in_folder: break;
    }
    target.folder = std::move(walked.folder);
    target.folder_text = walked.folder_text;
    target.leaf = walked.leaf;
    if (walked.followed) target.path = target.folder_text + target.leaf;
    if (target.leaf == ".") {
        target.kind = TargetKind::not_regular;  // the name is a folder
        return target;
    }
    look_in_folder(target);
    return target;
}

bool write_into(int fd, const WriteTarget& target, const std::vector<uint8_t>& bytes, CommitNotes& notes) {
    if (file_write_fd(fd, bytes.data(), bytes.size())) return true;
    notes.error = std::string("cannot write ") + target.name + ": " + std::strerror(errno);
    return false;
}

bool put_into_stream(const WriteTarget& target, const std::vector<uint8_t>& bytes, CommitNotes& notes) {
    if (target.kind == TargetKind::descriptor) return write_into(target.descriptor, target, bytes, notes);
    // A name that was no link must not have become one meanwhile; a stream
    // reached through /proc is opened anew through the walk's descriptor.
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    int fd = target.opened.fd >= 0
                 ? ::open(("/proc/self/fd/" + std::to_string(target.opened.fd)).c_str(), flags)
                 : ::openat(target.folder.fd, target.leaf.c_str(), flags | O_NOFOLLOW);
    if (fd < 0) {
        notes.error = std::string("cannot open ") + target.name + ": " + std::strerror(errno);
        return false;
    }
    // What was looked at may have been swapped for something else meanwhile.
    struct stat now {};
    if (::fstat(fd, &now) != 0 || kind_of(now) != TargetKind::stream) {
        ::close(fd);
        notes.error = target.name + " is no longer a FIFO or character device";
        return false;
    }
    bool ok = write_into(fd, target, bytes, notes);
    if (::close(fd) != 0 && ok) {
        ok = false;
        notes.error = std::string("cannot write ") + target.name + ": " + std::strerror(errno);
    }
    return ok;
}

}  // namespace

WriteTarget write_target(const std::string& name, bool replace_foreign_link) {
    return target_of(name, trusted_path_walk(name, LastLink::follow), replace_foreign_link);
}

WriteTarget write_target_replacing_link(const std::string& name) {
    return target_of(name, trusted_path_walk(name, LastLink::stop), true);
}

std::string write_target_refusal(const WriteTarget& target) {
    switch (target.kind) {
    case TargetKind::not_regular: return "it is not a regular file";
    case TargetKind::foreign_link: return std::string("it") + FOREIGN_LINK;
    case TargetKind::refused: return target.refusal;
    default: return "";
    }
}

bool names_standard_output(const std::string& name) {
    WriteTarget target = write_target(name, false);
    struct stat out {};
    return target.kind == TargetKind::descriptor && ::fstat(1, &out) == 0 && same_file(target.st, out);
}

bool write_target_read(const WriteTarget& target, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (target.kind != TargetKind::regular) return false;
    int fd = ::openat(target.folder.fd, target.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && same_file(st, target.st) &&
              file_read_fd(fd, static_cast<size_t>(st.st_size) + 1, bytes);
    ::close(fd);
    return ok;
}

bool write_target_lock(WriteTarget& target, Console* con, int wait_ms) {
    LockNotice notice{con, target.name};
    const int64_t deadline = lock_clock_ms() + wait_ms;
    while (target.kind == TargetKind::regular) {
        // Opened as what was looked at: O_NONBLOCK keeps a FIFO swapped in from blocking the open.
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = ::openat(target.folder.fd, target.leaf.c_str(), O_RDONLY | flags);
        if (fd < 0) fd = ::openat(target.folder.fd, target.leaf.c_str(), O_WRONLY | flags);
        // A file that can't be opened at all takes no lock, as on a file
        // system without locks; the commit replaces it all the same.
        if (fd < 0) return true;
        FileHandle file(fd);
        struct stat st {};
        if (::fstat(fd, &st) == 0 && same_file(st, target.st)) {
            if (!flock_until(fd, LOCK_EX, deadline, notice)) return false;
            // Another run may have committed while this one waited: its rename
            // put a new file under the name, and the lock is on the old one.
            struct stat now {};
            if (::fstatat(target.folder.fd, target.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, st)) {
                target.st = st;  // owner and mode as they are now
                target.lock = std::move(file);
                return true;
            }
        }
        if (lock_clock_ms() >= deadline) return false;
        look_in_folder(target);
    }
    return true;
}

bool write_target_put(const WriteTarget& target, const std::vector<uint8_t>& bytes, const struct stat* keep,
                      bool durable, CommitNotes& notes) {
    const std::string refusal = write_target_refusal(target);
    if (!refusal.empty()) {
        notes.error = refusal;
        return false;
    }
    if (target.kind == TargetKind::unreachable) {
        notes.error = std::string("cannot create a temporary file beside ") + target.name + ": " + std::strerror(target.error);
        return false;
    }
    if (target.kind == TargetKind::stream || target.kind == TargetKind::descriptor)
        return put_into_stream(target, bytes, notes);
    const std::string folder_text = target.path.substr(0, target.path.size() - target.leaf.size());
    if (!keep) return file_commit_at(target.folder.fd, folder_text, target.leaf, bytes, nullptr, durable, target.swept, notes);
    // A replaced output or a backup keeps owner and permissions, never set-id
    // bits: a file of other bytes must not run with another's rights. Only the
    // image's own in-place commit keeps its mode whole.
    struct stat kept = *keep;
    kept.st_mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    return file_commit_at(target.folder.fd, folder_text, target.leaf, bytes, &kept, durable, target.swept, notes);
}
