// Keeping and putting back the files a run writes.
#include "platform/file_undo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cleanup.h"
#include "platform/files.h"

namespace {

// A second name for the file (or link) at `path`, beside it; "" when the
// file system gives none.
std::string link_beside(const std::string& path) {
    const std::string base = file_folder(path) + ".tarven-keep-" + std::to_string(::getpid()) + "-";
    for (unsigned n = 0;; ++n) {
        std::string name = base + std::to_string(n);
        sigset_t previous;
        cleanup_hold_signals(previous);
        bool made = ::link(path.c_str(), name.c_str()) == 0;
        if (made) cleanup_track_file(name);
        cleanup_release_signals(previous);
        if (made) return name;
        if (errno != EEXIST) return "";
    }
}

// A copy of the regular file at `path` with its mode (no set-id bits) and,
// where it can be given, its owner: for file systems without second names.
std::string copy_beside(const std::string& path, const struct stat& st, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!file_read_all(path, bytes)) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return "";
    }
    std::string made;
    std::FILE* f = file_make_unique_stream(file_folder(path), ".tarven-keep-", made);
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
              ::fchmod(fileno(f), st.st_mode & 0777) == 0;
    if (f) {
        if (ok && ::fchown(fileno(f), st.st_uid, st.st_gid) != 0) {
            // Another owner can't be given: the copy stays the running user's.
        }
        ok = std::fclose(f) == 0 && ok;
    }
    if (ok) return made;
    error = "cannot keep a copy of " + path + ": " + std::strerror(errno);
    if (!made.empty()) file_remove(made);
    return "";
}

bool keep_one(FileUndo& undo, const std::string& path, std::string& error) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = "cannot look at " + path + ": " + std::strerror(errno);
            return false;
        }
        undo.entries.push_back({path, ""});
        return true;
    }
    if (S_ISDIR(st.st_mode)) return true;  // never written: the write fails
    std::string kept = link_beside(path);
    // A special file is written into, not replaced: it stands there either way.
    if (kept.empty() && !S_ISREG(st.st_mode)) return true;
    if (kept.empty()) kept = copy_beside(path, st, error);
    if (kept.empty()) return false;
    undo.entries.push_back({path, kept});
    return true;
}

}  // namespace

bool file_undo_keep(FileUndo& undo, const std::string& path, std::string& error) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Written through or replaced itself: both are kept.
        std::string target = file_canonical(path);
        if (!target.empty() && target != path && !keep_one(undo, target, error)) return false;
    }
    return keep_one(undo, path, error);
}

void file_undo_restore(FileUndo& undo) {
    for (auto e = undo.entries.rbegin(); e != undo.entries.rend(); ++e) {
        struct stat now, kept;
        if (e->kept.empty()) {
            file_remove(e->path);
        } else if (::lstat(e->path.c_str(), &now) == 0 && ::lstat(e->kept.c_str(), &kept) == 0 &&
                   now.st_dev == kept.st_dev && now.st_ino == kept.st_ino) {
            file_remove(e->kept);  // written into, not replaced: the second name goes
        } else {
            file_rename(e->kept, e->path);
        }
    }
    undo.entries.clear();
}

void file_undo_forget(FileUndo& undo) {
    for (const FileUndo::Entry& e : undo.entries)
        if (!e.kept.empty()) file_remove(e.kept);
    undo.entries.clear();
}
