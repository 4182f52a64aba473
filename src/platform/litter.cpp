// Finding and removing the temporary files and run folders of dead runs.
#include "platform/litter.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/cleanup.h"

namespace {

constexpr time_t STALE_AFTER_SECONDS = 60;  // a live run's file is touched well within this
constexpr size_t RANDOM_PART = 6;           // the XXXXXX of mkstemp / mkdtemp

// The process id in prefix<digits>-REST, or 0 when the name is not of that
// form; REST is the XXXXXX of mkstemp / mkdtemp unless `any_rest`.
pid_t litter_pid(const char* name, const char* prefix, bool any_rest = false) {
    size_t k = std::strlen(prefix);
    if (std::strncmp(name, prefix, k) != 0) return 0;
    long long pid = 0;
    size_t digits = 0;
    for (; name[k] >= '0' && name[k] <= '9' && digits < 10; ++k, ++digits) pid = pid * 10 + (name[k] - '0');
    if (digits == 0 || name[k] != '-') return 0;
    if (any_rest ? name[k + 1] == '\0' : std::strlen(name + k + 1) != RANDOM_PART) return 0;
    if (pid <= 0 || pid > 0x7FFFFFFF) return 0;
    return static_cast<pid_t>(pid);
}

// The whole file, for the lock of a live run's file.
struct flock whole_file(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// Whether a live run holds the file or folder open at `fd`. A file's lock is
// a lock of its open file description (not of the process: the image lock,
// taken with flock, is another kind and never meets it), a folder's a flock.
bool held(int fd, bool folder) {
    if (folder) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
        ::flock(fd, LOCK_UN);
        return false;
    }
    struct flock lock = whole_file(F_WRLCK);
    // A file system without these locks: nobody can be told apart, so the
    // file counts as held (as long as its run may be alive) and stays.
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;
    return lock.l_type != F_UNLCK;
}

// The entry `name` of the folder open at dir_fd, opened without following a
// link and checked to be the one just looked at (`st`); -1 otherwise.
int open_entry(int dir_fd, const char* name, const struct stat& st) {
    const int flags = S_ISDIR(st.st_mode) ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK | O_NOCTTY;
    int fd = ::openat(dir_fd, name, flags | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened;
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The user's own entry, old enough and held by no live run.
bool stale(int dir_fd, const char* name, const struct stat& st) {
    if (st.st_uid != ::geteuid() || ::time(nullptr) - st.st_mtime <= STALE_AFTER_SECONDS) return false;
    int fd = open_entry(dir_fd, name, st);
    if (fd < 0) return false;
    bool live = held(fd, S_ISDIR(st.st_mode));
    ::close(fd);
    return !live;
}

// A form of name: prefix<pid>-REST, REST being the XXXXXX of mkstemp /
// mkdtemp unless any_rest.
struct NameForm {
    const char* prefix;
    bool any_rest;
};

// Calls each(form, dir_fd, entry, st) for the entries of the folder open (for
// reading) at dir_fd that are named in one of the forms (the first that fits)
// by another process than this one, with their own status (a link is not
// followed); closes dir_fd. One reading of the folder serves every form.
template <size_t N, typename Each>
void each_named(int dir_fd, const std::array<NameForm, N>& forms, Each each) {
    DIR* d = ::fdopendir(dir_fd);
    if (!d) {
        ::close(dir_fd);
        return;
    }
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(d)) {
        for (size_t k = 0; k < N; ++k) {
            pid_t pid = litter_pid(e->d_name, forms[k].prefix, forms[k].any_rest);
            if (pid == 0) continue;
            struct stat st;
            if (pid != self && ::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) each(k, dir_fd, e->d_name, st);
            break;
        }
    }
    ::closedir(d);
}

// Removes the stale entry: a file, or a folder with what is in it.
void remove_stale(int dir, const char* name, const struct stat& st, bool folders) {
    bool file = S_ISREG(st.st_mode), is_dir = folders && S_ISDIR(st.st_mode);
    if ((!file && !is_dir) || !stale(dir, name, st)) return;
    if (file) {
        ::unlinkat(dir, name, 0);
        return;
    }
    int fd = open_entry(dir, name, st);
    if (fd < 0) return;
    cleanup_empty_folder(fd);
    ::close(fd);
    ::unlinkat(dir, name, AT_REMOVEDIR);
}

// The sweep of the folder open (for reading) at dir_fd, which it closes.
void sweep_open_folder(int dir_fd, const char* prefix, bool folders) {
    const std::array<NameForm, 1> forms = {{{prefix, false}}};
    each_named(dir_fd, forms, [folders](size_t, int dir, const char* name, const struct stat& st) {
        remove_stale(dir, name, st, folders);
    });
}

}  // namespace

std::string litter_prefix(const char* prefix) { return prefix + std::to_string(::getpid()) + "-"; }

void litter_hold_file(int fd) {
    struct flock lock = whole_file(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        // A kept file may be open for reading only: a shared lock marks it too.
        lock.l_type = F_RDLCK;
        ::fcntl(fd, F_OFD_SETLK, &lock);
    }
}

int litter_hold_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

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

namespace {

// One reading of `folder`: the temporary files of killed runs go, and their
// kept files are named, one line each.
void clear_folder(const std::string& folder, std::vector<std::string>& lines) {
    int dir_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    // The kept files' prefix begins with the temporary files' one: it is looked at first.
    const std::array<NameForm, 2> forms = {{{KEEP_FILE_PREFIX, true}, {TEMP_FILE_PREFIX, false}}};
    each_named(dir_fd, forms, [&](size_t form, int dir, const char* name, const struct stat& st) {
        if (form == 1) return remove_stale(dir, name, st, false);
        if (!S_ISREG(st.st_mode) || !stale(dir, name, st)) return;
        // The name the old file had follows the number, where it fitted.
        const char* rest = std::strchr(name + std::strlen(KEEP_FILE_PREFIX), '-') + 1;
        const char* leaf = std::strchr(rest, '-');
        std::string what = leaf && leaf[1] ? "the old " + folder + (leaf + 1) : "an old file";
        lines.push_back("tarven: " + folder + name + " holds " + what + " from a run that was killed; put it back or remove it");
    });
}

}  // namespace

std::vector<std::string> litter_clear(const std::vector<std::string>& folders, const std::vector<std::string>& run_folder_bases) {
    std::vector<std::string> lines;
    std::vector<std::string> seen;
    for (const std::string& folder : folders) {
        bool again = false;
        for (const std::string& s : seen) again = again || s == folder;
        if (again) continue;
        seen.push_back(folder);
        clear_folder(folder, lines);
    }
    for (std::string base : run_folder_bases) {
        if (base.empty()) base = "/tmp/";
        if (base.back() != '/') base += '/';
        litter_sweep(base, RUN_FOLDER_PREFIX, true);
    }
    return lines;
}
