// Fuzz target: pack any bytes, then unpack the work file; the bytes must come
// back unchanged and the member must be laid out as the header says.
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_target.h"
#include "lzh/codec.h"
#include "platform/console.h"
#include "platform/files.h"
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
    FuzzFolder folder;
    fuzz_require(file_write_new("SRC.BIN", source.data(), source.size()) == FileMade::done, "source written");

    // One codec for every input, as in a run of the tool: nothing may carry over.
    static Codec codec;
    std::string out, err;
    Console con = console_capture(&out, &err);
    bool ok = false;
    try {
        ok = pack_file(codec, con, "SRC.BIN", false, nullptr, "4080:0", "bios.rom");
    } catch (const CodecFatal&) {
        fuzz_require(false, "no fatal error while packing");
    }
    fuzz_require(ok, "pack done");
    fuzz_require(codec.core.input == nullptr && codec.core.output == nullptr && codec.encoder.temp_name.empty(),
                 "files closed, no temporary file left");

    std::vector<uint8_t> member;
    fuzz_require(file_read_all("bios.rom", member) && member.size() >= 27, "work file holds a header");
    const size_t header_size = member[HDR_SIZE];
    const uint32_t packed = le32(&member[HDR_PACKED_SIZE]);
    const std::string method(member.begin() + HDR_METHOD, member.begin() + HDR_METHOD + 5);
    fuzz_require(member.size() == header_size + packed + 3 && member.back() == 0, "member length and end byte");
    fuzz_require(le32(&member[HDR_ORIGINAL_SIZE]) == source.size(), "original size");
    fuzz_require(le16(&member[header_size - 3]) == reference_crc16(source), "crc16 of the source");
    // Every member is -lh5-: data that does not shrink comes out a little
    // larger (a Huffman code costs at most about a fixed 9-bit code per item,
    // plus each block's tables), never by more than this loose bound.
    fuzz_require(method == "-lh5-", "method -lh5-");
    fuzz_require(packed <= source.size() + source.size() / 4 + 2048, "packed size near the source's at most");

    bool fatal = false;
    UnpackResult result = UnpackResult::failed;
    try {
        result = unpack_archive(codec, con, "bios.rom");
    } catch (const CodecFatal&) {
        fatal = true;
    }
    fuzz_require(!fatal && result == UnpackResult::done, "the packed member unpacks");
    std::vector<uint8_t> back;
    fuzz_require(file_read_all(UNPACK_OUTPUT, back) && back == source, "unpacked bytes equal the source");

    file_remove(UNPACK_OUTPUT);
    return 0;
}
