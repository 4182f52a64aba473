// What a commit of the run's files says.
#include "cli/commit_report.h"

bool report_commit(Console& con, bool ok, const CommitNotes& notes, const std::string& failure) {
    console_flush(con);
    console_lines(con, notes.warnings);
    if (!ok) console_error_printf(con, "%s: %s\n", failure.c_str(), notes.error.c_str());
    return ok;
}
