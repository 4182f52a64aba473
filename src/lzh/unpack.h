// The -lh5- / -lh0- unpacker: first member of an archive file into "original.tmp".
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "lzh/constants.h"
#include "lzh/member.h"
#include "platform/console.h"

constexpr const char* UNPACK_OUTPUT = "original.tmp";

enum class UnpackResult {
    done,            // "original.tmp" holds the member's bytes
    unknown_method,  // "Unknown method: %u" was printed; "original.tmp" is empty
    failed,          // the archive could not be opened, holds no member, or
                     // "original.tmp" could not be created; a message was printed
                     // and nothing was written
};

// Bit reader, decoding tables and the dictionary of one unpack. Reset at the
// start of every unpack; nothing of an earlier member is used.
struct Decoder {
    // (filled in by the decoder implementation)
    std::array<uint8_t, DICT_SIZE> dict_buf{};
};

// Unpacks the first member of the archive named work_name into "original.tmp".
// Fatal stream errors ("Bad table", "Can't read", "Unable to write") throw CodecFatal.
UnpackResult unpack_archive(CodecCore& core, Decoder& decoder, Console& con, const std::string& work_name);
