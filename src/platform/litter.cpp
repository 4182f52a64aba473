// Finding and removing the temporary files and run folders of dead runs.
#include "platform/litter.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cleanup.h"

namespace {

constexpr time_t STALE_AFTER_SECONDS = 60;  // a live run's file is touched well within this
constexpr size_t RANDOM_PART = 6;           // the XXXXXX of mkstemp / mkdtemp

// The process id in prefix<digits>-XXXXXX, or 0 when the name is not of that form.
pid_t litter_pid(const char* name, const char* prefix) {
    size_t k = std::strlen(prefix);
    if (std::strncmp(name, prefix, k) != 0) return 0;
    long long pid = 0;
    size_t digits = 0;
    for (; name[k] >= '0' && name[k] <= '9' && digits < 10; ++k, ++digits) pid = pid * 10 + (name[k] - '0');
    if (digits == 0 || name[k] != '-' || std::strlen(name + k + 1) != RANDOM_PART) return 0;
    if (pid <= 0 || pid > 0x7FFFFFFF) return 0;
    return static_cast<pid_t>(pid);
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The sweep of the folder open (for reading) at dir_fd, which it closes.
void sweep_open_folder(int dir_fd, const char* prefix, bool folders) {
    DIR* d = ::fdopendir(dir_fd);
    if (!d) {
        ::close(dir_fd);
        return;
    }
    const uid_t me = ::geteuid();
    const pid_t self = ::getpid();
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        pid_t pid = litter_pid(e->d_name, prefix);
        if (pid == 0 || pid == self) continue;
        struct stat st;
        if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (st.st_uid != me || now - st.st_mtime <= STALE_AFTER_SECONDS) continue;
        bool file = S_ISREG(st.st_mode), dir = folders && S_ISDIR(st.st_mode);
        if ((!file && !dir) || !process_gone(pid)) continue;
        if (file) {
            ::unlinkat(dir_fd, e->d_name, 0);
            continue;
        }
        // Opened without following a link, and checked to be the folder just looked at.
        int fd = ::openat(dir_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened;
        if (fd < 0) continue;
        if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
            ::close(fd);
            continue;
        }
        cleanup_empty_folder(fd);
        ::close(fd);
        ::unlinkat(dir_fd, e->d_name, AT_REMOVEDIR);
    }
    ::closedir(d);
}

}  // namespace

std::string litter_prefix(const char* prefix) { return prefix + std::to_string(::getpid()) + "-"; }

void litter_sweep(const std::string& folder, const char* prefix, bool folders) {
    const std::string where = folder.empty() ? "." : folder;
    int dir_fd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    sweep_open_folder(dir_fd, prefix, folders);
}

void litter_sweep_at(int folder, const char* prefix) {
    int dir_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) sweep_open_folder(dir_fd, prefix, false);
}
