// The member reader: a chain model element's stored bytes unpacked in
// memory, for the readers, the add path's choices and the build. A damaged
// member is a result, not the end of the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/chain_model.h"
#include "lzh/codec.h"
#include "platform/console.h"

struct MemberData {
    bool unpacked = false;       // `bytes` hold the element's contents
    std::vector<uint8_t> bytes;  // unpacked bytes (the block itself for the keyboard block)
    uint16_t crc = 0;            // CRC-16 of `bytes` (components and the system BIOS)
    std::string failure;         // why there are no bytes
};

// How many unpacked bytes one reader may still produce. Each member is held
// to the codec's own limit already; this bounds a whole image of damaged
// headers that each claim megabytes, so a check never runs on for minutes
// and an extract never fills the disk. Real images unpack to well under 1 MB.
constexpr uint64_t READER_UNPACK_BUDGET = 64u << 20;
struct UnpackBudget {
    uint64_t left = READER_UNPACK_BUDGET;
};

// Unpacks the element in memory: no work file is made. A stream error of the
// codec ends this element's unpack only; the reason is in `failure`.
MemberData member_data(Codec& codec, Console& con, const ModelElement& element, UnpackBudget& budget);
