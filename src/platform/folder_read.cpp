// Opening beneath a folder's descriptor: openat2 with RESOLVE_BENEATH where
// the kernel has it, else (and for what it refuses to decide) one name at a
// time with openat and O_NOFOLLOW, each link read and followed by hand.
#include "platform/folder_read.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include "platform/files.h"
#include "platform/folder.h"

namespace {

// The kernel's own bound on links met in one resolution.
constexpr int MAX_LINKS = 40;
// No FIFO holds the open, no terminal becomes the run's, no descriptor outlives an exec.
constexpr int READ_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

void close_quietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The names of a path, "" and "." left out.
void split_into(const std::string& path, std::deque<std::string>& names) {
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = slash + 1;
    }
    names.insert(names.begin(), parts.begin(), parts.end());
}

// An absolute link's target as a path inside the folder, when it leads
// there; false when it leads elsewhere.
bool inside_folder(const std::string& real, const std::string& target, std::string& rest) {
    if (real.empty()) return false;
    if (real == "/") {
        rest = target;
        return true;
    }
    if (target.compare(0, real.size(), real) != 0 || (target.size() > real.size() && target[real.size()] != '/'))
        return false;
    rest = target.substr(real.size());
    return true;
}

// One name at a time from the folder's descriptor: each name opened with
// O_NOFOLLOW, a link read with readlinkat and its target walked in its place,
// ".." only back out of a folder this walk went into. -1 with errno: EXDEV
// for a way out of the folder, ELOOP for too many links.
int open_by_steps(const OpenFolder& folder, const std::string& name) {
    std::vector<int> below;  // the folders walked into, the deepest last
    auto here = [&]() { return below.empty() ? folder.fd : below.back(); };
    std::deque<std::string> names;
    split_into(name, names);
    int links = 0;
    int result = -1;
    int error = ENOENT;
    while (!names.empty()) {
        std::string step = names.front();
        names.pop_front();
        if (step == "..") {
            if (below.empty()) {
                error = EXDEV;
                break;
            }
            close_quietly(below.back());
            below.pop_back();
            // A path that ends on a folder names no file.
            if (names.empty()) error = EISDIR;
            continue;
        }
        bool last = names.empty();
        // A folder on the way is only passed through (O_PATH): like the
        // kernel's own walk, it needs no read permission, only search.
        int fd = ::openat(here(), step.c_str(),
                          (last ? READ_FLAGS : O_PATH | O_DIRECTORY | O_CLOEXEC) | O_NOFOLLOW);
        if (fd >= 0) {
            if (last) {
                result = fd;
                break;
            }
            below.push_back(fd);
            continue;
        }
        error = errno;
        // O_NOFOLLOW met a link (ELOOP; ENOTDIR where a folder was asked for).
        if (error != ELOOP && error != ENOTDIR) break;
        char target[PATH_MAX];
        ssize_t n = ::readlinkat(here(), step.c_str(), target, sizeof target);
        if (n < 0) {
            if (errno != EINVAL) error = errno;  // EINVAL: no link after all; the open's reason stands
            break;
        }
        if (++links > MAX_LINKS) {
            error = ELOOP;
            break;
        }
        std::string to(target, static_cast<size_t>(n));
        if (!to.empty() && to[0] == '/') {
            std::string rest;
            if (!inside_folder(folder.real, to, rest)) {
                error = EXDEV;
                break;
            }
            for (int& fd_below : below) close_quietly(fd_below);
            below.clear();
            to = rest;
        }
        split_into(to, names);
        // A link to the folder itself (or "x/" with nothing after it) names no file in it.
        if (names.empty()) {
            error = EISDIR;
            break;
        }
    }
    for (int& fd_below : below) close_quietly(fd_below);
    if (result < 0) errno = error;
    return result;
}

// The kernel's resolution beneath the folder: -1 with errno; ENOSYS (and
// EPERM, EINVAL, E2BIG, which a filter or an older kernel give) when it has
// none, EXDEV where the path or a link leaves the folder or is absolute,
// EAGAIN when a rename meanwhile kept it from deciding.
int open_beneath(const OpenFolder& folder, const std::string& name) {
#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
    struct open_how how {};
    how.flags = READ_FLAGS;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, folder.fd, name.c_str(), &how, sizeof how);
    return static_cast<int>(fd);
#else
    (void)folder;
    (void)name;
    errno = ENOSYS;
    return -1;
#endif
}

bool kernel_cannot(int error) { return error == ENOSYS || error == EPERM || error == EINVAL || error == E2BIG; }

FolderEntry entry_of_error(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return FolderEntry::missing;
    case EXDEV: return FolderEntry::leads_out;
    case ELOOP: return FolderEntry::link_loop;
    case EISDIR:
    case ENXIO: return FolderEntry::not_regular;  // a socket, a folder, a device without its driver
    default: return FolderEntry::unreadable;
    }
}

}  // namespace

OpenFolder::~OpenFolder() { close_quietly(fd); }

bool folder_open(OpenFolder& folder, const std::string& path) {
    close_quietly(folder.fd);
    folder.real.clear();
    folder.fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0) return false;
    // The resolved path counts only while it is the folder held open.
    char resolved[PATH_MAX];
    struct stat held {}, named {};
    if (::realpath(path.c_str(), resolved) && ::fstat(folder.fd, &held) == 0 &&
        ::stat(resolved, &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        folder.real = resolved;
    return true;
}

bool folder_list(const OpenFolder& folder, std::vector<std::string>& names) { return folder_names_at(folder.fd, names); }

FolderFile::FolderFile(FolderFile&& other) noexcept : fd(other.fd), size(other.size), error(other.error) { other.fd = -1; }

FolderFile& FolderFile::operator=(FolderFile&& other) noexcept {
    if (this != &other) {
        close_quietly(fd);
        fd = other.fd;
        size = other.size;
        error = other.error;
        other.fd = -1;
    }
    return *this;
}

FolderFile::~FolderFile() { close_quietly(fd); }

namespace {

// The name opened beneath the folder, whatever it is (`fd`, with `st` its
// fstat), or what stands in the way (`error` the errno).
FolderEntry open_any_beneath(const OpenFolder& folder, const std::string& name, int& fd, struct stat& st, int& error) {
    error = 0;
    fd = open_beneath(folder, name);
    // What the kernel can't or won't decide (an absolute link, a way out and
    // back in, no openat2 at all) is walked by hand, which decides alike.
    if (fd < 0 && (kernel_cannot(errno) || errno == EXDEV || errno == EAGAIN)) fd = open_by_steps(folder, name);
    if (fd < 0) {
        error = errno;
        FolderEntry entry = entry_of_error(error);
        // Nothing found: nothing there at all, or a link whose end is missing.
        struct stat at {};
        if (entry == FolderEntry::missing && ::fstatat(folder.fd, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0)
            return FolderEntry::dangling;
        return entry;
    }
    if (::fstat(fd, &st) != 0) {
        error = errno;
        close_quietly(fd);
        return FolderEntry::unreadable;
    }
    return FolderEntry::file;
}

}  // namespace

FolderEntry folder_open_file(const OpenFolder& folder, const std::string& name, FolderFile& file) {
    close_quietly(file.fd);
    file.size = 0;
    file.error = 0;
    int fd = -1;
    struct stat st {};
    FolderEntry entry = open_any_beneath(folder, name, fd, st, file.error);
    if (entry != FolderEntry::file) return entry;
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return FolderEntry::not_regular;
    }
    file.fd = fd;
    file.size = static_cast<uint64_t>(st.st_size);
    return FolderEntry::file;
}

FolderEntry folder_open_sub(const OpenFolder& folder, const std::string& name, OpenFolder& sub) {
    close_quietly(sub.fd);
    sub.real.clear();
    int fd = -1, error = 0;
    struct stat st {};
    FolderEntry entry = open_any_beneath(folder, name, fd, st, error);
    // A link to the outer folder itself (EISDIR on the walk by hand) is no folder of it.
    if (entry != FolderEntry::file) return entry;
    if (!S_ISDIR(st.st_mode)) {
        ::close(fd);
        return FolderEntry::not_regular;
    }
    sub.fd = fd;
    return FolderEntry::file;
}

bool folder_file_read(const FolderFile& file, uint64_t limit, std::vector<uint8_t>& bytes) {
    bytes.clear();
    // One read of the size fstat gave and a byte more sees the end at once.
    const uint64_t most = limit == UINT64_MAX ? limit : limit + 1;
    uint64_t want = std::min<uint64_t>(file.size + 1, most);
    uint64_t have = 0;
    while (have < most) {
        file_buffer_resize(bytes, static_cast<size_t>(have + want));
        ssize_t got = ::pread(file.fd, bytes.data() + have, static_cast<size_t>(want), static_cast<off_t>(have));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            bytes.resize(static_cast<size_t>(have));
            return false;
        }
        have += static_cast<uint64_t>(got);
        // A regular file gives less than asked only at its end.
        if (static_cast<uint64_t>(got) < want) break;
        want = std::min<uint64_t>(65536, most - have);
    }
    bytes.resize(static_cast<size_t>(have));
    return true;
}
