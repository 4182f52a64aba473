// The signal clean-up record and its handler. This is the one piece of state
// that is not handed around: a signal handler can reach nothing else. The
// handler reads only fixed buffers and flags and calls only async-signal-safe
// functions (unlinkat, rmdir, the raw getdents64 system call, sigaction, raise).
#include "platform/cleanup.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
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
