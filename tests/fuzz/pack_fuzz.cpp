// Fuzz target: pack any bytes, then unpack the archive made; the bytes must
// come back unchanged, the member must be laid out as the header says, and
// the pack must report one window slide per 8 KB it takes in.
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "lzh/codec.h"
#include "reference_crc16.h"

namespace {

constexpr size_t MAX_SOURCE = 96 * 1024;  // enough for many slides and a second block

// The first byte stretches the rest so that short inputs reach the window
// slides, the block ends and long matches: bits 0-4 give how many more copies
// follow, bits 5-7 a mask that each copy's number is mixed in with.
std::vector<uint8_t> source_of(const uint8_t* data, size_t size) {
    if (size == 0) return {};
    const uint8_t control = data[0];
    std::vector<uint8_t> payload(data + 1, data + size);
    if (payload.empty()) return {control};
    const size_t copies = 1 + (control & 0x1F);
    const uint8_t mask = static_cast<uint8_t>(control >> 5);
    std::vector<uint8_t> source;
    for (size_t k = 0; k < copies && source.size() < MAX_SOURCE; ++k)
        for (uint8_t b : payload) source.push_back(static_cast<uint8_t>(b ^ (k & mask)));
    if (source.size() > MAX_SOURCE) source.resize(MAX_SOURCE);
    return source;
}

}  // namespace

TARVEN_FUZZ_TARGET(pack_fuzz) {
    const std::vector<uint8_t> source = source_of(data, size);

    // One codec for every input, as in a run of the tool: nothing may carry over.
    static Codec codec;
    size_t slides = 0;
    PackedMember packed;
    try {
        packed = pack_bytes(codec, source.data(), source.size(), MemberFields{"SRC.BIN", 0x4080, 0},
                            [&slides](PackEvent e) { slides += e == PackEvent::window_slid; });
    } catch (const CodecFatal&) {
        fuzz_require(false, "no fatal error while packing");
    }
    fuzz_require(codec.core.output == nullptr, "no pointer to the member left in the codec");
    fuzz_require(slides == source.size() / DICT_SIZE, "one window slide per 8 KB taken in");

    const std::vector<uint8_t>& member = packed.bytes;
    fuzz_require(member.size() >= 27, "the archive holds a header");
    const size_t header_size = member[HDR_SIZE];
    const uint32_t packed_size = le32(&member[HDR_PACKED_SIZE]);
    const std::string method(member.begin() + HDR_METHOD, member.begin() + HDR_METHOD + 5);
    fuzz_require(member.size() == header_size + packed_size + 3 && member.back() == 0, "member length and end byte");
    fuzz_require(packed_size == packed.packed_size && le32(&member[HDR_ORIGINAL_SIZE]) == packed.original_size,
                 "the sizes handed back are the header's");
    fuzz_require(le32(&member[HDR_ORIGINAL_SIZE]) == source.size(), "original size");
    fuzz_require(le16(&member[header_size - 3]) == reference_crc16(source), "crc16 of the source");
    fuzz_require(member[HDR_SUM] == header_checksum(&member[HDR_METHOD], header_size), "header checksum");
    // Every member is -lh5-: data that does not shrink comes out a little
    // larger (a Huffman code costs at most about a fixed 9-bit code per item,
    // plus each block's tables), never by more than this loose bound.
    fuzz_require(method == "-lh5-", "method -lh5-");
    fuzz_require(packed_size <= source.size() + source.size() / 4 + 2048, "packed size near the source's at most");

    bool fatal = false;
    MemoryUnpack back;
    try {
        back = unpack_bytes(codec, member.data(), member.size());
    } catch (const CodecFatal&) {
        fatal = true;
    }
    fuzz_require(!fatal && back.result == UnpackResult::done, "the packed member unpacks");
    fuzz_require(back.bytes == source && back.crc == back.stored_crc, "unpacked bytes equal the source");
    return 0;
}
