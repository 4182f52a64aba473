// Work files, kept off the run's own files and off the user's.
#include "ops/add/work_leftover.h"
#include "ops/operation.h"

namespace {

struct Look {
    bool taken = false;
    bool first = false;  // looked at just now: the first write there is to come
};

// Whether a work file may replace what stands at `path`, outside the run's
// folder. Looked at once, before the run's first write there: later writes
// replace the run's own file, however often an option group makes it anew.
// The shared default of in-process callers keeps no record and looks at
// nothing (it outlives their runs, as for run_file_add).
Look look_at(const WorkPaths& work, const std::string& path) {
    if (&work == &default_work_paths()) return {};
    for (const WorkNameLook& l : work.looked)
        if (l.path == path) return {l.taken, false};
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const bool taken = file_name_taken(path) && !is_tool_leftover(path, name);
    work.looked.push_back({path, taken});
    return {taken, true};
}

// "the current folder", or the folder --work-dir named ("" or ending in '/').
std::string folder_words(const std::string& dir) {
    if (dir.empty()) return "the current folder";
    return dir.substr(0, dir.size() - 1);
}

}  // namespace

std::string left_work_path(const RunContext& run, const std::string& name) {
    const WorkPaths& work = run.work;
    const std::string visible = visible_path(work, name);
    // Where the work file would be left: for a dry run, which leaves it in
    // its own folder, where the real run would, so as to say what it would.
    const std::string& dir = work.real_run_dir ? *work.real_run_dir : work.visible_dir;
    const std::string there = dir + name;
    if (const std::string* role = run_file_role(work, there)) {
        console_error_printf(run.con, "%s is %s of this run: the work file stays in the run's folder\n", there.c_str(),
                             role->c_str());
        return private_path(work, name);
    }
    if (in_private_folder(work, there)) return visible;
    const Look look = look_at(work, there);
    if (!look.taken) return visible;
    const std::string kept = private_path(work, name);
    // Without a run's folder that is the same name, which work_name_free refuses.
    if (look.first && kept != there)
        console_error_printf(run.con, "%s exists and is not this tool's: the %s is not left in %s\n", there.c_str(),
                             name == WORK_FILE ? "packed file" : "load image", folder_words(dir).c_str());
    return kept;
}

bool work_name_free(const RunContext& run, const std::string& path) {
    if (const std::string* role = run_file_role(run.work, path)) {
        console_error_printf(run.con, "%s is %s of this run and there is no private folder for the work file\n",
                             path.c_str(), role->c_str());
        return false;
    }
    if (in_private_folder(run.work, path) || !look_at(run.work, path).taken) return true;
    console_error_printf(run.con, "%s exists and is not this tool's, and there is no private folder for the work file\n",
                         path.c_str());
    return false;
}
