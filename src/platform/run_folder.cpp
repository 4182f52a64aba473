// Making and removing the private work folder.
#include "platform/run_folder.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "platform/cleanup.h"
#include "platform/litter.h"

namespace {

// Makes a fresh folder under `base` and records it for the signal clean-up.
// Returns its path ending in '/', or "" when none could be made.
std::string make_under(const std::string& base, RunFolder& run) {
    std::string folder = base.empty() ? std::string("/tmp") : base;
    if (folder.back() != '/') folder += '/';
    litter_sweep_runs(folder);
    // Marked before the folder is made: a run killed after that leaves the mark.
    run.mark = litter_mark_runs(folder);
    run.marked = folder;
    std::string pattern = folder + litter_prefix(RUN_FOLDER_PREFIX) + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // No signal may find the folder made but not yet recorded.
    sigset_t previous;
    cleanup_hold_signals(previous);
    bool made = ::mkdtemp(name.data()) != nullptr;
    if (made) cleanup_track_folder(name.data());
    cleanup_release_signals(previous);
    if (made) run.hold = litter_hold_folder(name.data());
    return made ? std::string(name.data()) + "/" : "";
}

}  // namespace

const std::string& run_folder_path(RunFolder& folder) {
    if (!folder.tried) {
        folder.tried = true;
        folder.path = make_under(folder.base, folder);
    }
    return folder.path;
}

void run_folder_remove(RunFolder& folder) {
    if (folder.path.empty()) {
        litter_unmark_runs(folder.marked, folder.mark);
        return;
    }
    // The record goes last: a signal before that still finds the folder to clean.
    int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        cleanup_empty_folder(fd);
        ::close(fd);
    }
    ::rmdir(folder.path.c_str());
    if (folder.hold >= 0) ::close(folder.hold);
    folder.hold = -1;
    cleanup_untrack_folder();
    folder.path.clear();
    litter_unmark_runs(folder.marked, folder.mark);
}
