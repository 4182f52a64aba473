// Where a run keeps its work files. Intermediates that the run deletes again
// (the extract buffer, the unpacker's output, the packer's temporary file)
// go to the private folder; work files that are left for the user (the packed
// "bios.rom") go to `visible_dir`. "" is the current folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/litter.h"
#include "platform/run_folder.h"

// A file the run reads or was asked to write, and what it is to the run
// ("the image", "an add-in", ...), for messages.
// The role of an add-in, which an extract may not replace either.
constexpr const char* ADD_IN_ROLE = "an add-in";
constexpr const char* IMAGE_ROLE = "the image";
constexpr const char* EXTRACT_TARGET_ROLE = "an extract target";

struct RunFilePlace {
    FilePlace place;
    std::string role;
};

// What stood at a name where the run puts a work file outside its own
// folder, looked at once, before the run's first write there: taken by a
// file the work file must not replace, or free (nothing there, or a leftover
// of the tool's), and from then on the run's own name to replace.
struct WorkNameLook {
    std::string path;
    bool taken = false;
};

struct WorkPaths {
    RunFolder* private_folder = nullptr;  // the run's own folder, made on first use; null: the current folder
    std::string visible_dir;              // "" or a folder path ending in '/'
    // A dry run only, whose visible_dir is its own folder: the folder the
    // same run without --dry-run would leave work files in, looked at to say
    // what that run would.
    std::optional<std::string> real_run_dir;
    // No work file left to the user may replace one of these. Extract
    // targets typed at a prompt join while the run goes on, through the
    // const view the operations have: hence mutable.
    mutable std::vector<RunFilePlace> run_files;
    // The names looked at so far; they join as the run goes on, like run_files.
    mutable std::vector<WorkNameLook> looked;
    // The folders the run cleared of killed runs' leftovers as it began.
    SweptFolders swept;
};

// The role of the run's file that `path` leads to (by name, or by device and
// inode), or null when it is none of them.
inline const std::string* run_file_role(const WorkPaths& work, const std::string& path) {
    if (work.run_files.empty()) return nullptr;
    const FilePlace here = file_place(path);
    for (const RunFilePlace& f : work.run_files)
        if (file_place_same(here, f.place)) return &f.role;
    return nullptr;
}

// The place of the first file of the run in that role, as the run recorded
// it; null when it recorded none.
inline const FilePlace* run_file_place(const WorkPaths& work, const std::string& role) {
    for (const RunFilePlace& f : work.run_files)
        if (f.role == role) return &f.place;
    return nullptr;
}

// Whether the place is that of a file of the run in that role.
inline bool run_file_place_in_role(const WorkPaths& work, const FilePlace& here, const std::string& role) {
    for (const RunFilePlace& f : work.run_files)
        if (f.role == role && file_place_same(here, f.place)) return true;
    return false;
}

// The folder for intermediates ("" or a path ending in '/'); asking for it
// makes the run's folder when it is not there yet.
inline std::string private_dir(const WorkPaths& work) {
    return work.private_folder ? run_folder_path(*work.private_folder) : std::string();
}
inline std::string private_path(const WorkPaths& work, const std::string& name) { return private_dir(work) + name; }
// The folder the intermediates are in now, without making the run's folder:
// nothing while it is not made yet, since no intermediate exists then.
inline std::optional<std::string> private_dir_if_made(const WorkPaths& work) {
    if (!work.private_folder) return std::string();
    if (!work.private_folder->tried) return std::nullopt;
    return work.private_folder->path;  // "" when it could not be made: the current folder
}
inline std::string visible_path(const WorkPaths& work, const std::string& name) { return work.visible_dir + name; }
// Whether `path` lies in the run's own folder, made by now, where nothing of
// the user's is.
inline bool in_private_folder(const WorkPaths& work, const std::string& path) {
    const std::optional<std::string> made = private_dir_if_made(work);
    return made && !made->empty() && path.compare(0, made->size(), *made) == 0;
}

// Work files in the current folder.
inline const WorkPaths& default_work_paths() {
    static const WorkPaths here;
    return here;
}

// Records a file of the run. The shared default of in-process callers keeps
// no record: it outlives their runs.
inline void run_file_add(const WorkPaths& work, const std::string& path, const std::string& role) {
    if (&work == &default_work_paths()) return;
    work.run_files.push_back({file_place(path), role});
}
// The same with the place of the path taken already.
inline void run_file_add_place(const WorkPaths& work, const FilePlace& place, const std::string& role) {
    if (&work == &default_work_paths()) return;
    work.run_files.push_back({place, role});
}
