// The pack driver: bytes into a one-member -lh5- archive.
#include "lzh/pack.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint8_t ATTRIBUTE_VALUE = 0x20;
constexpr uint8_t LEVEL_VALUE = 0x01;
// The archive beyond the source bytes: the longest header, the trailing
// byte, and what data that does not shrink grows by (under 1 %), with room.
constexpr size_t PACK_ROOM = 257 + 1 + 64;

}  // namespace

// Scales the quotient by 1000 in three steps of ten, multiplying a while the product fits 32 bits
// and dividing b once it would not. For 500 of 1500 bytes, a becomes 500000 and (500000 + 750) /
// 1500 gives 333, that is 33.3%.
uint16_t pack_ratio(uint32_t packed, uint32_t original) {
    uint32_t a = packed, b = original;
    for (int k = 0; k < 3; ++k) {
        if (a <= 429496729u)
            a *= 10;
        else
            b /= 10;
    }
    // Adding b / 2 rounds to nearest and must not wrap in 32 bits. Halving both sides makes room
    // and leaves the quotient nearly unchanged.
    if (static_cast<uint64_t>(a) + b / 2 > UINT32_MAX) {
        a /= 2;
        b /= 2;
    }
    // b is 0 for an empty source, and can also be divided down to 0 above.
    if (b == 0) return 0;
    return static_cast<uint16_t>((a + b / 2) / b);
}

std::vector<uint8_t> member_header_bytes(const char* method, uint32_t packed_size, uint32_t original_size,
                                         uint16_t crc, const MemberFields& fields) {
    const size_t name_length = std::min(fields.name.size(), MAX_NAME_LENGTH);
    const size_t header_size = name_length + HDR_FIXED_BYTES;
    // The header_size counted bytes follow the size and the sum.
    std::vector<uint8_t> h(header_size + 2, 0);
    h[HDR_SIZE] = static_cast<uint8_t>(header_size);
    std::memcpy(&h[HDR_METHOD], method, 5);
    put_le32(&h[HDR_PACKED_SIZE], packed_size);
    put_le32(&h[HDR_ORIGINAL_SIZE], original_size);
    put_le16(&h[HDR_LOAD_OFFSET], fields.load_offset);
    put_le16(&h[HDR_COMPONENT_ID], fields.component_id);
    h[HDR_ATTRIBUTE] = ATTRIBUTE_VALUE;
    h[HDR_LEVEL] = LEVEL_VALUE;
    h[HDR_NAME_LENGTH] = static_cast<uint8_t>(name_length);
    std::memcpy(&h[HDR_NAME], fields.name.data(), name_length);
    // After the name: the CRC, os_id, then the extended header size (0: none).
    put_le16(&h[HDR_NAME + name_length], crc);
    h[HDR_NAME + name_length + 2] = COMPONENT_OS_ID;
    header_sum_set(h.data());
    return h;
}

// The header goes in front of the data once its sizes and CRC are known: the
// room for it is kept first and filled in after the data.
//
// Data that does not shrink is packed all the same, a little larger than it
// is: boot blocks of one family run every member through the -lh5- decoder
// without looking at the method, so a stored (-lh0-) member stops them.
PackedMember pack_member(CodecCore& core, Encoder& encoder, const uint8_t* data, size_t size,
                         const MemberFields& fields, const PackProgress& progress) {
    PackedMember member;
    std::vector<uint8_t>& out = member.bytes;
    out.reserve(size + size / 64 + PACK_ROOM);
    const size_t header_length = std::min(fields.name.size(), MAX_NAME_LENGTH) + HDR_FIXED_BYTES + 2;
    out.resize(header_length);

    codec_input(core, data, size);
    {
        OutputTo to(core, out);
        core.packed_count = 0;
        core.original_count = 0;
        core.crc = 0;
        pack_stream(core, encoder.match, encoder.block, progress);
    }

    member.packed_size = core.packed_count;
    member.original_size = core.original_count;
    std::vector<uint8_t> header =
        member_header_bytes(METHOD_PACKED, member.packed_size, member.original_size, core.crc, fields);
    std::copy(header.begin(), header.end(), out.begin());
    out.push_back(0);  // the empty header that ends the archive
    return member;
}
