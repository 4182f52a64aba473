// File helpers over stdio and the POSIX calls that atomic replacement needs.
#include "platform/files.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/cleanup.h"
#include "platform/litter.h"

namespace {

// read() until n bytes or the end of the file; -1 on an error.
ssize_t read_fully(int fd, uint8_t* into, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::read(fd, into + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

std::string reason(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Flushes the folder entry of a rename to disk. Some file systems can't
// (and a folder that can't be read can't be asked), which is no error; a
// flush that fails is a warning: the rename may not outlive a crash.
void sync_folder(int folder, const std::string& path, CommitNotes& notes) {
    if (::fsync(folder) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS && errno != EBADF)
        notes.warnings.push_back(reason((notes.shown.empty() ? path : notes.shown) + ": its folder could not be flushed to disk",
                                        errno));
}

// Reads on until the end, `limit` bytes or an error, the first read asking
// for `first` bytes and later ones for 64 KB each.
bool read_until(int fd, size_t first, size_t limit, std::vector<uint8_t>& bytes) {
    bytes.clear();
    size_t want = std::min(first, limit);
    size_t have = 0;
    bool ok = true;
    while (want > 0) {
        file_buffer_resize(bytes, have + want);
        ssize_t got = read_fully(fd, bytes.data() + have, want);
        if (got < 0) {
            ok = false;
            break;
        }
        have += static_cast<size_t>(got);
        if (static_cast<size_t>(got) < want) break;
        want = std::min<size_t>(65536, limit - have);
    }
    bytes.resize(have);
    return ok;
}

// Gives the temporary file the owner, group and mode of `keep`. The mode comes
// after the owner, since a change of owner may clear set-id bits.
void keep_owner_and_mode(int fd, const std::string& path, const struct stat& keep, CommitNotes& notes) {
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_uid != keep.st_uid || now.st_gid != keep.st_gid)) {
        if (::fchown(fd, keep.st_uid, keep.st_gid) != 0) {
            int err = errno;
            // The group alone may still be ours to give; whether it was is read back below.
            if (::fchown(fd, static_cast<uid_t>(-1), keep.st_gid) != 0) {
            }
            ::fstat(fd, &now);
            char text[256];
            std::snprintf(text, sizeof text, "owner %u:%u could not be kept (%s); the file now belongs to %u:%u",
                          static_cast<unsigned>(keep.st_uid), static_cast<unsigned>(keep.st_gid), std::strerror(err),
                          static_cast<unsigned>(now.st_uid), static_cast<unsigned>(now.st_gid));
            notes.warnings.push_back((notes.shown.empty() ? path : notes.shown) + ": " + text);
        }
    }
    ::fchmod(fd, keep.st_mode & 07777);
}

}  // namespace

mode_t file_new_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool file_write_fd(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void file_buffer_resize(std::vector<uint8_t>& bytes, size_t size) {
    // The pages of a large buffer are asked for in one call: one fault each
    // (the zero-fill and the read would meet every page one by one) costs
    // more than the rest of the read. A kernel that can't leaves them to the faults.
    constexpr size_t LARGE = 64 * 1024;
#ifdef MADV_POPULATE_WRITE
    if (size > bytes.capacity() && size >= LARGE) {
        bytes.reserve(size);
        const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        const uintptr_t from = (reinterpret_cast<uintptr_t>(bytes.data()) + bytes.size() + page - 1) & ~(page - 1);
        const uintptr_t to = (reinterpret_cast<uintptr_t>(bytes.data()) + size) & ~(page - 1);
        if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    }
#endif
    bytes.resize(size);
}

bool file_read_fd(int fd, size_t expected, std::vector<uint8_t>& bytes) {
    return read_until(fd, expected, SIZE_MAX, bytes);
}

namespace {

// What the first read of a file asks for: its size, as fstat gives it, and
// one byte more; 64 KB for a file that is not regular.
size_t first_read(int fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<uint64_t>(st.st_size) < SIZE_MAX)
        return static_cast<size_t>(st.st_size) + 1;
    return 65536;
}

}  // namespace

// One read into a buffer of the file's size; a file that is not regular or
// grows meanwhile is read on in steps until its end.
bool file_read_all(const std::string& name, std::vector<uint8_t>& bytes) {
    bytes.clear();
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = file_read_fd(fd, first_read(fd), bytes);
    ::close(fd);
    return ok;
}

namespace {

// The part read from the open descriptor, which is closed.
FileRead read_part_and_close(int fd, uint64_t offset, size_t limit, std::vector<uint8_t>& bytes, uint64_t* length) {
    FileRead result = FileRead::done;
    if (length) {
        off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0) result = FileRead::no_length;
        else *length = static_cast<uint64_t>(end);
    }
    // A part past the end is empty; a seek that fails there is a read error.
    if (result == FileRead::done && offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        result = FileRead::failed;
    if (result == FileRead::done && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 && offset != 0)
        result = FileRead::failed;
    if (result == FileRead::done && !read_until(fd, std::min<size_t>(first_read(fd), limit), limit, bytes))
        result = FileRead::failed;
    ::close(fd);
    return result;
}

}  // namespace

FileRead file_read_part(const std::string& name, uint64_t offset, size_t limit, std::vector<uint8_t>& bytes,
                        uint64_t* length) {
    bytes.clear();
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FileRead::cannot_open;
    return read_part_and_close(fd, offset, limit, bytes, length);
}

FileRead file_read_regular_part(const std::string& name, uint64_t offset, size_t limit, std::vector<uint8_t>& bytes,
                                uint64_t* length) {
    bytes.clear();
    // Anything else is not even opened (a device may act on an open); one
    // put there meanwhile is not waited for (a FIFO), only refused.
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return FileRead::cannot_open;
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return FileRead::cannot_open;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileRead::cannot_open;
    }
    return read_part_and_close(fd, offset, limit, bytes, length);
}

WholeFile file_read_whole(const std::string& name, bool regular_only, uint64_t limit) {
    WholeFile file;
    struct stat st;
    if (regular_only) {
        if (::stat(name.c_str(), &st) != 0) return file;
        if (!S_ISREG(st.st_mode)) {
            file.outcome = WholeRead::not_regular;
            return file;
        }
        if (static_cast<uint64_t>(st.st_size) > limit) {
            file.outcome = WholeRead::too_large;
            file.size = static_cast<uint64_t>(st.st_size);
            return file;
        }
    }
    // A FIFO put there meanwhile is not waited for; on the regular file that
    // is read, O_NONBLOCK changes nothing.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
    if (fd < 0) return file;
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) file.size = static_cast<uint64_t>(st.st_size);
    if (regular_only && (!regular || file.size > limit)) {
        ::close(fd);
        file.outcome = regular ? WholeRead::too_large : WholeRead::not_regular;
        return file;
    }
    errno = 0;
    bool ok = read_until(fd, first_read(fd), SIZE_MAX, file.bytes);
    int err = errno;
    ::close(fd);
    if (!ok) {
        file.outcome = WholeRead::failed;
        file.error = std::strerror(err != 0 ? err : EIO);
    } else if (regular && file.bytes.size() < file.size) {
        file.outcome = WholeRead::failed;
        file.error = "it ended after " + std::to_string(file.bytes.size()) + " of its " + std::to_string(file.size) +
                     " bytes";
    } else {
        file.outcome = WholeRead::done;
    }
    return file;
}

bool file_holds(const std::string& name, const std::vector<uint8_t>& bytes) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool same = file_holds_fd(fd, bytes);
    ::close(fd);
    return same;
}

bool file_holds_fd(int fd, const std::vector<uint8_t>& bytes) {
    uint8_t buf[65536];
    size_t at = 0;
    bool same = true;
    for (;;) {
        ssize_t got = read_fully(fd, buf, sizeof buf);
        if (got < 0) {
            same = false;
            break;
        }
        size_t n = static_cast<size_t>(got);
        if (n > bytes.size() - at || (n != 0 && std::memcmp(buf, bytes.data() + at, n) != 0)) {
            same = false;
            break;
        }
        at += n;
        if (n < sizeof buf) break;
    }
    return same && at == bytes.size();
}

namespace {

// A new file at the name, open for writing: what stood there goes first
// (unlink never follows a link, and a folder stays), and O_EXCL makes the
// file only where the name is free, so a link planted meanwhile fails it.
int create_own(const std::string& name) {
    ::unlink(name.c_str());
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
}

}  // namespace

FileMade file_write_new(const std::string& name, const uint8_t* data, size_t size) {
    int fd = create_own(name);
    if (fd < 0) return FileMade::not_created;
    bool ok = file_write_fd(fd, data, size);
    if (::close(fd) != 0) ok = false;
    if (ok) return FileMade::done;
    file_remove(name);
    return FileMade::not_written;
}

std::FILE* file_create_stream(const std::string& name) {
    int fd = create_own(name);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) ::close(fd);
    return f;
}

bool file_write_close(std::FILE*& stream, const uint8_t* data, size_t size) {
    // Straight to the descriptor: the bytes in one write, not in pieces of
    // the stream's buffer.
    bool ok = std::fflush(stream) == 0 && file_write_fd(::fileno(stream), data, size);
    if (std::fclose(stream) != 0) ok = false;
    stream = nullptr;
    return ok;
}

bool file_append(const std::string& name, const uint8_t* data, size_t size) {
    int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && file_write_fd(fd, data, size);
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool file_exists(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

bool file_name_taken(const std::string& name) {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0;
}

bool file_remove(const std::string& name) {
    // unlink, not remove: a folder of that name is not ours to delete.
    bool ok = ::unlink(name.c_str()) == 0 || errno == ENOENT;
    cleanup_forget(name);
    return ok;
}

bool file_rename(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    cleanup_forget(from);
    return true;
}

std::string file_folder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

namespace {

// Creates a new empty file with a unique name in the folder, recorded for the
// signal clean-up; returns it open for writing (and its name), or -1.
int make_unique_open(const std::string& folder, const std::string& prefix, std::string& made) {
    std::string pattern = folder + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    sigset_t previous;
    cleanup_hold_signals(previous);
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) cleanup_track_file(name.data());
    cleanup_release_signals(previous);
    if (fd >= 0) {
        litter_hold_file(fd);  // a live run's: no later run's sweep takes it
        made = name.data();
    }
    return fd;
}

// Renames the temporary file `temp` of the folder over `leaf`. A rename over
// an existing file has ext4 write the new file out at once (its guard for
// programs that never flush), which takes longer than a whole extract: a
// commit that is not durable swaps the new file in instead and then removes
// the old one, as the rename would have. Where the file system can't swap,
// or a folder stands at the name, the rename is done (and fails) as ever.
bool put_in_place(int folder, const std::string& temp, const std::string& leaf, bool durable) {
    const char* from = temp.c_str();
    const char* to = leaf.c_str();
    if (durable) return ::renameat(folder, from, folder, to) == 0;
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
    struct stat st {};
    if (errno != EEXIST || ::fstatat(folder, to, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode) ||
        ::renameat2(folder, from, folder, to, RENAME_EXCHANGE) != 0)
        return ::renameat(folder, from, folder, to) == 0;
    // `temp` names what stood at the name now. A folder put there meanwhile
    // is swapped back: a rename would not have replaced it.
    if (::fstatat(folder, from, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        ::renameat2(folder, from, folder, to, RENAME_EXCHANGE);
        errno = EISDIR;
        return false;
    }
    ::unlinkat(folder, from, 0);
    return true;
}

// Six characters for a unique name, as mkstemp makes them.
std::string random_part() {
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t counter = 0;
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t v = (static_cast<uint64_t>(ts.tv_nsec) << 16) ^ static_cast<uint64_t>(ts.tv_sec) ^
                 (++counter * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(::getpid());
    std::string part;
    for (int k = 0; k < 6; ++k) {
        v = v * 6364136223846793005ull + 1442695040888963407ull;
        part += LETTERS[(v >> 33) % (sizeof LETTERS - 1)];
    }
    return part;
}

// The temporary file that is renamed over `leaf`, made beside it in the
// folder open at `folder` (O_EXCL: never an existing name, never through a
// link) and recorded for the signal clean-up; the ones that killed runs left
// there go first, unless the run has `swept` the folder already. Its name, as
// a path, in `made`; -1 when none could be made.
int make_temp_at(int folder, const std::string& folder_text, bool swept, std::string& made) {
    if (!swept) litter_sweep_at(folder, TEMP_FILE_PREFIX);
    const std::string prefix = litter_prefix(TEMP_FILE_PREFIX);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + random_part();
        sigset_t previous;
        cleanup_hold_signals(previous);
        int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd >= 0) cleanup_track_file(folder_text + name);
        cleanup_release_signals(previous);
        if (fd >= 0) {
            litter_hold_file(fd);  // a live run's: no later run's sweep takes it
            made = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

std::FILE* file_make_unique_stream(const std::string& folder, const std::string& prefix, std::string& made) {
    made.clear();
    int fd = make_unique_open(folder, prefix, made);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) ::close(fd);
    return f;
}

bool file_is_regular(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool file_is_folder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}


bool file_replaceable(const std::string& path, std::string& why) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && ::access(path.c_str(), W_OK) != 0) {
        why = std::strerror(errno);
        return false;
    }
    std::string folder = file_folder(path);
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) {
        why = reason("cannot create a file beside " + path, errno);
        return false;
    }
    return true;
}

bool file_size(const std::string& path, uint64_t& size) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool file_same(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string file_canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
    // Not there (yet): resolve the folder and keep the last name as it is.
    std::string folder = file_folder(path);
    std::string last = path.substr(folder.size());
    if (last.empty() || last == "." || last == "..") return "";
    if (!::realpath(folder.empty() ? "." : folder.c_str(), resolved)) return "";
    std::string base = resolved;
    return (base == "/" ? base : base + "/") + last;
}

FilePlace file_place(const std::string& path) {
    FilePlace place;
    place.canonical = file_canonical(path);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        place.exists = true;
        place.dev = st.st_dev;
        place.ino = st.st_ino;
    }
    return place;
}

bool file_place_same(const FilePlace& a, const FilePlace& b) {
    return (!a.canonical.empty() && a.canonical == b.canonical) ||
           (a.exists && b.exists && a.dev == b.dev && a.ino == b.ino);
}

bool file_place_among(const FilePlace& place, const std::string& folder, const char* const* names, size_t count) {
    char resolved[PATH_MAX];
    bool have_base = ::realpath(folder.empty() ? "." : folder.c_str(), resolved) != nullptr;
    std::string base = have_base ? std::string(resolved) : std::string();
    if (have_base && base != "/") base += '/';
    for (size_t k = 0; k < count; ++k) {
        std::string path = folder + names[k];
        struct stat st;
        bool there = ::lstat(path.c_str(), &st) == 0;
        // A symlink leads elsewhere, and an unresolved folder gives no text:
        // those names are taken one by one.
        if (!have_base || (there && S_ISLNK(st.st_mode))) {
            if (file_place_same(place, file_place(path))) return true;
            continue;
        }
        FilePlace here;
        here.canonical = base + names[k];
        here.exists = there;
        here.dev = st.st_dev;
        here.ino = st.st_ino;
        if (file_place_same(place, here)) return true;
    }
    return false;
}

bool file_commit(const std::string& path, const std::vector<uint8_t>& bytes, const struct stat* keep, bool durable,
                 CommitNotes& notes) {
    const std::string folder_text = file_folder(path);
    int folder = ::open(folder_text.empty() ? "." : folder_text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) folder = ::open(folder_text.empty() ? "." : folder_text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        notes.error = reason("cannot create a temporary file beside " + path, errno);
        return false;
    }
    bool ok = file_commit_at(folder, folder_text, path.substr(folder_text.size()), bytes, keep, durable, false, notes);
    ::close(folder);
    return ok;
}

bool file_commit_at(int folder, const std::string& folder_text, const std::string& leaf,
                    const std::vector<uint8_t>& bytes, const struct stat* keep, bool durable, bool swept,
                    CommitNotes& notes) {
    const std::string path = folder_text + leaf;
    // Written through the descriptor that made it: no second open, and no
    // truncation, which would have some file systems flush it at the close.
    std::string temp;
    int fd = make_temp_at(folder, folder_text, swept, temp);
    if (fd < 0) {
        notes.error = reason("cannot create a temporary file beside " + path, errno);
        return false;
    }
    const std::string temp_path = folder_text + temp;
    if (keep) keep_owner_and_mode(fd, path, *keep, notes);
    else ::fchmod(fd, file_new_mode());
    bool ok = file_write_fd(fd, bytes.data(), bytes.size()) && (!durable || ::fsync(fd) == 0);
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        notes.error = reason("cannot write " + temp_path, saved);
        ::unlinkat(folder, temp.c_str(), 0);
        cleanup_forget(temp_path);
        return false;
    }
    if (!put_in_place(folder, temp, leaf, durable)) {
        notes.error = reason("cannot rename " + temp_path + " to " + path, errno);
        ::unlinkat(folder, temp.c_str(), 0);
        cleanup_forget(temp_path);
        return false;
    }
    cleanup_forget(temp_path);
    if (durable) sync_folder(folder, path, notes);
    return true;
}
