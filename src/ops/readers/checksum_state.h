// The two checksum bytes as they stand and as the checksum fix would leave them.
#pragma once

#include <cstdint>
#include <optional>

#include "image/image_state.h"

struct ChecksumState {
    uint32_t offset = 0;    // file offset of the first checksum byte
    uint8_t stored = 0;     // the byte there now
    uint8_t expected = 0;   // the byte the fix would write: the sum of bytes 0 .. offset-1
    bool ok() const { return stored == expected; }
};

// None without the boot-block record, or when the two bytes lie outside the file.
std::optional<ChecksumState> checksum_state(const ImageState& image);
