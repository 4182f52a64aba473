// What an editing run keeps from its start to its end, for the driver and
// the write-back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/json_summary.h"
#include "cli/option_group.h"
#include "cli/prompt_answers.h"
#include "image/image_state.h"
#include "lzh/codec.h"
#include "ops/operation.h"
#include "ops/run_settings.h"
#include "platform/file_undo.h"
#include "platform/files.h"
#include "cli/image_at.h"
#include "platform/image_file.h"
#include "platform/run_folder.h"
#include "platform/work_paths.h"

// The image file's bytes as they are on disk, read at most once at the end
// of the run: the run holds the image's lock, so they do not change.
struct ImageOnDisk {
    bool tried = false;
    bool read = false;
    std::vector<uint8_t> bytes;
};

struct Run {
    RunSettings settings;
    RunFolder folder;  // the private folder that work.private_folder names
    WorkPaths work;
    CommandLine line;
    ImageFile file;  // the open, locked image; the commit goes to the file it resolves to
    // Default-initialised: the window and the codec's buffers are written before they are read.
    std::unique_ptr<ImageState> image{new ImageState};
    std::unique_ptr<Codec> codec{new Codec};
    SlotTable slots{};
    uint32_t error_mask = 0;
    AnswerClaims answers;        // which --slot / --to answers a group has taken
    bool strict_failed = false;  // --strict: some option failed
    std::vector<std::string> strict_failures;  // --strict: a line for each failed option
    FileUndo undo;  // --strict: the files written, put back when the run fails
    std::string output;          // --output naming another file than the image; "" writes in place
    std::vector<OptionGroup> groups;  // the command line's option groups, read once
    bool groups_only_read = false;  // every option group only reads: "/d" alone or an extract
    std::vector<OptionRecord> records;  // --json: each group's outcome, for the change summary
    ImageOnDisk on_disk;
    ImageAt at;  // --at: the image's window in its file and the file's bytes around it
};

// The image's bytes on disk, read on the first call; null when they can't be read.
inline const std::vector<uint8_t>* image_on_disk(Run& run) {
    if (!run.on_disk.tried) {
        run.on_disk.tried = true;
        run.on_disk.read = file_read_all(run.file.path, run.on_disk.bytes);
    }
    return run.on_disk.read ? &run.on_disk.bytes : nullptr;
}
