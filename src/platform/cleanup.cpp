// The signal clean-up record and its handler. This is the one piece of state
// that is not handed around: a signal handler can reach nothing else. The
// handler reads only fixed buffers and flags and calls only async-signal-safe
// functions (unlinkat, rmdir, the raw getdents64 system call, fstat, flock,
// sigaction, raise).
#include "platform/cleanup.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr size_t PATH_CAPACITY = 4096;
// A run has at most a pack temporary, a copy temporary and the commit's
// temporary at once; the rest is slack.
constexpr size_t FILE_SLOTS = 8;

struct TrackedFile {
    volatile sig_atomic_t used = 0;  // set only once path is complete
    char path[PATH_CAPACITY] = {};
};

struct CleanupRecord {
    std::array<TrackedFile, FILE_SLOTS> files;
    volatile sig_atomic_t folder_fd = -1;  // open on the private folder while it exists
    char folder[PATH_CAPACITY] = {};
    // The mark of run folders the run holds: its folder (open), its name and
    // the run's descriptor of it, and the names that keep it there.
    volatile sig_atomic_t mark_dir = -1;
    volatile sig_atomic_t mark_fd = -1;
    char mark_name[64] = {};
    char mark_keeps[64] = {};
    void (*volatile hook)() = nullptr;  // run first: the --strict undo
};

CleanupRecord record;

constexpr std::array<int, 3> SIGNALS = {SIGINT, SIGTERM, SIGHUP};

// The layout the kernel gives getdents64 entries in.
struct DirEntry64 {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// Whether the folder open at fd holds an entry whose name begins with `prefix`.
bool holds_prefixed(int fd, const char* prefix) {
    alignas(8) static char buffer[4096];
    const size_t k = std::strlen(prefix);
    ::lseek(fd, 0, SEEK_SET);
    for (;;) {
        long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n < 0) return true;
        if (n == 0) return false;
        for (long at = 0; at < n;) {
            const DirEntry64* e = reinterpret_cast<const DirEntry64*>(buffer + at);
            at += e->reclen;
            if (std::strncmp(e->name, prefix, k) == 0) return true;
        }
    }
}

// The mark goes with the run when no other live run holds it and no run
// folder is left beside it (one that may be a killed run's keeps it for the
// next run's sweep).
void unmark_on_signal() {
    int dir = record.mark_dir, mark = record.mark_fd;
    if (dir < 0 || mark < 0 || ::flock(mark, LOCK_EX | LOCK_NB) != 0 || holds_prefixed(dir, record.mark_keeps)) return;
    struct stat opened {}, named {};
    if (::fstat(mark, &opened) == 0 && ::fstatat(dir, record.mark_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        ::unlinkat(dir, record.mark_name, 0);
}

extern "C" void on_signal(int sig) {
    int saved = errno;
    if (void (*hook)() = record.hook) hook();
    for (TrackedFile& f : record.files)
        if (f.used) ::unlink(f.path);
    int fd = record.folder_fd;
    if (fd >= 0) {
        cleanup_empty_folder(fd);
        ::rmdir(record.folder);
    }
    unmark_on_signal();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    errno = saved;
}

bool copy_path(char (&to)[PATH_CAPACITY], const std::string& from) {
    if (from.size() >= PATH_CAPACITY) return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

}  // namespace

void cleanup_track_file(const std::string& path) {
    for (TrackedFile& f : record.files) {
        if (f.used) continue;
        if (!copy_path(f.path, path)) return;
        f.used = 1;
        return;
    }
}

void cleanup_forget(const std::string& path) {
    for (TrackedFile& f : record.files)
        if (f.used && path == f.path) f.used = 0;
}

void cleanup_track_folder(const std::string& path) {
    cleanup_untrack_folder();
    if (!copy_path(record.folder, path)) return;
    record.folder_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void cleanup_untrack_folder() {
    int fd = record.folder_fd;
    record.folder_fd = -1;
    if (fd >= 0) ::close(fd);
}

void cleanup_track_mark(int folder, const std::string& name, int mark, const char* keeps) {
    cleanup_untrack_mark();
    if (name.size() >= sizeof record.mark_name || std::strlen(keeps) >= sizeof record.mark_keeps) return;
    std::memcpy(record.mark_name, name.c_str(), name.size() + 1);
    std::memcpy(record.mark_keeps, keeps, std::strlen(keeps) + 1);
    record.mark_fd = mark;
    record.mark_dir = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void cleanup_untrack_mark() {
    int dir = record.mark_dir;
    record.mark_dir = -1;
    record.mark_fd = -1;
    if (dir >= 0) ::close(dir);
}

void cleanup_empty_folder(int fd) {
    alignas(8) static char buffer[4096];
    for (int rounds = 0; rounds < 64; ++rounds) {
        ::lseek(fd, 0, SEEK_SET);
        long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) return;
        bool removed = false;
        for (long at = 0; at < n;) {
            const DirEntry64* e = reinterpret_cast<const DirEntry64*>(buffer + at);
            at += e->reclen;
            if (e->name[0] == '.' && (e->name[1] == '\0' || (e->name[1] == '.' && e->name[2] == '\0'))) continue;
            if (::unlinkat(fd, e->name, 0) == 0) removed = true;
        }
        if (!removed) return;
    }
}

void cleanup_set_signal_hook(void (*hook)()) { record.hook = hook; }

void cleanup_hold_signals(sigset_t& previous) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : SIGNALS) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &previous);
}

void cleanup_release_signals(const sigset_t& previous) { ::sigprocmask(SIG_SETMASK, &previous, nullptr); }

void cleanup_install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : SIGNALS) sigaddset(&sa.sa_mask, sig);  // one clean-up at a time
    for (int sig : SIGNALS) {
        struct sigaction old {};
        // A signal ignored by whoever started us stays ignored (nohup, shells).
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &sa, nullptr);
    }
    // A closed pipe is a failed write like a full disk: the run finishes its
    // clean-up and ends with status 1 instead of dying where it stands.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
}
