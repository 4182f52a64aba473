// The edited image sent to --output's file, a stream or standard output.
#include "cli/output_commit.h"

#include <string_view>

#include "cli/commit_report.h"
#include "cli/image_access.h"
#include "ops/run_settings.h"

bool commit_output(Console& con, const std::string& output, bool force, const std::vector<uint8_t>& bytes,
                   const std::function<bool(const WriteTarget&)>& keep_old) {
    if (output == STANDARD_OUTPUT_NAME) {
        console_write_data(con, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return true;
    }
    WriteTarget target = write_target(output, force);
    CommitNotes notes;
    // An image that is there is replaced under the lock an edit of it holds,
    // so that an edit in place and this commit never cross.
    if (target.kind == TargetKind::regular && !write_target_lock(target, &con, IMAGE_LOCK_WAIT_MS)) {
        notes.error = "it is being edited by another tarven run";
        return report_commit(con, false, notes, output + " was not written");
    }
    // Only a regular file has bytes to keep; a stream is written into.
    bool exists = target.kind == TargetKind::regular;
    if (exists && keep_old && !keep_old(target)) return false;
    // Bytes written into the run's own standard output come after its text.
    if (target.kind == TargetKind::descriptor) console_flush(con);
    bool ok = write_target_put(target, bytes, exists ? &target.st : nullptr, true, notes);
    return report_commit(con, ok, notes, output + " was not written");
}
