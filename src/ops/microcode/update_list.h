// The CPU micro code updates an image holds, one by one: in the micro code
// component (plain or indexed), in the boot block's table, and built into
// the unpacked system BIOS; and "/cpucode list", which prints them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/chain_model.h"
#include "ops/operation.h"

enum class UpdateSource : uint8_t { component, boot_block, system_bios };

// One update's header fields by their names in the format, and where it is.
struct UpdateRow {
    UpdateSource source = UpdateSource::component;
    unsigned index = 0;
    uint64_t offset = 0;  // in the component's data; the file offset for the boot block
    uint32_t header_version = 0;
    uint32_t update_revision = 0;
    uint32_t date = 0;
    uint32_t processor_signature = 0;
    uint32_t checksum = 0;
    uint32_t loader_revision = 0;
    uint32_t processor_flags = 0;
    uint32_t data_size = 0;
    uint32_t total_size = 0;
    uint32_t size = 0;     // the bytes it takes: 2048 when the size fields give none that fits
    bool checksum_ok = false;
    bool listed = false;   // the "/d" table shows it
    std::string hidden;    // why the "/d" table leaves it out ("" when it does not)
};

struct UpdateList {
    std::vector<UpdateRow> rows;
    std::vector<std::string> facts;  // the layout, one line each
    std::string component_failure;   // why the component's updates are missing, "" when they are not
};

// The updates of the image, in the order the list prints them.
UpdateList microcode_update_list(RunContext& run);

// The list's parts, for the runs that need no more of it (the checks of
// --verify, the whole component's add): the updates of the contents of the
// chain's last micro code component in `model` (microcode_component_of),
// and those of the boot block's table (the first of which is the slot).
void microcode_component_updates(RunContext& run, const ChainModel& model, UpdateList& out);
void microcode_boot_block_updates(const ImageState& image, UpdateList& out);
// The updates that a component's contents would hold, plain or indexed.
UpdateList microcode_contents_updates(const std::vector<uint8_t>& contents);

// An update a board can take: header version 1, its words summing to 0 over
// a size that fits.
bool update_valid(const UpdateRow& r);

// The platform name the listing gives the update's flags, without padding;
// the JSON key of its source.
std::string update_platform_name(const UpdateRow& r);
const char* update_source_key(UpdateSource s);

// "/cpucode list": the updates as text, or as a JSON array under --json.
OpResult microcode_list(RunContext& run, OptionContext& opt);
