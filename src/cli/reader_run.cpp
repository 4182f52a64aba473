// Verify and extract-all runs: the command line they take, the image read
// once, the reader, the exit status.
#include "cli/reader_run.h"

#include <algorithm>
#include <memory>
#include <new>

#include "cli/command_line.h"
#include "cli/option_group.h"
#include "cli/image_access.h"
#include "cli/image_at.h"
#include "cli/out_of_memory.h"
#include "image/image_state.h"
#include "lzh/codec.h"
#include "ops/readers/readers.h"
#include "ops/operation.h"
#include "platform/image_file.h"

namespace {

// The reader asked for, its result printed as text or JSON; the exit status.
int run_reader(RunContext& run) {
    const RunSettings& settings = run.settings;
    if (settings.verify) {
        VerifyReport report = verify_image(run);
        if (settings.json) verify_print_json(run, report);
        else verify_print_text(run, report);
        return report.ok() ? 0 : 1;
    }
    ExtractAllResult result = extract_all(run, *settings.extract_all);
    // A refused extract has said why on standard error and lists nothing.
    if (result.outcome != ExtractAllOutcome::refused) {
        if (settings.json) extract_print_json(run, result.manifest);
        else extract_print_text(run, result.manifest);
    }
    return result.outcome == ExtractAllOutcome::all_written ? 0 : 1;
}

}  // namespace

bool inspection_asked(const RunSettings& settings) { return settings.verify || settings.extract_all.has_value(); }

namespace {

// One image read and its reader run; the exit status.
int inspect_one(Console& con, const std::string& name, const RunSettings& settings) {
    auto image = std::make_unique<ImageState>();
    // Read under a shared lock, so that a run editing the image is never
    // seen half-way; the readers then work on this copy.
    ImageFile file;
    file.con = &con;
    ImageOpen opened = image_file_open(file, name, false, IMAGE_LOCK_WAIT_MS, image->file);
    image_file_close(file);
    if (opened != ImageOpen::opened) {
        console_error_printf(con, "%s\n", reader_open_line(file, opened, name).c_str());
        return 1;
    }
    RunSettings own = settings;
    if (settings.at) {
        ImageAt cut;
        std::string error;
        if (!image_cut(name, *settings.at, image->file, cut, error)) {
            console_error_printf(con, "%s\n", error.c_str());
            return 1;
        }
        own.image_at = cut.offset;
    }
    // The readers never write the image: its window is read where it lies.
    image->window_in_place = true;
    probe_image(*image);
    auto codec = std::make_unique<Codec>();
    SlotTable slots{};
    WorkPaths work;
    RunContext run{con, *image, *codec, name, slots, own, work};
    return run_reader(run);
}

// The first argument after the image names that is an option, a keyword or
// "/err"; args.size() when there is none.
size_t first_not_a_name(const std::vector<std::string>& args) {
    for (size_t k = 2; k < args.size(); ++k)
        if (!image_names_alone({args[0], args[1], args[k]})) return k;
    return args.size();
}

}  // namespace

int run_inspection(Console& con, const std::vector<std::string>& args, const RunSettings& settings) {
    const char* mode = settings.verify ? "--verify" : "--extract-all";
    // The image name alone: these runs read the image and mix with no option
    // group. --verify takes many names, each checked in turn.
    const bool many = settings.verify && args.size() > 2 && first_not_a_name(args) == args.size();
    if (args.size() != 2 && !many) {
        if (args.size() < 2) console_error_printf(con, "tarven: %s needs the image name\n", mode);
        else {
            size_t k = settings.verify ? first_not_a_name(args) : 2;
            console_error_printf(con, "tarven: %s takes the image name alone, not '%s'\n", mode, args[k].c_str());
        }
        return 2;
    }
    if (settings.json) console_people_to_stderr(con);
    if (!settings.json && !settings.quiet) print_banner(con);
    try {
        int worst = 0;
        for (size_t k = 1; k < args.size(); ++k) {
            // Each report's summary line names its image; so does the line of
            // one that is not of the family.
            worst = std::max(worst, inspect_one(con, args[k], settings));
            console_flush(con);
        }
        return worst;
    } catch (const std::bad_alloc&) {
        return out_of_memory_on_stderr(con);
    }
}
