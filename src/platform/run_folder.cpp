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
    if (!::mkdtemp(name.data())) return "";
    cleanup_track_folder(name.data());
    return std::string(name.data()) + "/";
}

void run_folder_remove(const std::string& folder) {
    if (folder.empty()) return;
    cleanup_untrack_folder();
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") ::unlink((folder + name).c_str());
        }
        ::closedir(d);
    }
    ::rmdir(folder.c_str());
}
