// Write targets: the one place where a name the tool writes is looked at.
#include "platform/write_target.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A link of anyone but the running user or root may have been planted to
// redirect the write: the refusal says so.
bool own_link(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

TargetKind kind_of(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return TargetKind::regular;
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return TargetKind::stream;
    return TargetKind::not_regular;
}

bool put_into_stream(const WriteTarget& target, const std::vector<uint8_t>& bytes, CommitNotes& notes) {
    // A name that was no link must not have become one meanwhile.
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(target.path.c_str(), flags);
    if (fd < 0) {
        notes.error = std::string("cannot open ") + target.path + ": " + std::strerror(errno);
        return false;
    }
    // What was looked at may have been swapped for something else meanwhile.
    struct stat now {};
    if (::fstat(fd, &now) != 0 || kind_of(now) != TargetKind::stream) {
        ::close(fd);
        notes.error = target.path + " is no longer a FIFO or character device";
        return false;
    }
    bool ok = file_write_fd(fd, bytes.data(), bytes.size());
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) notes.error = std::string("cannot write ") + target.path + ": " + std::strerror(saved);
    return ok;
}

}  // namespace

WriteTarget write_target(const std::string& name, bool replace_link) {
    WriteTarget target;
    target.path = name;
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return target;
    if (S_ISLNK(st.st_mode)) {
        // The rename replaces the link itself; what it leads to stays as it is.
        if (!replace_link) target.kind = own_link(st) ? TargetKind::link : TargetKind::foreign_link;
        return target;
    }
    target.kind = kind_of(st);
    target.st = st;
    return target;
}

const char* write_target_refusal(const WriteTarget& target) {
    switch (target.kind) {
    case TargetKind::not_regular: return "it is not a regular file";
    case TargetKind::link: return "it is a symbolic link";
    case TargetKind::foreign_link: return "it is a symbolic link of another user";
    default: return nullptr;
    }
}

bool write_target_put(const WriteTarget& target, const std::vector<uint8_t>& bytes, const struct stat* keep,
                      CommitNotes& notes) {
    if (const char* refusal = write_target_refusal(target)) {
        notes.error = refusal;
        return false;
    }
    if (target.kind == TargetKind::stream) return put_into_stream(target, bytes, notes);
    if (!keep) return file_commit(target.path, bytes, nullptr, true, notes);
    // A replaced output or a backup keeps owner and permissions, never set-id
    // bits: a file of other bytes must not run with another's rights. Only the
    // image's own in-place commit keeps its mode whole.
    struct stat kept = *keep;
    kept.st_mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    return file_commit(target.path, bytes, &kept, true, notes);
}
