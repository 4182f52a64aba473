// Where a run keeps its work files. Intermediates that the run deletes again
// (the extract buffer, the unpacker's output, the packer's temporary file)
// go to `private_dir`; work files that are left for the user (the packed
// "bios.rom") go to `visible_dir`. "" is the current folder.
#pragma once

#include <string>

struct WorkPaths {
    std::string private_dir;  // "" or a folder path ending in '/'
    std::string visible_dir;  // "" or a folder path ending in '/'
};

inline std::string private_path(const WorkPaths& work, const std::string& name) { return work.private_dir + name; }
inline std::string visible_path(const WorkPaths& work, const std::string& name) { return work.visible_dir + name; }

// Work files in the current folder.
inline const WorkPaths& default_work_paths() {
    static const WorkPaths here;
    return here;
}
