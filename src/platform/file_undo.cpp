// Keeping and putting back the files a run writes.
#include "platform/file_undo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cleanup.h"
#include "platform/files.h"
#include "platform/litter.h"

namespace {

// The run whose files a signal puts back; set and changed only with the
// clean-up signals held, so that the handler never sees an entry half-made.
FileUndo* active = nullptr;

// Puts one entry back with async-signal-safe calls only: the run's ends and
// the signal handler share it.
void put_back(const FileUndo::Entry& e) {
    struct stat now, kept;
    if (e.kept.empty()) {
        ::unlink(e.path.c_str());
    } else if (::lstat(e.path.c_str(), &now) == 0 && ::lstat(e.kept.c_str(), &kept) == 0 && now.st_dev == kept.st_dev &&
               now.st_ino == kept.st_ino) {
        ::unlink(e.kept.c_str());  // written into, not replaced: the second name goes
    } else {
        ::rename(e.kept.c_str(), e.path.c_str());
    }
}

// A run ended by a signal writes nothing either.
void put_back_on_signal() {
    if (!active) return;
    for (auto e = active->entries.rbegin(); e != active->entries.rend(); ++e) put_back(*e);
}

void add_entry(FileUndo& undo, const std::string& path, const std::string& kept) {
    FileUndo::Entry entry{path, kept, -1};
    if (!kept.empty()) {
        entry.hold = ::open(kept.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (entry.hold >= 0) litter_hold_file(entry.hold);
    }
    sigset_t previous;
    cleanup_hold_signals(previous);
    undo.entries.push_back(std::move(entry));
    active = &undo;
    cleanup_set_signal_hook(put_back_on_signal);
    cleanup_release_signals(previous);
}

void clear_entries(FileUndo& undo) {
    sigset_t previous;
    cleanup_hold_signals(previous);
    if (active == &undo) {
        active = nullptr;
        cleanup_set_signal_hook(nullptr);
    }
    for (const FileUndo::Entry& e : undo.entries)
        if (e.hold >= 0) ::close(e.hold);
    undo.entries.clear();
    cleanup_release_signals(previous);
}

// A second name for the file (or link) at `path`, beside it; "" when the
// file system gives none. The name says whose it is and, where it fits, the
// name it stood under, so that a run that is killed leaves it findable.
std::string link_beside(const std::string& path) {
    const std::string folder = file_folder(path), leaf = path.substr(folder.size());
    const std::string base = folder + litter_prefix(KEEP_FILE_PREFIX);
    constexpr size_t NAME_MAX_BYTES = 255;
    for (unsigned n = 0;; ++n) {
        std::string number = std::to_string(n);
        std::string name = base + number;
        if (name.size() - folder.size() + 1 + leaf.size() <= NAME_MAX_BYTES) name += "-" + leaf;
        if (::link(path.c_str(), name.c_str()) == 0) return name;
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
    std::FILE* f = file_make_unique_stream(file_folder(path), litter_prefix(KEEP_FILE_PREFIX), made);
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
              ::fchmod(fileno(f), st.st_mode & 0777) == 0;
    if (f) {
        if (ok && ::fchown(fileno(f), st.st_uid, st.st_gid) != 0) {
            // Another owner can't be given: the copy stays the running user's.
        }
        ok = std::fclose(f) == 0 && ok;
    }
    // From now on the undo puts it back or removes it, also on a signal.
    if (!made.empty()) cleanup_forget(made);
    if (ok) return made;
    error = "cannot keep a copy of " + path + ": " + std::strerror(errno);
    if (!made.empty()) file_remove(made);
    return "";
}

}  // namespace

// A link at the name is never written through, only replaced: the link
// itself is what is kept.
bool file_undo_keep(FileUndo& undo, const std::string& path, std::string& error) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = "cannot look at " + path + ": " + std::strerror(errno);
            return false;
        }
        add_entry(undo, path, "");
        return true;
    }
    if (S_ISDIR(st.st_mode)) return true;  // never written: the write fails
    std::string kept = link_beside(path);
    // A special file is written into, not replaced: it stands there either way.
    if (kept.empty() && !S_ISREG(st.st_mode)) return true;
    if (kept.empty()) kept = copy_beside(path, st, error);
    if (kept.empty()) return false;
    add_entry(undo, path, kept);
    return true;
}

void file_undo_restore(FileUndo& undo) {
    for (auto e = undo.entries.rbegin(); e != undo.entries.rend(); ++e) put_back(*e);
    clear_entries(undo);
}

void file_undo_forget(FileUndo& undo) {
    std::vector<FileUndo::Entry> entries = undo.entries;
    clear_entries(undo);  // first: a signal now must not undo a run that succeeded
    for (const FileUndo::Entry& e : entries)
        if (!e.kept.empty()) ::unlink(e.kept.c_str());
}
