// Making and removing the private work folder.
#include "platform/run_folder.h"

#include <cstdlib>
#include <dirent.h>
#include <unistd.h>
#include <vector>

#include "platform/cleanup.h"

std::string run_folder_make(const char* base) {
    std::string pattern = std::string(base && *base ? base : "/tmp");
    if (pattern.back() != '/') pattern += '/';
    pattern += "tarven-run-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    sigset_t previous;
    cleanup_hold_signals(previous);
    bool made = ::mkdtemp(name.data()) != nullptr;
    if (made) cleanup_track_folder(name.data());
    cleanup_release_signals(previous);
    return made ? std::string(name.data()) + "/" : "";
}

void run_folder_remove(const std::string& folder) {
    if (folder.empty()) return;
    // The record goes last: a signal before that still finds the folder to clean.
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") ::unlink((folder + name).c_str());
        }
        ::closedir(d);
    }
    ::rmdir(folder.c_str());
    cleanup_untrack_folder();
}
