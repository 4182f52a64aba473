// The -lh5- packer: bytes into a one-member archive in memory, the member
// laid out as a component. Every member it makes is -lh5-, also for data that
// does not shrink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lzh/encoder.h"
#include "lzh/match.h"
#include "lzh/member.h"
#include "lzh/pack_progress.h"

// What the member header holds besides the sizes and the CRC: the stored
// name (its first MAX_NAME_LENGTH characters, so that header_size fits its
// byte) and where the component loads.
struct MemberFields {
    std::string name;
    uint16_t component_id = 0;
    uint16_t load_offset = 0;
};

// A pack's result: the one-member archive (the component header, the packed
// data and the 0 byte, an empty header, that ends the archive), and the sizes
// its header gives.
struct PackedMember {
    std::vector<uint8_t> bytes;
    uint32_t packed_size = 0;
    uint32_t original_size = 0;
};

// Match finder and block encoder. Their large buffers are obtained at the
// first pack of a run and reused by every later one.
struct Encoder {
    MatchFinder match;
    BlockCoder block;
};

// Packs data[0..size) as the member `fields` describe. Memory that can't be
// had for the buffers ends with "Out of memory." (CodecFatal).
PackedMember pack_member(CodecCore& core, Encoder& encoder, const uint8_t* data, size_t size,
                         const MemberFields& fields, const PackProgress& progress);

// Packed size as a share of the original in tenths of a percent, rounded.
uint16_t pack_ratio(uint32_t packed, uint32_t original);

// The component header (header_size + 2 bytes) that the packer writes for a
// member of this method, sizes, CRC and fields, for packed data made
// elsewhere (an add-in archive's member) as for its own.
std::vector<uint8_t> member_header_bytes(const char* method, uint32_t packed_size, uint32_t original_size,
                                         uint16_t crc, const MemberFields& fields);
