// The -lh5- / -lh0- unpacker: the first member of an archive held in memory
// into bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lzh/bit_reader.h"
#include "lzh/constants.h"
#include "lzh/decode_tables.h"
#include "lzh/member.h"

// Largest output of one unpack; the largest component of a 256 KB image
// unpacks to 128 KB, and a few packed bytes can legitimately stand for
// megabytes, so the bound is on the output, not a ratio.
constexpr uint32_t UNPACK_LIMIT = 16u << 20;
constexpr const char* UNPACK_TOO_LARGE = "Member too large to unpack";

enum class UnpackResult {
    done,            // the member's bytes are there
    unknown_method,  // a method this unpacker does not know: no bytes
    failed,          // the archive holds no member (or, for a caller, nothing
                     // was unpacked: its message has been printed)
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
    // Zeroed by decode_start, filled by a stored member's reads.
    std::array<uint8_t, DICT_SIZE> dict_buf;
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

// The two steps of an unpack, for a caller that has something to do between
// them (make the file the bytes go to). unpack_open reads the member header
// at the start of data[0..size), which must stay there until the unpack is
// done, and a level-1 header's extended headers: false when the bytes hold
// no member (none, or a first byte of 0: the header variables then still
// describe an earlier member and are not used). unpack_member then unpacks
// that member into `out`: unknown_method, with `out` empty, for a method
// other than -lh0-, -lh4- and -lh5-; otherwise done. Fatal stream errors
// ("Bad table", "Can't read", UNPACK_TOO_LARGE) throw CodecFatal.
bool unpack_open(CodecCore& core, const uint8_t* data, size_t size);
UnpackResult unpack_member(CodecCore& core, Decoder& decoder, std::vector<uint8_t>& out);
// The method's fourth byte of the member unpack_open read ('5' for -lh5-):
// what "Unknown method: %u" names.
inline uint8_t method_kind(const CodecCore& core) { return core.header_bytes[3]; }

// An unpack in one call.
struct MemoryUnpack {
    UnpackResult result = UnpackResult::failed;
    std::vector<uint8_t> bytes;  // the member's unpacked bytes (result done)
    uint16_t crc = 0;            // CRC-16 of those bytes
    uint16_t stored_crc = 0;     // CRC-16 the member header holds
    uint8_t method_kind = 0;     // the method's fourth byte, once a member was found
    std::optional<std::string> fatal;  // for callers that catch a fatal error: its message
};
// Unpacks the first member of data[0..size): failed when the bytes hold no
// member. Fatal stream errors throw CodecFatal.
MemoryUnpack unpack_bytes(CodecCore& core, Decoder& decoder, const uint8_t* data, size_t size);
