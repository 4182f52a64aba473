// The edited image sent to --output's file, a stream or standard output.
#include "cli/output_commit.h"

#include <string_view>

#include "cli/commit_report.h"
#include "ops/run_settings.h"

bool commit_output(Console& con, const std::string& output, bool force, const std::vector<uint8_t>& bytes,
                   const std::function<bool(const WriteTarget&)>& keep_old) {
    if (output == STANDARD_OUTPUT_NAME) {
        console_write_data(con, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return true;
    }
    WriteTarget target = write_target(output, force);
    // Only a regular file has bytes to keep; a stream is written into.
    bool exists = target.kind == TargetKind::regular;
    if (exists && keep_old && !keep_old(target)) return false;
    CommitNotes notes;
    bool ok = write_target_put(target, bytes, exists ? &target.st : nullptr, notes);
    return report_commit(con, ok, notes, output + " was not written");
}
