// Work files, kept off the run's own files.
#include "ops/operation.h"

// The caller must use the path returned here, which is not always the visible one: a name that
// already has a role in this run is moved to the private folder.
std::string left_work_path(const RunContext& run, const std::string& name) {
    const std::string visible = visible_path(run.work, name);
    const std::string* role = run_file_role(run.work, visible);
    if (!role) return visible;
    console_error_printf(run.con, "%s is %s of this run: the work file stays in the run's folder\n", visible.c_str(),
                         role->c_str());
    return private_path(run.work, name);
}

// This tests for a role in the run, not whether a file exists at the path.
bool work_name_free(const RunContext& run, const std::string& path) {
    const std::string* role = run_file_role(run.work, path);
    if (!role) return true;
    console_error_printf(run.con, "%s is %s of this run and there is no private folder for the work file\n", path.c_str(),
                         role->c_str());
    return false;
}
