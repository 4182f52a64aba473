// Output folders over the POSIX calls.
#include "platform/folder.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool make_one(const std::string& path, std::string& error) {
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
}

// Each missing folder on the way, shortest first.
bool make_with_parents(const std::string& path, std::string& error) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (!make_one(path.substr(0, slash), error)) return false;
    return make_one(path, error);
}

constexpr long LOCK_POLL_NS = 20 * 1000000L;

}  // namespace

FolderState folder_prepare(const std::string& path, std::string& error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = "cannot look at " + path + ": " + std::strerror(errno);
            return FolderState::failed;
        }
        if (!make_with_parents(path, error)) return FolderState::failed;
        if (::stat(path.c_str(), &st) != 0) {
            error = "cannot look at " + path + ": " + std::strerror(errno);
            return FolderState::failed;
        }
    }
    if (!S_ISDIR(st.st_mode)) return FolderState::not_folder;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return FolderState::failed;
    }
    bool used = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            used = true;
            break;
        }
    }
    ::closedir(dir);
    return used ? FolderState::used : FolderState::empty;
}

std::string folder_file(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

FolderLock::~FolderLock() { folder_unlock(*this); }

bool folder_lock_open(FolderLock& lock, const std::string& path, std::string& error) {
    folder_unlock(lock);
    lock.fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock.fd >= 0) return true;
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
}

bool folder_lock_within(FolderLock& lock, int wait_ms) {
    // Polled in steps: flock itself has no time-out.
    for (long waited_ns = 0;; waited_ns += LOCK_POLL_NS) {
        if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return true;
        if (waited_ns >= wait_ms * 1000000L) return false;
        struct timespec pause {0, LOCK_POLL_NS};
        ::nanosleep(&pause, nullptr);
    }
}

void folder_unlock(FolderLock& lock) {
    if (lock.fd >= 0) ::close(lock.fd);
    lock.fd = -1;
}
