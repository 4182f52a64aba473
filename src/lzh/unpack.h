// The -lh5- / -lh0- unpacker: first member of an archive file into "original.tmp".
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "lzh/bit_reader.h"
#include "lzh/constants.h"
#include "lzh/decode_tables.h"
#include "lzh/member.h"
#include "platform/console.h"

constexpr const char* UNPACK_OUTPUT = "original.tmp";
// Largest output of one unpack; the largest component of a 256 KB image
// unpacks to 128 KB, and a few packed bytes can legitimately stand for
// megabytes, so the bound is on the output, not a ratio.
constexpr uint32_t UNPACK_LIMIT = 16u << 20;
constexpr const char* UNPACK_TOO_LARGE = "Member too large to unpack";

enum class UnpackResult {
    done,            // "original.tmp" holds the member's bytes
    unknown_method,  // "Unknown method: %u" was printed; "original.tmp" is empty
    failed,          // the archive could not be opened, holds no member, or
                     // "original.tmp" could not be created; a message was printed
                     // and nothing was written
    read_failed,     // a read of the archive failed: "Can't read %s: %s" was
                     // printed and "original.tmp" removed again
};

// Bit reader, decoding tables and the dictionary of one unpack. Reset at the
// start of every unpack; nothing of an earlier member is used.
struct Decoder {
    BitReader bits;
    DecodeTables tables;
    int16_t copy_remaining = 0;  // bytes of the pending match still to copy; <= 0 when none
    uint16_t copy_from = 0;      // dict_buf index of the next byte that match copies (13 bits)
    // The sliding dictionary and, at the same time, the chunk being produced:
    // every chunk but the last is DICT_SIZE bytes, so index = output position
    // modulo DICT_SIZE and the buffer always holds the last DICT_SIZE bytes.
    std::array<uint8_t, DICT_SIZE> dict_buf{};
};

// After read_member_header: reads and drops a level-1 header's extended
// headers, taking their bytes off packed_count.
void skip_extended_headers(CodecCore& core);
// Prepares the decoder for a new member: reader, tables, pending match and a
// zeroed dictionary, so that a corrupt stream sees nothing of an earlier one.
void decode_start(CodecCore& core, Decoder& decoder);
// Produces the next count (1..DICT_SIZE) bytes of the member into
// buffer[0..count), going on with a match left pending by the call before.
// The buffer is the dictionary too: matches copy from it modulo DICT_SIZE.
void decode_chunk(CodecCore& core, Decoder& decoder, unsigned count, std::array<uint8_t, DICT_SIZE>& buffer);
// The unpack once the header has been read: core.input is at the member's
// data and core.output is open. Returns unknown_method (after the message)
// or done.
UnpackResult unpack_member(CodecCore& core, Decoder& decoder, Console& con);

// Unpacks the first member of the archive named work_name into output_name
// (the run's "original.tmp"). Fatal stream errors ("Bad table", "Can't read",
// "Unable to write") throw CodecFatal after deleting a partial output.
UnpackResult unpack_archive(CodecCore& core, Decoder& decoder, Console& con, const std::string& work_name,
                            const std::string& output_name = UNPACK_OUTPUT);
