// --build=DIR: a folder written by --extract-all (and edited) made into an
// image again. Untouched entries keep their stored bytes; changed and new
// files go through the add path, removed elements through the release's
// splice, so that a one-file edit gives the bytes of the equivalent release
// and add runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/operation.h"

enum class BuildAction : uint8_t { kept, header, packed, added };

struct BuildPlaced {
    std::string file;
    BuildAction action = BuildAction::kept;
    uint64_t file_offset = 0;
    uint32_t stored_size = 0;
};

struct BuildRemoved {
    unsigned index = 0;
    std::string item;  // the listing's label
    std::string name;  // the stored name
    std::string file;  // the listed file that is missing from the folder; "" when the entry itself was removed
    bool emptied = false;  // `file` is a folder of parts that are all gone
};

struct BuildResult {
    bool built = false;          // false: refused, the message printed on standard error
    std::vector<uint8_t> image;  // the image built, before the checksum fix
    bool identical = false;      // the chain came out as base.bin's: image is base.bin
    std::vector<BuildPlaced> placed;  // the chain's elements in order (the system BIOS first)
    std::vector<BuildRemoved> removed;
    // Files listed in a folder of parts (NAME.d/FILE) but missing from it:
    // their parts (micro code updates) are left out of the element.
    std::vector<std::string> dropped;
    bool slot_missing = false;   // boot-block-update.bin is listed but missing: the slot stays base.bin's
    bool slot_written = false;   // the boot-block slot was written from boot-block-update.bin
    uint64_t free = 0;           // bytes of the compressed area after the chain
    std::optional<uint32_t> checksum_offset;  // where base.bin's checksum bytes are, if it has them
    PageBlock page;                           // what base.bin's second checksum byte sums, and whether it held
    ImageGeometry geometry;                   // base.bin's, for the checksum bytes after an edit
    std::optional<uint64_t> at;               // the manifest's "at": where the image lay in a larger file
};

const char* build_action_name(BuildAction action);

// Reads and checks DIR (everything before anything is written), then builds.
// `run.image_name` names the output in the add path's messages; run.image
// and run.slots are the build's own. Work files go where run.work says.
BuildResult build_folder(RunContext& run, const std::string& folder);
