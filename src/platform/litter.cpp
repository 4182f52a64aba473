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

// An entry of this user that a later sweep may remove: a file or a folder
// (a link at such a name is never litter).
bool sweepable_own(const struct stat& st) {
    return st.st_uid == ::geteuid() && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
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
// Returns how many of this user's files and folders are named in a form and
// were not handed to `each` (this process's id: a run that had it before
// was killed, or this run's own).
template <size_t N, typename Each>
size_t each_named(int dir_fd, const std::array<NameForm, N>& forms, Each each) {
    DIR* d = ::fdopendir(dir_fd);
    if (!d) {
        ::close(dir_fd);
        return 0;
    }
    const pid_t self = ::getpid();
    size_t own = 0;
    while (const dirent* e = ::readdir(d)) {
        for (size_t k = 0; k < N; ++k) {
            pid_t pid = litter_pid(e->d_name, forms[k].prefix, forms[k].any_rest);
            if (pid == 0) continue;
            struct stat st;
            if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) break;
            if (pid != self) each(k, dir_fd, e->d_name, st);
            else own += sweepable_own(st);
            break;
        }
    }
    ::closedir(d);
    return own;
}

// Removes the stale entry: a file, or a folder with what is in it. True
// when it is gone.
bool remove_stale(int dir, const char* name, const struct stat& st, bool folders) {
    bool file = S_ISREG(st.st_mode), is_dir = folders && S_ISDIR(st.st_mode);
    if ((!file && !is_dir) || !stale(dir, name, st)) return false;
    if (file) return ::unlinkat(dir, name, 0) == 0;
    int fd = open_entry(dir, name, st);
    if (fd < 0) return false;
    cleanup_empty_folder(fd);
    ::close(fd);
    return ::unlinkat(dir, name, AT_REMOVEDIR) == 0;
}

// The sweep of the folder open (for reading) at dir_fd, which it closes.
// Returns how many of this user's files and folders in the form are still there.
size_t sweep_open_folder(int dir_fd, const char* prefix, bool folders) {
    const std::array<NameForm, 1> forms = {{{prefix, false}}};
    size_t left = 0;
    size_t own = each_named(dir_fd, forms, [folders, &left](size_t, int dir, const char* name, const struct stat& st) {
        if (!remove_stale(dir, name, st, folders)) left += sweepable_own(st);
    });
    return left + own;
}

// The mark of run folders in a folder: the name, and whether `st` (what
// stands there) is this user's own mark, a regular file.
std::string mark_name() { return RUN_MARK_PREFIX + std::to_string(::geteuid()); }
bool own_mark(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

// The mark at `name` opened (created with O_CREAT in `flags`), never
// through a link and never waiting on a FIFO; -1 unless what was opened is
// this user's own regular file: anything else planted at the name is left
// alone, neither locked nor removed.
int open_own_mark(int dir, const std::string& name, int flags) {
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags, 0600);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !own_mark(st))) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

bool same_file(int fd, int dir, const std::string& name) {
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// With the mark open at `mark` and locked exclusively (no live run marks
// the folder): the run folders of dead runs go, and the mark with them when
// none of this user's is left.
void sweep_and_unmark(int dir, int mark, const std::string& name) {
    int reading = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (reading < 0) return;
    if (sweep_open_folder(reading, RUN_FOLDER_PREFIX, true) == 0 && same_file(mark, dir, name))
        ::unlinkat(dir, name.c_str(), 0);
}

}  // namespace

void litter_sweep_runs(const std::string& folder) {
    const std::string where = folder.empty() ? "." : folder;
    int dir = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    const std::string name = mark_name();
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
        // No mark: no run has made a folder here since the last sweep found none.
        ::close(dir);
        return;
    }
    int mark = own_mark(st) ? open_own_mark(dir, name, 0) : -1;
    if (mark >= 0 && ::flock(mark, LOCK_EX | LOCK_NB) == 0) {
        sweep_and_unmark(dir, mark, name);
    } else {
        // A live run marks it, or the name is not this user's mark (nothing
        // then can be told from it): the folder is read.
        int reading = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (reading >= 0) sweep_open_folder(reading, RUN_FOLDER_PREFIX, true);
    }
    if (mark >= 0) ::close(mark);
    ::close(dir);
}

int litter_mark_runs(const std::string& folder) {
    const std::string where = folder.empty() ? "." : folder;
    int dir = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    const std::string name = mark_name();
    int mark = -1;
    // No signal may find the mark made but not yet recorded for its clean-up.
    sigset_t previous;
    cleanup_hold_signals(previous);
    // A sweep that found nothing may remove the mark between the open and
    // the lock: the lock is then on a file gone from the folder, made again.
    for (int attempt = 0; attempt < 8 && mark < 0; ++attempt) {
        mark = open_own_mark(dir, name, O_CREAT);
        if (mark < 0) break;  // no mark: sweeps then read the folder, as before marks
        if (::flock(mark, LOCK_SH) != 0 || !same_file(mark, dir, name)) {
            ::close(mark);
            mark = -1;
        }
    }
    if (mark >= 0) cleanup_track_mark(dir, name, mark, RUN_FOLDER_PREFIX);
    cleanup_release_signals(previous);
    ::close(dir);
    return mark;
}

void litter_unmark_runs(const std::string& folder, int& mark) {
    if (mark < 0) return;
    const std::string where = folder.empty() ? "." : folder;
    int dir = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0 && ::flock(mark, LOCK_EX | LOCK_NB) == 0) sweep_and_unmark(dir, mark, mark_name());
    if (dir >= 0) ::close(dir);
    sigset_t previous;
    cleanup_hold_signals(previous);
    cleanup_untrack_mark();
    ::close(mark);
    cleanup_release_signals(previous);
    mark = -1;
}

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

void litter_sweep_at(int folder, const char* prefix) {
    int dir_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) sweep_open_folder(dir_fd, prefix, false);
}

namespace {

// One reading of `folder`: the temporary files of killed runs go, and their
// kept files are named, one line each; the folder joins `swept`.
void clear_folder(const std::string& folder, std::vector<std::string>& lines, SweptFolders* swept) {
    int dir_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    struct stat st {};
    if (swept && ::fstat(dir_fd, &st) == 0) swept->ids.emplace_back(st.st_dev, st.st_ino);
    // The kept files' prefix begins with the temporary files' one: it is looked at first.
    const std::array<NameForm, 2> forms = {{{KEEP_FILE_PREFIX, true}, {TEMP_FILE_PREFIX, false}}};
    each_named(dir_fd, forms, [&](size_t form, int dir, const char* name, const struct stat& st) {
        if (form == 1) {
            remove_stale(dir, name, st, false);
            return;
        }
        if (!S_ISREG(st.st_mode) || !stale(dir, name, st)) return;
        // The name the old file had follows the number, where it fitted.
        const char* rest = std::strchr(name + std::strlen(KEEP_FILE_PREFIX), '-') + 1;
        const char* leaf = std::strchr(rest, '-');
        std::string what = leaf && leaf[1] ? "the old " + folder + (leaf + 1) : "an old file";
        lines.push_back("tarven: " + folder + name + " holds " + what + " from a run that was killed; put it back or remove it");
    });
}

}  // namespace

bool litter_swept(const SweptFolders& swept, int folder) {
    struct stat st {};
    if (swept.ids.empty() || ::fstat(folder, &st) != 0) return false;
    for (const auto& id : swept.ids)
        if (id.first == st.st_dev && id.second == st.st_ino) return true;
    return false;
}

std::vector<std::string> litter_clear(const std::vector<std::string>& folders, const std::vector<std::string>& run_folder_bases,
                                      SweptFolders* swept) {
    std::vector<std::string> lines;
    std::vector<std::string> seen;
    for (const std::string& folder : folders) {
        bool again = false;
        for (const std::string& s : seen) again = again || s == folder;
        if (again) continue;
        seen.push_back(folder);
        clear_folder(folder, lines, swept);
    }
    for (std::string base : run_folder_bases) {
        if (base.empty()) base = "/tmp/";
        if (base.back() != '/') base += '/';
        litter_sweep_runs(base);
    }
    return lines;
}
