// The edited image written back in place, to --output's file, or weighed
// by a dry run; --backup keeps the replaced bytes first.
#include "cli/write_back.h"

#include "cli/change_summary.h"
#include "cli/commit_report.h"
#include "cli/image_access.h"
#include "cli/output_commit.h"
#include "platform/files.h"
#include "platform/write_target.h"

namespace {

// Writes the changed image back; false (after the message) when it stays as it was.
bool commit_image(Console& con, Run& run) {
    CommitNotes notes;
    bool ok = image_file_commit(run.file, image_put_back(run.at, run.image->file), IMAGE_LOCK_WAIT_MS, notes);
    return report_commit(con, ok, notes, run.line.input_file + " was not changed");
}

// --backup: the bytes about to be replaced are first kept as NAME+SUFFIX,
// through a commit of their own, so that an existing backup is replaced only
// by a complete one. False (after the message) when they can't be kept: the
// file is then not replaced either.
bool keep_backup(Console& con, Run& run, const std::string& name, const std::vector<uint8_t>& old_bytes,
                 const struct stat* keep) {
    const std::string& backup = run.settings.backup_file;
    WriteTarget target = write_target(backup, run.settings.force);
    // A backup is a file of its own, never bytes sent into a FIFO or device.
    if (target.kind == TargetKind::stream || target.kind == TargetKind::descriptor) target.kind = TargetKind::not_regular;
    CommitNotes notes;
    // Kept where the bytes land: through a link of one's own, the file it leads to.
    bool ok = !run.settings.strict || file_undo_keep(run.undo, target.path, notes.error);
    ok = ok && write_target_put(target, old_bytes, keep, true, notes);
    return report_commit(con, ok, notes, name + " was not changed: can't keep the backup " + backup);
}

// --backup of the old bytes (`old_bytes`, null when they could not be read)
// of `name` before it is replaced. `not_done` ends the message when they
// can't be read ("was not changed", "was not written").
bool back_up(Console& con, Run& run, const std::string& name, const std::vector<uint8_t>* old_bytes,
             const struct stat* keep, const char* not_done) {
    if (!old_bytes) {
        console_flush(con);
        console_error_printf(con, "%s %s: can't read it for the backup\n", name.c_str(), not_done);
        return false;
    }
    return keep_backup(con, run, name, *old_bytes, keep);
}

// --dry-run: nothing is written; one line says what the run would have
// changed, and the status is the real run's, a commit that could not be made
// included.
int dry_run_end(Console& con, Run& run, int status) {
    const std::string& name = run.line.input_file;
    // Untouched: the run only read it.
    const std::vector<uint8_t>* disk = image_on_disk(run);
    ChangeSummary changes = summarize_changes(disk ? *disk : std::vector<uint8_t>{}, image_put_back(run.at, run.image->file));
    console_flush(con);
    console_error_printf(con, "%s\n", dry_run_line(name, changes).c_str());
    if (changes.bytes == 0) return status;
    std::string why;
    bool can = file_replaceable(run.file.path, why) &&
               (!run.settings.backup || file_replaceable(run.settings.backup_file, why));
    if (can) return status;
    console_error_printf(con, "dry run: %s could not be written: %s\n", name.c_str(), why.c_str());
    return 1;
}

}  // namespace

// The edited bytes go where the long options say: back into the image (as
// always, and only when they changed), to --output's file, or nowhere.
int write_result(Console& con, Run& run, int status, bool changed) {
    if (run.settings.dry_run) return dry_run_end(con, run, status);
    if (!run.output.empty()) {
        // --output: the edited image (changed or not) goes to the other file,
        // which keeps its owner and mode when it is there; the image is only
        // read, and its lock goes now, so that two runs writing each other's
        // image never wait for each other.
        image_file_close(run.file);
        auto keep_old = [&](const WriteTarget& target) {
            if (!run.settings.backup) return true;
            std::vector<uint8_t> old_bytes;
            bool read = write_target_read(target, old_bytes);
            return back_up(con, run, run.output, read ? &old_bytes : nullptr, &target.st, "was not written");
        };
        const std::vector<uint8_t> bytes = image_put_back(run.at, run.image->file);
        return commit_output(con, run.output, run.settings.force, bytes, keep_old) ? status : 1;
    }
    if (!changed) return status;
    // The file on disk is still the old image: the run holds its lock.
    if (run.settings.backup &&
        !back_up(con, run, run.line.input_file, image_on_disk(run), &run.file.st, "was not changed"))
        return 1;
    return commit_image(con, run) ? status : 1;
}
