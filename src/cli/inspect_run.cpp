// Verify and extract-all runs: the command line they take, the image read
// once, the reader, the exit status.
#include "cli/inspect_run.h"

#include <memory>
#include <new>

#include "cli/command_line.h"
#include "image/image_state.h"
#include "lzh/codec.h"
#include "ops/inspect/inspect.h"
#include "ops/operation.h"
#include "platform/files.h"

namespace {

// Far more than any image of the family; a file past it is no image, and an
// endless device is not read on for ever.
constexpr size_t READ_LIMIT = 64u << 20;

}  // namespace

bool inspection_asked(const RunSettings& settings) { return settings.verify || settings.extract_all.has_value(); }

int run_inspection(Console& con, const std::vector<std::string>& args, const RunSettings& settings) {
    const char* mode = settings.verify ? "--verify" : "--extract-all";
    // The image name alone: these runs read the image and mix with no option group.
    if (args.size() != 2) {
        if (args.size() < 2) console_error_printf(con, "tarven: %s needs the image name\n", mode);
        else console_error_printf(con, "tarven: %s takes the image name alone, not '%s'\n", mode, args[2].c_str());
        return 2;
    }
    const std::string& name = args[1];
    if (settings.json) console_people_to_stderr(con);
    if (!settings.json && !settings.quiet) print_banner(con);
    try {
        auto image = std::make_unique<ImageState>();
        bool longer = false;
        if (!file_read_at_most(name, READ_LIMIT, image->file, longer)) {
            console_error_printf(con, "%s file not found\n", name.c_str());
            return 1;
        }
        if (longer) {
            console_error_printf(con, "%s is not a BIOS image of this family: it holds more than %zu bytes\n", name.c_str(),
                                 READ_LIMIT);
            return 1;
        }
        probe_image(*image);
        auto codec = std::make_unique<Codec>();
        SlotTable slots{};
        WorkPaths work;
        RunContext run{con, *image, *codec, args, name, slots, settings, work};
        int status = 0;
        if (settings.verify) status = verify_image(run) ? 0 : 1;
        else status = extract_all(run, *settings.extract_all) == ExtractAllOutcome::all_written ? 0 : 1;
        console_flush(con);
        return status;
    } catch (const std::bad_alloc&) {
        console_flush(con);
        console_error(con, "Out of memory.\n");
        return 1;
    }
}
