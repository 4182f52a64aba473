// The build run: checks the command line, builds in memory, then commits.
#include "cli/build_run.h"

#include <algorithm>
#include <memory>
#include <new>

#include "cli/command_line.h"
#include "cli/commit_report.h"
#include "cli/environment.h"
#include "cli/image_access.h"
#include "cli/out_of_memory.h"
#include "cli/output_commit.h"
#include "cli/run_outputs.h"
#include "common/json_writer.h"
#include "image/checksum.h"
#include "image/image_state.h"
#include "lzh/codec.h"
#include "ops/build/build.h"
#include "ops/readers/readers.h"
#include "ops/work_files.h"
#include "platform/image_file.h"
#include "platform/files.h"
#include "platform/run_folder.h"
#include "platform/write_target.h"

namespace {

// FILE may not lie in DIR, the build's input: what counts is the folder the
// write lands in, the one a link of one's own at FILE leads to included.
bool output_in_folder(const std::string& output, const std::string& folder, bool force) {
    // Device and inode numbers are compared rather than the names, so "out", "./out" and a link to
    // that folder all count as the same place. When either folder can't be examined the answer is
    // false and the run goes on.
    WriteTarget target = write_target(output, force);
    struct stat lands {}, dir {};
    return target.folder.fd >= 0 && ::fstat(target.folder.fd, &lands) == 0 && ::stat(folder.c_str(), &dir) == 0 &&
           lands.st_dev == dir.st_dev && lands.st_ino == dir.st_ino;
}

// Builds the whole object as one string in the writer, so the caller prints it in one go; each
// begin call needs its matching end call, in nesting order.
std::string json_summary(const std::string& folder, const std::string& output, const BuildResult& r, bool dry_run) {
    JsonWriter w;
    json_begin_object(w);
    json_text_member(w, "folder", folder);
    json_text_member(w, "output", output);
    json_bool_member(w, "identical", r.identical);
    // The caller gets here only after a successful write or under --dry-run, so the dry-run flag
    // alone decides this; a failed write has already returned 1 and prints no summary.
    json_bool_member(w, "written", !dry_run);
    json_key(w, "files");
    json_begin_array(w);
    for (const BuildPlaced& p : r.placed) {
        json_begin_object(w);
        json_text_member(w, "file", p.file);
        json_text_member(w, "action", build_action_name(p.action));
        json_int_member(w, "file_offset", static_cast<int64_t>(p.file_offset));
        json_int_member(w, "stored_size", p.stored_size);
        json_end_object(w);
    }
    json_end_array(w);
    json_key(w, "removed");
    json_begin_array(w);
    for (const BuildRemoved& x : r.removed) {
        json_begin_object(w);
        json_int_member(w, "index", x.index);
        json_text_member(w, "item", x.item);
        json_text_member(w, "name", x.name);
        // The member is left out, not written empty, for an element that had no file in the
        // folder.
        if (!x.file.empty()) json_text_member(w, "file", x.file);
        json_end_object(w);
    }
    json_end_array(w);
    // Files listed in a folder of parts but missing from it: their parts left out.
    json_key(w, "dropped");
    json_begin_array(w);
    for (const std::string& file : r.dropped) json_bytes(w, file);
    json_end_array(w);
    // The written flag is tested first and wins over the missing one; "kept" means that neither
    // was set.
    json_text_member(w, "boot_block_slot", r.slot_written ? "written" : r.slot_missing ? "missing" : "kept");
    json_int_member(w, "free", static_cast<int64_t>(r.free));
    json_end_object(w);
    w.text.push_back('\n');
    return w.text;
}

// An identical build returns at once with no counts. Otherwise the placed items are sorted into
// three counts, so one kept, one header and one packed item read "2 kept, 1 packed, 0 added".
std::string summary_line(const std::string& folder, const std::string& output, const BuildResult& r) {
    if (r.identical) return folder + " built into " + output + ": identical to base.bin";
    unsigned kept = 0, packed = 0, added = 0;
    for (const BuildPlaced& p : r.placed) {
        // A header counts as kept. The last branch takes whatever is neither kept, header nor
        // packed, so a new BuildAction value would be counted as added unless it gets its own test
        // here.
        if (p.action == BuildAction::kept || p.action == BuildAction::header) ++kept;
        else if (p.action == BuildAction::packed) ++packed;
        else ++added;
    }
    return folder + " built into " + output + ": " + std::to_string(kept) + " kept, " + std::to_string(packed) +
           " packed, " + std::to_string(added) + " added, " + std::to_string(r.removed.size()) + " removed; " +
           std::to_string(r.free) + " bytes free";
}

// --into: the built image put back into FILE at the manifest's "at", in
// place under the image lock with the one commit, every other byte kept.
// FILE must hold an image of the family of that size there.
bool put_into(Console& con, const std::string& name, const BuildResult& r) {
    // Checked before FILE is opened, since without the offset there is no place in it to look at.
    if (!r.at) {
        console_error_printf(con, "tarven: --into needs a folder of an image extracted with --at (its manifest has no at)\n");
        return false;
    }
    ImageFile file;
    file.con = &con;
    std::vector<uint8_t> bytes;
    // Opens FILE for writing, with a bounded wait for the lock, and reads all of it into `bytes`.
    // From here on each return closes the file first, the one after a failed open included.
    ImageOpen opened = image_file_open(file, name, true, IMAGE_LOCK_WAIT_MS, bytes);
    if (opened != ImageOpen::opened) {
        console_error_printf(con, "%s\n", reader_open_line(file, opened, name).c_str());
        image_file_close(file);
        return false;
    }
    bool there = false;
    // Offset and size must both match: a larger built image would run over the bytes behind the
    // old one, and a smaller one would leave the old one's tail in place.
    for (const FoundImage& f : scan_images(bytes))
        if (f.offset == *r.at && f.size == r.image.size()) there = true;
    if (!there) {
        console_error_printf(con, "%s holds no image of this family of %zu bytes at 0x%llX: not put back (see --scan)\n",
                             name.c_str(), r.image.size(), static_cast<unsigned long long>(*r.at));
        image_file_close(file);
        return false;
    }
    // Overwrites within the buffer and never resizes it. With an offset of 0x20000 and a built
    // image of 0x20000 bytes, only 0x20000 to 0x3FFFF change.
    std::copy(r.image.begin(), r.image.end(), bytes.begin() + static_cast<std::ptrdiff_t>(*r.at));
    CommitNotes notes;
    // The file is still the one opened above, so the scan, the copy and the commit all concern the
    // same read of it. The notes bring back the warnings and the error text that report_commit
    // prints.
    bool ok = image_file_commit(file, bytes, IMAGE_LOCK_WAIT_MS, notes);
    ok = report_commit(con, ok, notes, name + " was not changed");
    image_file_close(file);
    return ok;
}

// Builds, sets the checksum, writes, then reports, in that order, so a summary never speaks of a
// write that failed. Returns 0 or 1; running out of memory is left to run_build.
int build_and_write(Console& con, const RunSettings& settings, const std::string& folder, const std::string& output,
                    char** envp) {
    RunFolder private_folder;
    private_folder.base = private_folder_base(settings, envp);
    // Made on the first add: a folder that only keeps its elements needs none.
    WorkPaths work;
    // `work` holds only a pointer, so the folder object has to outlive it and is declared first.
    work.private_folder = &private_folder;
    // Default-initialised, as the driver has them: the codec's buffers are written before they are read.
    std::unique_ptr<ImageState> unused{new ImageState};
    std::unique_ptr<Codec> codec{new Codec};
    SlotTable slots{};
    // The output name stands where an edit run passes the name of its image.
    RunContext run{con, *unused, *codec, output, slots, settings, work};
    BuildResult r;
    // The codec's fatal error is caught here because run_build catches only bad_alloc, and because
    // the private folder below must still be removed after it.
    try {
        r = build_folder(run, folder);
    } catch (const CodecFatal& fatal) {
        console_error_printf(con, "%s\n", fatal.message.c_str());
        r = BuildResult{};
    }
    // The result is held in memory by now, so the intermediates can go before the commit, whether
    // the build worked or not.
    run_folder_remove(private_folder);
    if (!r.built) return 1;
    // Has to come before both writes below, so that the file gets the final bytes. An image
    // identical to base.bin keeps the checksum bytes it came with.
    if (!r.identical) checksum_after_edit(r.image, r.geometry);
    // Either FILE is patched in place or the output is written whole, never both. A dry run skips
    // both but has done the full build, so what the build refuses fails there too.
    if (!settings.dry_run && settings.into && !put_into(con, *settings.into, r)) return 1;
    if (!settings.dry_run && !settings.into && !commit_output(con, output, settings.force, r.image)) return 1;
    if (settings.json) console_write_data(con, json_summary(folder, output, r, settings.dry_run));
    else {
        for (const std::string& file : r.dropped)
            console_printf(con, "%s: missing from the folder, left out of its component\n", console_name(con, ConsoleStream::out, file).c_str());
        // An element removed without a file of its own gets no line here, yet the summary's
        // removed count includes it.
        for (const BuildRemoved& x : r.removed)
            if (!x.file.empty())
                console_printf(con, x.emptied ? "%s: none of its files is left, released\n" : "%s: missing from the folder, released\n",
                               console_name(con, ConsoleStream::out, x.file).c_str());
        if (r.slot_missing)
            console_printf(con, "%s: missing from the folder; the boot-block slot stays as base.bin holds it\n", BOOT_BLOCK_UPDATE_FILE);
        if (r.slot_written)
            console_printf(con, "%s: written into the boot-block slot\n", BOOT_BLOCK_UPDATE_FILE);
        console_printf(con, "%s\n", console_name(con, ConsoleStream::out, summary_line(folder, output, r)).c_str());
    }
    // Standard output is flushed first so that this note, on standard error, comes after the
    // summary.
    if (settings.dry_run) {
        console_flush(con);
        console_error_printf(con, "dry run: %s was not written\n", output.c_str());
    }
    return 0;
}

}  // namespace

// `settings.build` must be set, since it is read without a test. The command-line rules are all
// checked first and return 2 before a folder is made or a build begins.
int run_build(Console& con, const std::vector<std::string>& args, const RunSettings& settings, char** envp) {
    const std::string& folder = *settings.build;
    if (args.size() > 1) {
        console_error_printf(con, "tarven: --build takes no image name, not '%s'\n", args[1].c_str());
        return 2;
    }
    if (!settings.output && !settings.into) {
        console_error_printf(con, "tarven: --build needs --output=FILE\n");
        return 2;
    }
    // When both are set, --into's FILE is the one used, so the checks below apply to it as well.
    const std::string& output = settings.into ? *settings.into : *settings.output;
    bool to_stdout = is_standard_output(output);
    // The image and the JSON object would otherwise be mixed in one stream.
    if (to_stdout && settings.json) {
        console_error_printf(con, "tarven: --build with --output=%s writes the image on standard output; --json can't go there too\n",
                             output.c_str());
        return 2;
    }
    // Standard output lies in no folder, so the test is skipped for it.
    if (!to_stdout && output_in_folder(output, folder, settings.force)) {
        console_error_printf(con, "tarven: --output=%s lies in %s; a build never writes into its own folder\n",
                             output.c_str(), folder.c_str());
        return 2;
    }
    // Must come before the banner: with the image on standard output, the banner would otherwise
    // end up among its bytes.
    if (settings.json || to_stdout) console_people_to_stderr(con);
    if (!settings.json && !settings.quiet) print_banner(con);
    try {
        int status = build_and_write(con, settings, folder, output, envp);
        console_flush(con);
        return status;
    } catch (const std::bad_alloc&) {
        return out_of_memory_on_stderr(con);
    }
}
