// Output folders over the POSIX calls, relative to descriptors.
#include "platform/folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/lock_wait.h"

namespace {

// O_DIRECTORY makes the open of anything but a folder fail with ENOTDIR, which opened_or_not turns
// into not_folder.
constexpr int OPEN_FOLDER = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A name swapped between the walk and the open is walked again, a few times.
constexpr int ATTEMPTS = 4;
// Bounds the recursion in reach, which goes one level deeper for each missing folder on the way.
constexpr int MAX_DEPTH = 64;

std::string reason(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// The folder that holds the last name of the path, as text: "" for the
// current folder, "/" for the root.
std::string parent_text(const std::string& name) {
    // Slashes at the end and doubled ones don't count as names: for "a/b//", end is 2 (the b),
    // slash is 1 and keep is 0, which gives "a". For "/a" nothing but slashes stands before the
    // name, so the root is kept.
    size_t end = name.find_last_not_of('/');
    if (end == std::string::npos) return name.empty() ? "" : "/";
    size_t slash = name.find_last_of('/', end);
    if (slash == std::string::npos) return "";
    size_t keep = name.find_last_not_of('/', slash);
    return keep == std::string::npos ? "/" : name.substr(0, keep + 1);
}

// On success `folder` takes over fd. On failure errno must still be what the open left, so nothing
// that can change it may come between the open and this call.
FolderState opened_or_not(OutputFolder& folder, int fd, const std::string& text, const std::string& name,
                          std::string& error) {
    if (fd >= 0) {
        folder.fd.reset(fd);
        folder.text = text;
        return FolderState::empty;
    }
    if (errno == ENOTDIR) return FolderState::not_folder;
    error = reason("cannot open " + name, errno);
    return FolderState::failed;
}

// The folder reached and opened (empty stands for "open"; what it holds is
// looked at after), made where it is missing.
FolderState reach(OutputFolder& folder, const std::string& name, int depth, std::string& error) {
    // Each `continue` below uses up one attempt, the one after a missing parent was made included.
    // The recursive call counts its own.
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        TrustedPath walked = trusted_path_walk(name, LastLink::follow);
        switch (walked.end) {
        case PathEnd::foreign_link:
            error = walked.link + " is a symbolic link of another user";
            return FolderState::refused;
        case PathEnd::descriptor:
            return opened_or_not(folder, ::open(("/proc/self/fd/" + std::to_string(walked.descriptor)).c_str(), OPEN_FOLDER),
                                 name + "/", name, error);
        case PathEnd::opened:
            // Opening "." gives `folder` a new descriptor of the same folder, and fails with
            // ENOTDIR when what the walk opened is no folder.
            return opened_or_not(folder, ::openat(walked.opened.fd, ".", OPEN_FOLDER), name + "/", name, error);
        case PathEnd::failed: {
            // A folder on the way is missing: made first, as mkdir -p would
            // (for "DIR/", DIR itself is on the way).
            const size_t end = name.find_last_not_of('/');
            // For "a/b/" this is "a/b", whose own call then goes on to "a" if that is missing too.
            const std::string first = end != std::string::npos && end + 1 < name.size() ? name.substr(0, end + 1)
                                                                                       : parent_text(name);
            // Only a missing name is worth making a parent for. `first` must be shorter than the
            // name, or the recursion would not end, and "" is the current folder, which can't be
            // made here.
            if (walked.error != ENOENT || depth >= MAX_DEPTH || first.empty() || first.size() >= name.size()) {
                error = reason("cannot look at " + name, walked.error);
                return FolderState::failed;
            }
            // Opened only so that it exists: the whole name is then walked again from its start,
            // not continued from `above`, so that the links on the way are judged anew.
            OutputFolder above;
            FolderState made = reach(above, first, depth + 1, error);
            if (made != FolderState::empty) return made;
            continue;
        }
        // Leaves the switch, not the loop: the last name is opened or made below.
        case PathEnd::in_folder: break;
        }
        // The path ends on the walked folder itself, so there is no name to make and folder_text
        // is already the whole text.
        if (walked.leaf == ".")
            return opened_or_not(folder, ::openat(walked.folder.fd, ".", OPEN_FOLDER), walked.folder_text, name, error);
        const int parent = walked.folder.fd;
        const std::string& leaf = walked.leaf;
        int fd = ::openat(parent, leaf.c_str(), OPEN_FOLDER | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT) {
            // EEXIST means that someone else made the name first; the open that follows decides
            // whether it is a folder.
            if (::mkdirat(parent, leaf.c_str(), 0777) != 0 && errno != EEXIST) {
                error = reason("cannot create " + name, errno);
                return FolderState::failed;
            }
            fd = ::openat(parent, leaf.c_str(), OPEN_FOLDER | O_NOFOLLOW);
        }
        if (fd >= 0) return opened_or_not(folder, fd, walked.folder_text + leaf + "/", name, error);
        // Kept because fstatat overwrites errno, and put back for opened_or_not. ENOTDIR alone
        // doesn't tell a link from a plain file: a link or a vanished name is walked again, a file
        // ends as not_folder.
        const int err = errno;
        struct stat st {};
        // A link put at the name since the walk looked: walked again.
        if ((err == ELOOP || err == ENOTDIR || err == ENOENT) &&
            (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)))
            continue;
        errno = err;
        return opened_or_not(folder, -1, "", name, error);
    }
    error = "cannot open " + name + ": it was replaced by a symbolic link while it was opened";
    return FolderState::failed;
}

}  // namespace

std::string folder_file(const std::string& folder, const std::string& name) {
    // An empty folder stands for the current one: "" and "a" give "a", not "/a", which would be in
    // the root.
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool folder_names(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool read = folder_names_at(fd, names);
    ::close(fd);
    return read;
}

// Opening "." instead of duplicating `folder` gives the listing its own read position, so the same
// descriptor can be listed again from the start. `names` is left empty when the folder can't be
// opened.
bool folder_names_at(int folder, std::vector<std::string>& names) {
    names.clear();
    // The listing's own descriptor, of the same open folder: closedir closes it.
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    // readdir gives the names in whatever order the file system keeps them; sorting makes the
    // result the same from run to run.
    std::sort(names.begin(), names.end());
    return true;
}

// The struct can be used again: the old descriptor, text and swept mark are dropped first, so the
// first put into the new folder clears temporaries again.
FolderState output_folder_open(OutputFolder& folder, const std::string& name, std::string& error) {
    folder.fd.reset();
    folder.swept = false;
    folder.text.clear();
    if (name.empty()) {
        error = reason("cannot look at " + name, ENOENT);
        return FolderState::failed;
    }
    FolderState state = reach(folder, name, 0, error);
    if (state != FolderState::empty) return state;
    state = output_folder_look(folder, error);
    // output_folder_look gives only the system's reason, so the name is added here.
    if (state == FolderState::failed) error = "cannot read " + name + ": " + error;
    return state;
}

// The answer holds for the moment of the look only. It changes nothing in `folder`, so it can be
// asked again, for example once the lock is held.
FolderState output_folder_look(const OutputFolder& folder, std::string& error) {
    // The listing's own descriptor of the same folder: closedir closes it.
    int fd = ::openat(folder.fd.fd, ".", OPEN_FOLDER);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        // Read before the close, which may change errno. When fdopendir fails, fd still has to be
        // closed here.
        error = std::strerror(errno);
        if (fd >= 0) ::close(fd);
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

// flock ties the lock to this open of the folder, so the separate descriptors that listings open
// and close don't release it.
bool output_folder_lock_within(const OutputFolder& folder, int wait_ms) { return flock_within(folder.fd.fd, LOCK_EX, wait_ms); }

FolderName output_folder_at(const OutputFolder& folder, const std::string& leaf, struct stat& st) {
    st = {};
    // Only ENOENT counts as free. A link whose target is missing is still found, since the link
    // itself is looked at.
    if (::fstatat(folder.fd.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? FolderName::free : FolderName::failed;
    if (S_ISLNK(st.st_mode)) return FolderName::link;
    return S_ISREG(st.st_mode) ? FolderName::regular : FolderName::other;
}

bool output_folder_holds(const OutputFolder& folder, const std::string& leaf, const struct stat& st,
                         const std::vector<uint8_t>& bytes) {
    // The cheap checks come first: a file of another size is turned down without being opened. The
    // mask 07777 takes in the set-id and sticky bits, so 04644 doesn't pass for 0644.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != file_new_mode() || st.st_nlink != 1 ||
        static_cast<uint64_t>(st.st_size) != bytes.size())
        return false;
    // The name may have changed since `st` was taken: O_NONBLOCK keeps a FIFO from holding the
    // open, and the device and inode numbers below must match before the bytes are compared.
    int fd = ::openat(folder.fd.fd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat now {};
    bool same = ::fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
                file_holds_fd(fd, bytes);
    ::close(fd);
    return same;
}

bool output_folder_put(OutputFolder& folder, const std::string& leaf, const std::vector<uint8_t>& bytes,
                       std::string& error) {
    CommitNotes notes;
    // One reading of the folder for the killed runs' temporaries, not one per file.
    const bool swept = folder.swept;
    // Set before the commit and whatever its outcome: the first put passes false to
    // file_commit_at, the later ones true.
    folder.swept = true;
    if (file_commit_at(folder.fd.fd, folder.text, leaf, bytes, nullptr, false, swept, notes)) return true;
    error = notes.error;
    return false;
}

bool output_folder_sub(const OutputFolder& folder, const std::string& leaf, OutputFolder& sub, std::string& error) {
    sub.fd.reset();
    sub.text.clear();
    const int parent = folder.fd.fd;
    // Every change to the name is followed by a new look, so a folder just made passes the same
    // checks as one found. A link takes three passes (removed, folder made, folder opened), which
    // leaves one of the four to spare.
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        struct stat st {};
        if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                error = std::string("cannot look at it: ") + std::strerror(errno);
                return false;
            }
            if (::mkdirat(parent, leaf.c_str(), 0777) != 0 && errno != EEXIST) {
                error = std::string("cannot create it: ") + std::strerror(errno);
                return false;
            }
            continue;
        }
        // unlinkat without flags removes the link and not its target, and fails on a folder put
        // there meanwhile. ENOENT means that the link is already gone.
        if (S_ISLNK(st.st_mode)) {
            // Replaced, as a link at a file's name is.
            if (::unlinkat(parent, leaf.c_str(), 0) != 0 && errno != ENOENT) {
                error = std::string("cannot replace the link there: ") + std::strerror(errno);
                return false;
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            error = "it is not a folder";
            return false;
        }
        // The owner of a folder can rename and replace what is in it, so one of another user is
        // turned down, even when root runs this.
        if (st.st_uid != ::geteuid()) {
            error = "it is a folder of another user";
            return false;
        }
        // The type and owner were checked by name; equal device and inode numbers carry those
        // checks over to the folder now held open.
        const int fd = ::openat(parent, leaf.c_str(), OPEN_FOLDER | O_NOFOLLOW);
        struct stat opened {};
        // Swapped since the look: looked at again.
        if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
            if (fd >= 0) ::close(fd);
            continue;
        }
        sub.fd.reset(fd);
        // folder.text is "" or ends in '/', so no separator is needed: "out/" and "a" give
        // "out/a/".
        sub.text = folder.text + leaf + "/";
        return true;
    }
    error = "it was replaced while it was opened";
    return false;
}

bool output_folder_flush(const OutputFolder& folder) {
    // These three errors mean that the file system doesn't flush folders or is read-only; any
    // other, such as EIO, is reported as false.
    return ::fsync(folder.fd.fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EROFS;
}
