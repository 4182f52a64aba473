// The driver loop: one operation per option group, in command-line order.
#include "cli/driver.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "cli/backup_control.h"
#include "cli/build_run.h"
#include "cli/change_summary.h"
#include "cli/checksum.h"
#include "cli/command_line.h"
#include "cli/environment.h"
#include "cli/help.h"
#include "cli/image_access.h"
#include "cli/json_summary.h"
#include "cli/scan_run.h"
#include "cli/long_options.h"
#include "cli/option_group.h"
#include "cli/out_of_memory.h"
#include "cli/output_checks.h"
#include "cli/prompt_answers.h"
#include "cli/reader_run.h"
#include "cli/run_outputs.h"
#include "cli/run_state.h"
#include "cli/strict_run.h"
#include "cli/usage_check.h"
#include "cli/write_back.h"
#include "image/checksum.h"
#include "image/identifiers.h"
#include "image/image_state.h"
#include "image/option_table.h"
#include "lzh/codec.h"
#include "ops/add/add.h"
#include "ops/list/listing.h"
#include "ops/microcode/boot_block_slot.h"
#include "ops/microcode/update_add.h"
#include "ops/microcode/update_list.h"
#include "ops/microcode/whole_component.h"
#include "ops/operation.h"
#include "ops/readers/readers.h"
#include "ops/take/release_extract.h"
#include "platform/cleanup.h"
#include "platform/file_undo.h"
#include "platform/files.h"
#include "platform/image_file.h"
#include "platform/litter.h"
#include "platform/run_folder.h"

namespace {

// Whether the image itself may be written at the end: not when the edit goes
// to --output's file or nowhere (--dry-run).
bool writes_in_place(const Run& run) { return run.output.empty() && !run.settings.dry_run; }

// Opens, locks and reads the image as the option groups need it; false
// (after the message) when the run can't go on, with its status and, for an
// image that is not there (status 0), the line a --strict run ends with.
bool open_image(Console& con, Run& run, const std::vector<std::string>& args, int& status, std::string& stop_line) {
    const std::string& name = run.line.input_file;
    run.groups = option_groups(args, run.line.first_option);
    run.groups_only_read = !run.settings.fix_checksum && !options_may_write(run.groups);
    bool may_write = writes_in_place(run) && !run.groups_only_read;
    run.file.con = &con;
    switch (image_file_open(run.file, name, may_write, IMAGE_LOCK_WAIT_MS, run.image->file)) {
    case ImageOpen::opened: {
        if (!run.settings.at) return true;
        std::string error;
        if (image_cut(name, *run.settings.at, run.image->file, run.at, error)) {
            run.settings.image_at = run.at.offset;
            return true;
        }
        console_flush(con);
        console_error_printf(con, "%s\n", error.c_str());
        status = 1;
        stop_line = error;
        break;
    }
    case ImageOpen::not_found:
    case ImageOpen::read_failed:
        console_printf(con, "%s file not found", console_name(con, ConsoleStream::out, name).c_str());
        stop_line = name + " file not found";
        status = 0;
        break;
    case ImageOpen::too_large:
        // Ends as a missing file does: no BIOS image of this family is there.
        stop_line = too_large_line(run.file);
        console_printf(con, "%s\n", console_name(con, ConsoleStream::out, stop_line).c_str());
        status = 0;
        break;
    case ImageOpen::not_regular:
        console_printf(con, "%s is not a regular file\n", console_name(con, ConsoleStream::out, name).c_str());
        status = 1;
        break;
    case ImageOpen::locked:
        console_printf(con, "%s is being edited by another tarven run\n",
                       console_name(con, ConsoleStream::out, name).c_str());
        status = 1;
        break;
    }
    console_flush(con);
    return false;
}

OpResult run_option(Console& con, Run& run, OptionContext& opt) {
    RunContext ctx{con, *run.image, *run.codec, run.line.input_file, run.slots, run.settings, run.work,
                   run.settings.strict ? &run.undo : nullptr};
    if (opt.keyword && opt.option_code == OPT_CPUCODE && is_microcode_keyword(*opt.keyword)) {
        if (equals_ignoring_case(*opt.keyword, "add")) return microcode_add(ctx, opt);
        if (equals_ignoring_case(*opt.keyword, "remove")) return microcode_remove(ctx, opt);
        return microcode_list(ctx, opt);
    }
    if (opt.keyword) {
        claim_answers(run.settings, run.answers, opt.option_index + 1, opt);
        return release_or_extract(ctx, opt);
    }
    if (opt.option_code == OPT_D) return run.settings.json ? list_components_json(ctx, opt) : list_components(ctx, opt);
    if (opt.option_code == OPT_CPUCODE) {
        OpResult whole = microcode_replace_whole(ctx, opt);
        // The whole micro code component: the slot only as --boot-block asks.
        if (whole.outcome == Outcome::done) boot_block_after_component(ctx);
        return whole;
    }
    return add_component(ctx, opt);
}

// Whether the run changed the image: the file on disk is compared with it in
// steps, so no second copy of the whole image is kept from the start.
// A file that can't be read counts as changed: the write-back then says why.
bool image_changed(Run& run) {
    const std::vector<uint8_t>* disk = image_on_disk(run);
    if (!disk) return true;
    // --at: the file on disk against the image put back into its other bytes.
    return run.at.cut ? *disk != image_put_back(run.at, run.image->file) : *disk != run.image->file;
}

// --strict: a failed option makes the status 1 and the run write nothing;
// the line that says so names the option group (from `first` to `end`) and
// the failure messages collected in `record` while it ran.
void strict_note(Run& run, const std::vector<std::string>& args, const OptionContext& opt, const OpResult& result,
                 size_t first, size_t end, const std::string& record) {
    if (!run.settings.strict || result.outcome == Outcome::done) return;
    run.strict_failed = true;
    if (opt.option_code == 0)
        run.strict_failures.push_back("tarven: '" + args[first] + "' is no option; the run ended there; nothing written");
    else
        run.strict_failures.push_back(strict_failure_line(option_group_text(args, first, end), record));
}

// --strict after a failed option: no image, --output or backup is written
// (the files the options wrote go back when the run ends); a dry run says so.
int strict_end(Console& con, Run& run) {
    console_flush(con);
    for (const std::string& line : run.strict_failures) console_error_printf(con, "%s\n", line.c_str());
    if (run.settings.dry_run) console_error_printf(con, "%s\n", dry_run_line(run.line.input_file, {}).c_str());
    return 1;
}

// Whether the run's end sets the checksum bytes: in the halves' layout after
// every run but one that ends on "/d" alone, as it always has; in the later
// layout, whose three bytes the boot code checks, only after an edit (or
// with --fix-checksum), so a run that read the image leaves it as it was.
bool checksum_due(const ImageGeometry& g, bool changed, bool ended_on_list_alone, const RunSettings& s) {
    if (is_later(g)) return changed || s.fix_checksum;
    return changed || !ended_on_list_alone || s.fix_checksum;
}

// The end of the run: write-back, summary or checksum fix, exit status.
int end_run(Console& con, Run& run, bool ended_on_list_alone) {
    ImageState& image = *run.image;
    // The window always goes back into the image: a run that ends on "/d"
    // alone after options that changed the window must not lose their work.
    window_restart(image);
    // Option groups that only read leave the bytes as they were read, so the
    // comparison with the file, a second read of it, is skipped.
    bool changed = !run.groups_only_read && image_changed(run);
    int status = 0;
    if (run.line.err_mode && run.error_mask != 0) {
        console_write(con, "\n");
        for (int k = 0; k < 32; ++k)
            if (run.error_mask & (1u << k)) console_highlight_printf(con, "!!! Combine %s have some error.", short_name(k + 1));
        status = 1;
    } else if (image.geometry.checksum_offset && checksum_due(image.geometry, changed, ended_on_list_alone, run.settings)) {
        // An image without the boot-block record has no known checksum place.
        const ImageGeometry& g = image.geometry;
        uint32_t at = *g.checksum_offset;
        uint8_t before[2] = {image_byte(image, at), image_byte(image, at + 1)};
        const std::optional<GByteState> g_before = g_byte_state(image);
        if (run.settings.fix_checksum) {
            checksum_set_all(image.file, g);
            if (g_before) checksum_g_note(con, run.line.input_file, image.file, *g_before);
            checksum_set_note(con, run.line.input_file, image.file, at, before);
        } else {
            checksum_after_edit(image.file, g);
        }
        // The fix touches only these bytes.
        bool g_moved = g_before && g_before->stored != image_byte(image, g_before->offset);
        if (g_moved || before[0] != image_byte(image, at) || before[1] != image_byte(image, at + 1))
            changed = image_changed(run);
    }
    if (run.settings.fix_checksum && !image.geometry.checksum_offset) {
        console_flush(con);
        console_error_printf(con, "tarven: %s has no boot-block record, so no checksum bytes to set\n",
                             run.line.input_file.c_str());
        status = 1;
    }
    // --json after an edit: the summary compares with the file as it still is.
    std::vector<uint8_t> original;
    const bool summary = run.settings.json && records_edit(run.records);
    if (summary)
        if (const std::vector<uint8_t>* disk = image_on_disk(run)) original = *disk;
    if (run.strict_failed) {
        status = strict_end(con, run);
    } else {
        status = write_result(con, run, status, changed);
        // Right after the commit, so that a signal never undoes a run that succeeded.
        if (status == 0) file_undo_forget(run.undo);
    }
    // A --strict run that failed wrote nothing, whatever the options changed.
    if (summary)
        console_write_data(con, json_change_summary(run.line.input_file,
                                                    summarize_changes(original, run.strict_failed ? original
                                                                                                  : image_put_back(run.at, image.file)),
                                                    run.records));
    console_flush(con);
    return status;
}

// --json: the group from argument `start` to `end` (where the next one
// begins, as --strict names it), for the change summary. Its operand is what
// follows the option.
void record_group(Run& run, const std::vector<std::string>& args, size_t start, size_t end, const OptionContext& opt,
                  const OpResult& result, const std::string& messages) {
    OptionRecord record{args[start], std::nullopt, result.outcome, messages};
    if (opt.option_code == 0) end = start + 1;
    for (size_t k = start + 1; k < end && k < args.size(); ++k)
        record.operand = record.operand ? *record.operand + " " + args[k] : args[k];
    run.records.push_back(record);
}

// The image is probed before the run begins (refused_before_groups).
int drive(Console& con, Run& run, const std::vector<std::string>& args) {
    ImageState& image = *run.image;
    const ImageGeometry& g = image.geometry;
    if (run.line.first_option >= args.size()) return end_run(con, run, false);  // --fix-checksum IMAGE

    for (size_t n = 0; n < run.groups.size(); ++n) {
        const OptionGroup& group = run.groups[n];
        OptionContext opt;
        opt.option_index = group.first;
        opt.option_code = group.code;
        opt.option_alone = group.alone;
        // A group that fails at its option ends where its words would; one
        // that fails at "/other"'s address ends behind the address.
        size_t end = group.end;
        const std::string* after = group.first + 1 < args.size() ? &args[group.first + 1] : nullptr;

        OpResult result;
        std::string failures;  // the option's failure messages, for --strict
        con.message_record = run.settings.strict || run.settings.json ? &failures : nullptr;
        if (opt.option_code == OPT_PCI && g.old_format) {
            console_highlight(con, "WARNING: The BIOS is Old.Please updata.");
            result = {Outcome::run_ended, true};
        } else if (!derive_identifier(con, opt.option_code, after, g, opt.target)) {
            result = {Outcome::run_ended, false};
            if (opt.option_code == OPT_OTHER) end = group.first + (after && lookup_option(*after) == 0 ? 2 : 1);
        } else {
            group_words(group, opt);
            result = run_option(con, run, opt);
        }
        con.message_record = nullptr;
        strict_note(run, args, opt, result, group.first, end, failures);
        if (run.settings.json) record_group(run, args, group.first, end, opt, result, failures);
        if (result.error_bit && run.line.err_mode && opt.option_code >= 1 && opt.option_code <= 32)
            run.error_mask |= 1u << (opt.option_code - 1);
        bool list_alone = opt.option_code == OPT_D && opt.option_alone;
        if (result.outcome == Outcome::run_ended || n + 1 == run.groups.size()) return end_run(con, run, list_alone);
        // A row an option left open (a release's "[OEM0] ROM is release" has
        // no line end) ends before the next option writes: they never run together.
        if (con.cursor > 0 || con.used > 0) console_write(con, "\n");

        // The window goes back into the image after every option, whichever
        // half it holds: a later walk that crosses into the second half loads
        // over the window, which must not drop this option's changes.
        window_restart(image);
    }
    return end_run(con, run, false);  // not reached: the last group ends the run
}


// A run that stops before any option: status 0 as always, but under
// --strict 1, with the reason on standard error too.
int stopped_early(Console& con, const RunSettings& settings, const std::string& reason) {
    console_flush(con);
    // Under --json no document comes: a failure, as under --strict.
    if (!settings.strict && !settings.json) return 0;
    // There the console's own message is on standard error already.
    if (!settings.json) console_error_printf(con, "%s\n", reason.c_str());
    return 1;
}

// The image probed, and the runs that must not go on with it refused before
// their first option group, so that nothing at all is written (no image,
// --output file, backup or work file); true (after the message) when the
// run ends here, with status 1. An edit (a group that may write, or
// --fix-checksum) needs a file that holds an image of this family, and in
// place one whose mode lets someone write it: root, whom the kernel would
// let write anyway, keeps to the mode too. Under --json a file that holds no
// image of the family gets --verify --json's document for it.
bool refused_before_groups(Console& con, Run& run) {
    ImageState& image = *run.image;
    const RunSettings& s = run.settings;
    const std::string& name = run.line.input_file;
    const bool edit = !run.groups_only_read;
    // A shorter file only gives the probe fewer bytes to look at. A run that
    // only reads never copies the window out of the image.
    image.window_in_place = run.groups_only_read;
    probe_image(image);
    const std::string not_family = edit || s.json ? image_family_problem(image) : "";
    // Under --json a short file is one more file of another kind.
    if (image.file.size() < IMAGE_MIN_SIZE && !s.json) {
        console_printf(con, "%s is not a BIOS image: it holds %zu bytes, fewer than the 131072 of a 128 KB image.\n",
                       console_name(con, ConsoleStream::out, name).c_str(), image.file.size());
    } else if (!not_family.empty()) {
        console_flush(con);
        if (edit)
            console_error_printf(con, "%s is %zu bytes and holds no image of this family at its start (see --scan)\n",
                                 name.c_str(), image.file.size());
        else
            console_error_printf(con, "%s\n", not_family_line(name, not_family).c_str());
    } else if (edit && is_later(image.geometry) && image.geometry.later.record == RecordStyle::flagged) {
        // Its checksum rule is not known: an edit would leave a board that
        // does not boot.
        console_flush(con);
        console_error_printf(con, "%s: edits of this boot-block record style are not supported; nothing written\n",
                             name.c_str());
    } else if (edit && run.output.empty() && (run.file.st.st_mode & 0222) == 0) {
        console_flush(con);
        console_error_printf(con, "%s is read-only (mode %04o); nothing written (chmod u+w %s to edit it)\n", name.c_str(),
                             static_cast<unsigned>(run.file.st.st_mode & 07777), name.c_str());
    } else {
        return false;
    }
    if (s.json && !not_family.empty()) {
        RunContext ctx{con, image, *run.codec, name, run.slots, run.settings, run.work};
        not_family_print_json(ctx, not_family);
    }
    console_flush(con);
    return true;
}

// The run once its image is open and probed.
int run_open_image(Console& con, Run& run, const std::vector<std::string>& args) {
    try {
        return drive(con, run, args);
    } catch (const CodecFatal& fatal) {
        // The image file is left as it was: nothing is written back. The
        // files made for the codec's bytes went on the way here.
        console_printf(con, "%s\n", console_name(con, ConsoleStream::out, fatal.message).c_str());
        console_flush(con);
        return 1;
    } catch (const std::bad_alloc&) {
        return out_of_memory(con);
    }
}

// Intermediates go to a folder of this run's own, so that runs in one folder
// never read each other's and a read-only or full current folder does not
// matter to them. It is made on first use: a run that needs no work file
// (a listing) makes none. Without one they stay in the current folder, as
// they always did.
void use_private_folder(Run& run, char** envp) {
    run.folder.base = private_folder_base(run.settings, envp);
    run.work.private_folder = &run.folder;
}

// Runs that must leave no work file in the current folder (--strict: a run
// writes what it was asked to, or nothing).
bool leaves_nothing(const RunSettings& s) {
    return s.output || s.dry_run || s.json || s.verify || s.extract_all || s.strict;
}

// --work-dir: the work files left to the user (bios.rom, the load images) go
// to DIR, and the run's own folder for intermediates is made inside it. A run
// that must leave nothing behind keeps them in its own folder, which goes at
// the end. These runs make their folder now: false (after the message) when
// it can't be made.
bool set_work_paths(Console& con, Run& run, char** envp) {
    const RunSettings& s = run.settings;
    use_private_folder(run, envp);
    // A dry run says what the same run without it would of the names where
    // that run leaves its work files.
    RunSettings real = s;
    real.dry_run = false;
    if (s.dry_run && !leaves_nothing(real)) run.work.real_run_dir = s.work_dir ? run.folder.base : "";
    if (!s.work_dir) {
        if (!leaves_nothing(s)) return true;
        run.work.visible_dir = run_folder_path(run.folder);
        if (!run.work.visible_dir.empty()) return true;
        console_error_printf(con, "tarven: can't make a private work folder\n");
        return false;
    }
    const std::string& made = run_folder_path(run.folder);
    // A dry run leaves nothing, not even in DIR.
    run.work.visible_dir = s.dry_run ? made : run.folder.base;
    if (!made.empty()) return true;
    console_error_printf(con, "tarven: can't make a work folder in %s\n", s.work_dir->c_str());
    return false;
}

// The files that no work file may replace: the image, every argument that
// may name an add-in, --output, the backups and the --to targets. Taken
// before anything is written, so names of files not made yet compare by path.
void note_run_files(Run& run, const std::vector<std::string>& args) {
    auto add = [&](const std::string& name, const char* role) { run_file_add(run.work, name, role); };
    const RunSettings& s = run.settings;
    add(run.line.input_file, IMAGE_ROLE);
    if (s.output) add(*s.output, "the --output file");
    if (s.backup) add(s.backup_file, "the backup");
    for (const PromptAnswer& a : s.answers)
        if (a.kind == PromptAnswer::Kind::to) add(a.value, EXTRACT_TARGET_ROLE);
    for (size_t k = run.line.first_option; k < args.size(); ++k)
        if (lookup_option(args[k]) == 0 && !is_keyword(args[k])) add(args[k], ADD_IN_ROLE);
}

// What killed runs of this user left in the folders this run uses goes
// first: their temporary files and run folders; the old files a --strict run
// kept are only named, on standard error, for the user to put back or remove.
// The folders read go to `swept`, when given, so that a write into one of
// them does not read it again.
void clear_litter(Console& con, const std::vector<std::string>& names, const RunSettings& s, char** envp,
                  SweptFolders* swept = nullptr) {
    std::vector<std::string> folders = {""};
    for (const std::string& name : names)
        if (!name.empty() && std::find(folders.begin(), folders.end(), file_folder(name)) == folders.end())
            folders.push_back(file_folder(name));
    if (s.output && *s.output != STANDARD_OUTPUT_NAME) folders.push_back(file_folder(*s.output));
    RunSettings plain = s;
    plain.work_dir.reset();
    // Run folders are made in TMPDIR, or in --work-dir's folder.
    std::vector<std::string> bases = {private_folder_base(plain, envp)};
    if (s.work_dir) bases.push_back(private_folder_base(s, envp));
    std::vector<std::string> lines = litter_clear(folders, bases, swept);
    if (lines.empty()) return;
    console_flush(con);
    console_lines(con, lines);
}

// Whether the environment allows colour: NO_COLOR set to anything but the
// empty string, or TERM=dumb, forbids it.
bool colour_wanted(char** envp) {
    const char* no_color = env_value(envp, "NO_COLOR");
    const char* term = env_value(envp, "TERM");
    if (no_color && *no_color) return false;
    return !(term && std::string(term) == "dumb");
}

int run_with(Console& con, const std::vector<std::string>& args, char** envp, const RunSettings& settings) {
    Run run;
    run.settings = settings;
    const RunSettings& s = run.settings;
    // Machine output has no banner: standard output carries the JSON alone.
    if (!settings.quiet && !settings.json) print_banner(con);
    ParseOutcome parsed = checksum_fix_alone(settings, args, run.line) ? ParseOutcome::accepted
                                                                       : parse_command_line(con, args, envp, run.line);
    if (parsed == ParseOutcome::refused)
        return stopped_early(con, settings, "tarven: the command line was refused (see the usage text)");
    if (parsed == ParseOutcome::no_last) return stopped_early(con, settings, "Not settype so unknow BIOS file name...");
    clear_litter(con, {run.line.input_file}, settings, envp, &run.work.swept);
    // --output naming the image itself means in place.
    if (settings.output && !file_same(*settings.output, run.line.input_file)) run.output = *settings.output;
    if (settings.backup)
        run.settings.backup_file = backup_name(settings, run.output.empty() ? run.line.input_file : run.output);
    std::string refusal = output_collision(s, args, run.line.input_file);
    if (refusal.empty()) refusal = backup_refusal(s, args, run.line.input_file);
    if (!refusal.empty()) {
        console_error_printf(con, "%s\n", refusal.c_str());
        console_flush(con);
        return 2;
    }
    int status = 0;
    std::string stop_line;
    if (!open_image(con, run, args, status, stop_line)) return status != 0 ? status : stopped_early(con, settings, stop_line);
    if (refused_before_groups(con, run)) {
        image_file_close(run.file);
        return 1;
    }
    note_run_files(run, args);
    if (!set_work_paths(con, run, envp)) {
        image_file_close(run.file);
        return 1;
    }
    status = run_open_image(con, run, args);
    // --strict is all or nothing: a run that failed leaves every file it wrote
    // as it was (one that succeeded has forgotten them already).
    file_undo_restore(run.undo);
    run_folder_remove(run.folder);
    image_file_close(run.file);
    return status;
}

// --work-dir must name a folder, and --output a place a file can be put:
// found out before anything is read or written.
std::string place_refusal(const RunSettings& s) {
    if (s.work_dir && !file_is_folder(*s.work_dir)) return "tarven: --work-dir=" + *s.work_dir + " is not a folder";
    if (s.output) {
        if (file_is_folder(*s.output)) return "tarven: --output=" + *s.output + " is a folder";
        if (file_canonical(*s.output).empty()) return "tarven: --output=" + *s.output + ": its folder does not exist";
        return output_refusal(s);
    }
    return "";
}

// With a long option the option groups are checked before anything runs,
// unless the run has none to read: --verify, --extract-all, --fix-checksum IMAGE.
bool groups_checked(const LongOptions& parsed, bool inspection) {
    return parsed.settings.present && !inspection && !(parsed.settings.fix_checksum && image_name_alone(parsed.args));
}

}  // namespace

namespace {

// One run of the command line as parsed, with "/d" put after an image name
// alone under --json.
int run_parsed(Console& con, LongOptions& parsed, char** envp) {
    const bool inspection = inspection_asked(parsed.settings);
    if (parsed.settings.json && !inspection && image_name_alone(parsed.args))
        parsed.args.push_back("/d");  // "tarven --json IMAGE" is its JSON listing
    std::string refusal = stray_answer(parsed.settings, parsed.args);
    if (refusal.empty()) refusal = place_refusal(parsed.settings);
    if (refusal.empty() && !parsed.settings.build && groups_checked(parsed, inspection))
        refusal = usage_refusal(parsed.args, envp);
    if (!refusal.empty()) {
        console_error_printf(con, "%s\n", refusal.c_str());
        console_flush(con);
        return 2;
    }
    if (parsed.settings.build || inspection) {
        // The folders of the images named: --verify reads many, the others one.
        std::vector<std::string> names;
        const size_t end = parsed.settings.verify ? parsed.args.size() : std::min<size_t>(parsed.args.size(), 2);
        for (size_t k = 1; !parsed.settings.build && k < end; ++k) names.push_back(parsed.args[k]);
        clear_litter(con, names, parsed.settings, envp);
    }
    if (parsed.settings.build) return run_build(con, parsed.args, parsed.settings, envp);
    if (inspection) return run_inspection(con, parsed.args, parsed.settings);
    // With --json, --to=- or --output=- the text for people goes to standard error.
    if (parsed.settings.json || writes_standard_output(parsed.settings)) console_people_to_stderr(con);
    return run_with(con, parsed.args, envp, parsed.settings);
}

}  // namespace

int run_tool(Console& con, const std::vector<std::string>& args, char** envp) {
    try {
        LongOptions parsed;
        std::string error;
        if (!parse_long_options(args, parsed, error, envp)) {
            console_error_printf(con, "%s\n", error.c_str());
            console_flush(con);
            return 2;
        }
        if (parsed.settings.help) return print_help(con, parsed.args);
        if (parsed.settings.version) return print_version(con);
        if (parsed.settings.scan) return run_scan(con, parsed.args, parsed.settings);
        if (parsed.settings.into && !parsed.settings.build) {
            console_error_printf(con, "tarven: --into puts a --build's image back into FILE; give --build=DIR\n");
            console_flush(con);
            return 2;
        }
        // "tarven --json A B ...": the JSON listing of each image, one line
        // each, and the worst status.
        if (parsed.settings.json && !inspection_asked(parsed.settings) && parsed.args.size() > 2 &&
            image_names_alone(parsed.args)) {
            int worst = 0;
            for (size_t k = 1; k < parsed.args.size(); ++k) {
                LongOptions one = parsed;
                one.args = {parsed.args[0], parsed.args[k]};
                worst = std::max(worst, run_parsed(con, one, envp));
            }
            return worst;
        }
        return run_parsed(con, parsed, envp);
    } catch (const std::bad_alloc&) {
        return out_of_memory(con);
    }
}

int run_tool(int argc, char** argv, char** envp) {
    cleanup_install_signal_handlers();
    Console con = console_for_process(colour_wanted(envp));
    std::vector<std::string> args(argv, argv + argc);
    int status = run_tool(con, args, envp);
    // Output that did not reach its file is a failed run, whatever else went well.
    if (!console_close(con)) status = 1;
    return status;
}
