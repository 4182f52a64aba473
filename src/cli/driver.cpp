// The driver loop: one operation per option group, in command-line order.
#include "cli/driver.h"

#include <cstdio>
#include <memory>
#include <new>

#include "cli/checksum.h"
#include "cli/command_line.h"
#include "cli/help.h"
#include "cli/image_access.h"
#include "cli/long_options.h"
#include "image/identifiers.h"
#include "image/image_state.h"
#include "image/option_table.h"
#include "lzh/codec.h"
#include "ops/add.h"
#include "ops/listing.h"
#include "ops/operation.h"
#include "ops/release_extract.h"
#include "platform/cleanup.h"
#include "platform/files.h"
#include "platform/image_file.h"
#include "platform/run_folder.h"

namespace {

// Everything the run keeps from its start to its end.
struct Run {
    RunSettings settings;
    WorkPaths work;
    CommandLine line;
    ImageFile file;  // the open, locked image; the commit goes to the file it resolves to
    // Default-initialised: the window and the codec's buffers are written before they are read.
    std::unique_ptr<ImageState> image{new ImageState};
    std::unique_ptr<Codec> codec{new Codec};
    SlotTable slots{};
    uint32_t error_mask = 0;
};

bool is_keyword(const std::string& text) {
    return equals_ignoring_case(text, "release") || equals_ignoring_case(text, "extract");
}

// Opens, locks and reads the image as the option groups need it; false
// (after the message) when the run can't go on, with its status.
bool open_image(Console& con, Run& run, const std::vector<std::string>& args, int& status) {
    const std::string& name = run.line.input_file;
    bool may_write = options_may_write(args, run.line.first_option);
    switch (image_file_open(run.file, name, may_write, IMAGE_LOCK_WAIT_MS, run.image->file)) {
    case ImageOpen::opened: return true;
    case ImageOpen::not_found:
    case ImageOpen::read_failed:
        console_printf(con, "%s file not found", name.c_str());
        status = 0;
        break;
    case ImageOpen::not_regular:
        console_printf(con, "%s is not a regular file\n", name.c_str());
        status = 1;
        break;
    case ImageOpen::locked:
        console_printf(con, "%s is being edited by another tarven run\n", name.c_str());
        status = 1;
        break;
    }
    console_flush(con);
    return false;
}

// Writes the changed image back; false (after the message) when it stays as it was.
bool commit_image(Console& con, Run& run) {
    CommitNotes notes;
    bool ok = image_file_commit(run.file, run.image->file, IMAGE_LOCK_WAIT_MS, notes);
    console_flush(con);
    for (const std::string& warning : notes.warnings) console_error_printf(con, "%s\n", warning.c_str());
    if (!ok) console_error_printf(con, "%s was not changed: %s\n", run.line.input_file.c_str(), notes.error.c_str());
    return ok;
}

OpResult run_option(Console& con, Run& run, const std::vector<std::string>& args, OptionContext& opt) {
    RunContext ctx{con, *run.image, *run.codec, args, run.line.input_file, run.slots, run.settings, run.work};
    bool keyword = opt.option_index + 1 < args.size() && is_keyword(args[opt.option_index + 1]);
    if (keyword) return release_or_extract(ctx, opt);
    if (opt.option_code == OPT_D) return list_components(ctx, opt);
    return add_component(ctx, opt);
}

// Whether the run changed the image: the file on disk is compared with it in
// steps, so no second copy of the whole image is kept from the start.
// A file that can no longer be read counts as changed (it is written).
bool image_changed(const Run& run) { return !file_holds(run.file.path, run.image->file); }

// The end of the run: write-back, summary or checksum fix, exit status.
int end_run(Console& con, Run& run, bool ended_on_list_alone) {
    ImageState& image = *run.image;
    // The window always goes back into the image: a run that ends on "/d"
    // alone after options that changed the window must not lose their work.
    window_store(image);
    bool changed = image_changed(run);
    int status = 0;
    if (run.line.err_mode && run.error_mask != 0) {
        console_write(con, "\n");
        for (int k = 0; k < 32; ++k)
            if (run.error_mask & (1u << k)) console_highlight_printf(con, "!!! Combine %s have some error.", short_name(k + 1));
        status = 1;
    } else if (image.geometry.checksum_offset && (changed || !ended_on_list_alone)) {
        // An image without the boot-block record has no known checksum place.
        uint32_t at = *image.geometry.checksum_offset;
        uint8_t before[2] = {image_byte(image, at), image_byte(image, at + 1)};
        checksum_fix(image.file, at);
        // The fix touches only these two bytes.
        if (before[0] != image_byte(image, at) || before[1] != image_byte(image, at + 1)) changed = image_changed(run);
    }
    if (changed && !commit_image(con, run)) status = 1;
    console_flush(con);
    return status;
}

int drive(Console& con, Run& run, const std::vector<std::string>& args) {
    ImageState& image = *run.image;
    probe_image(image);
    const ImageGeometry& g = image.geometry;

    size_t last = args.size() - 1;
    size_t option_index = run.line.first_option;
    for (;;) {
        OptionContext opt;
        opt.option_index = option_index;
        opt.option_code = lookup_option(args[option_index]);

        OpResult result;
        if (opt.option_code == OPT_PCI && g.old_format) {
            console_highlight(con, "WARNING: The BIOS is Old.Please updata.");
            result = {Outcome::run_ended, true};
        } else if (!derive_identifier(con, opt.option_code, args, opt.option_index, g, opt.target)) {
            result = {Outcome::run_ended, false};
        } else {
            opt.option_alone = opt.option_index == last || lookup_option(args[opt.option_index + 1]) != 0;
            result = run_option(con, run, args, opt);
        }
        if (result.error_bit && run.line.err_mode && opt.option_code >= 1 && opt.option_code <= 32)
            run.error_mask |= 1u << (opt.option_code - 1);
        bool list_alone = opt.option_code == OPT_D && opt.option_alone;
        if (result.outcome == Outcome::run_ended) return end_run(con, run, list_alone);

        option_index = opt.option_index + (opt.option_alone ? 1 : 2);
        if (opt.option_code == OPT_ISA && opt.isa_address != 0) ++option_index;
        if (option_index > last) return end_run(con, run, list_alone);

        // The window goes back into the image after every option, whichever
        // half it holds: a later walk that crosses into the second half loads
        // over the window, which must not drop this option's changes.
        window_store(image);
        if (image.half_state == 2) window_load(image, initial_half(g));
        image.half_state = initial_half(g);
    }
}

// Memory that can't be had ends the run like the codec's own "Out of memory.":
// status 1, the image not written.
int out_of_memory(Console& con) {
    console_printf(con, "Out of memory.\n");
    console_flush(con);
    return 1;
}

// The run once its image is open.
int run_open_image(Console& con, Run& run, const std::vector<std::string>& args) {
    if (run.image->file.size() < IMAGE_MIN_SIZE) {
        console_printf(con, "%s is not a BIOS image: it holds %zu bytes, fewer than the 131072 of a 128 KB image.\n",
                       run.line.input_file.c_str(), run.image->file.size());
        console_flush(con);
        return 1;
    }
    try {
        return drive(con, run, args);
    } catch (const CodecFatal& fatal) {
        // The image file is left as it was: nothing is written back.
        pack_exit_cleanup(run.codec->core, run.codec->encoder);
        console_printf(con, "%s\n", fatal.message.c_str());
        console_flush(con);
        return 1;
    } catch (const std::bad_alloc&) {
        pack_exit_cleanup(run.codec->core, run.codec->encoder);
        return out_of_memory(con);
    }
}

// The value of an environment entry, or null.
const char* env_value(char** envp, const std::string& key) {
    for (char** e = envp; e && *e; ++e)
        if (std::string(*e).compare(0, key.size() + 1, key + "=") == 0) return *e + key.size() + 1;
    return nullptr;
}

// Intermediates go to a folder of this run's own, so that runs in one folder
// never read each other's and a read-only or full current folder does not
// matter to them. Without one they stay in the current folder, as they
// always did.
void make_private_folder(Run& run, char** envp) { run.work.private_dir = run_folder_make(env_value(envp, "TMPDIR")); }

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
    print_banner(con);
    ParseOutcome parsed = parse_command_line(con, args, envp, run.line);
    if (parsed != ParseOutcome::accepted) {
        console_flush(con);
        return 0;
    }
    int status = 0;
    if (!open_image(con, run, args, status)) return status;
    make_private_folder(run, envp);
    status = run_open_image(con, run, args);
    run_folder_remove(run.work.private_dir);
    image_file_close(run.file);
    return status;
}

}  // namespace

int run_tool(Console& con, const std::vector<std::string>& args, char** envp) {
    try {
        LongOptions parsed;
        std::string error;
        if (!parse_long_options(args, parsed, error)) {
            console_error_printf(con, "%s\n", error.c_str());
            console_flush(con);
            return 2;
        }
        if (parsed.settings.help) return print_help(con, parsed.args);
        if (parsed.settings.version) return print_version(con);
        return run_with(con, parsed.args, envp, parsed.settings);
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
