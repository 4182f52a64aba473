// What every operation gets from the driver and what it hands back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/identifiers.h"
#include "image/image_state.h"
#include "lzh/codec.h"
#include "ops/run_settings.h"
#include "ops/work_files.h"
#include "platform/console.h"
#include "platform/file_undo.h"
#include "platform/work_paths.h"

enum class Outcome : uint8_t {
    done,           // go on with the next option group
    option_failed,  // message printed; go on with the next option group
    run_ended,      // message printed (if any); go to the end of the run
};

struct OpResult {
    Outcome outcome = Outcome::done;
    bool error_bit = false;  // a failure that sets the option's ErrorMask bit under "/err"
};

// Slot-occupancy marks of the combine step, indexed by id - 0x4080; cleared
// once per run, kept between options.
using SlotTable = std::array<bool, 50>;

// The state of the run that operations work on. At the start of every option
// the window holds the probed half and equals the image's copy of it: the
// driver stores the window after each option, so an operation may load
// either half without losing anything.
struct RunContext {
    Console& con;
    ImageState& image;
    Codec& codec;
    const std::string& image_name;  // the BiosImage name as typed
    SlotTable& slots;
    const RunSettings& settings = default_run_settings();  // what the long options asked for
    const WorkPaths& work = default_work_paths();          // where work files go
    FileUndo* undo = nullptr;  // --strict: the files written, put back should the run fail
};

// Per-option state, set to its start values before every option. The words
// after the option are the driver's to read from the command line; the
// operations get them here.
struct OptionContext {
    int option_code = 0;
    size_t option_index = 0;  // argument position of the option ("/other": of its address)
    bool option_alone = false;  // no operand follows: the last argument, or an option next
    std::optional<std::string> operand;       // the add-in file; none when alone or a keyword follows
    std::optional<std::string> keyword;       // "release" or "extract" as typed
    std::optional<std::string> isa_argument;  // "/isa": the argument after its file, whatever it is
    OptionTarget target;                      // ComponentId and load_address
    uint16_t isa_address = 0;  // "/isa" address read on the add path
    // The --slot and --to answers the driver handed to this release or extract group.
    std::optional<char> slot_answer;
    std::optional<std::string> to_answer;
    // Said when a converted logo took the default tag on another maker's
    // image (standard error has it); a build repeats it from its quiet add.
    std::string logo_tag_notice;
};

// The run's own copy of a work file that it deletes again (or, for WORK_FILE,
// reads back after the pack): in the private folder, out of other runs' reach.
inline std::string run_file(const RunContext& run, const char* name) { return private_path(run.work, name); }

// Where a work file that is left to the user goes: the work folder, unless
// that name there is a file of the run (the image, an add-in, --output...),
// which the work file must not replace; it then stays in the private folder,
// which goes at the end, and standard error says so.
std::string left_work_path(const RunContext& run, const std::string& name);
// Whether the run may make its work file at `path`: not when, for want of a
// private folder, the name is a file of the run, which the work file would
// replace (false after the message).
bool work_name_free(const RunContext& run, const std::string& path);
