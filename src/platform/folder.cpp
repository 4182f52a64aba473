// Output folders over the POSIX calls.
#include "platform/folder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/lock_wait.h"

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

bool folder_names(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    DIR* d = ::opendir(path.c_str());
    if (!d) return false;
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return true;
}

NewFile folder_write_new(const std::string& path, const uint8_t* data, size_t size, std::string& error) {
    if (file_name_taken(path)) return NewFile::exists;
    // Written under a temporary name and renamed into place whole: a run
    // killed meanwhile leaves no cut file under the name.
    std::string temp;
    int fd = file_make_temp_beside(path, temp);
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return NewFile::failed;
    }
    bool ok = file_write_fd(fd, data, size);
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && file_rename_new(temp, path)) return NewFile::written;
    if (ok) saved = errno;
    file_remove(temp);
    if (ok && saved == EEXIST) return NewFile::exists;
    error = (ok ? "cannot rename into " : "cannot write ") + path + ": " + std::strerror(saved);
    return NewFile::failed;
}

FolderLock::~FolderLock() { folder_unlock(*this); }

bool folder_lock_open(FolderLock& lock, const std::string& path, std::string& error) {
    folder_unlock(lock);
    lock.fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock.fd >= 0) return true;
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
}

bool folder_lock_within(FolderLock& lock, int wait_ms) { return flock_within(lock.fd, LOCK_EX, wait_ms); }

void folder_unlock(FolderLock& lock) {
    if (lock.fd >= 0) ::close(lock.fd);
    lock.fd = -1;
}
