// Unpacking a member that is held in memory (a component as stored in the
// image, or an archive read whole) into a byte vector: no work file is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lzh/codec.h"

struct MemoryUnpack {
    UnpackResult result = UnpackResult::failed;
    std::vector<uint8_t> bytes;  // the member's unpacked bytes (result done)
    uint16_t crc = 0;            // CRC-16 of those bytes
    uint16_t stored_crc = 0;     // CRC-16 the member header holds
    std::optional<std::string> fatal;  // unpack_member_caught: the fatal error's message, when one came
};

// Unpacks the first member of data[0..size) the way unpack_archive does (the
// same header reading, extended headers, methods and messages). `failed` when
// the bytes hold no member. Fatal stream errors throw CodecFatal as there;
// a caller that wants to go on after a damaged member catches it.
MemoryUnpack unpack_in_memory(Codec& codec, Console& con, const uint8_t* data, size_t size);
// The same for a caller to whom a damaged member is no end of the run: a
// fatal error is kept in `fatal` (result not done) instead of thrown.
MemoryUnpack unpack_member_caught(Codec& codec, Console& con, const uint8_t* data, size_t size);
