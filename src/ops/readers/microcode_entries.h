// The CPU micro code updates the listing's micro code section prints, as
// values: from the last micro code component of the chain, then from the
// boot block's table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/chain_model.h"
#include "lzh/codec.h"
#include "platform/console.h"

struct MicrocodeEntry {
    std::string platform;  // the listing's six-character name without its padding
    uint32_t revision = 0; // update revision (the listing prints its low byte)
    uint32_t cpuid = 0;    // processor signature (the listing prints its low 16 bits)
    uint8_t flags = 0;     // low byte of the processor flags
    bool from_component = false;
};

struct MicrocodeEntries {
    std::vector<MicrocodeEntry> entries;
    std::string component_failure;  // why the component's updates are missing, "" when they are not
};

MicrocodeEntries microcode_entries(Codec& codec, Console& con, const ImageState& image, const ChainModel& model);

// The component's contents as the listing's take-out gets them, from the
// stored bytes the area holds: a stored member's bytes after its header as
// they stand, a packed one unpacked. False with the reason in `failure`.
bool microcode_component_contents(Codec& codec, Console& con, const ModelElement& e, std::vector<uint8_t>& bytes,
                                  std::string& failure);
