// Fuzz target: any bytes as the archive handed to the unpacker.
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_target.h"
#include "lzh/codec.h"
#include "lzh/unpack.h"
#include "platform/console.h"
#include "platform/files.h"


namespace {

// Larger original_size fields are cut down to these bits, so that one input
// cannot spend the run writing gigabytes of zeros.
constexpr uint32_t ORIGINAL_SIZE_MASK = 0x1FFFF;

// The unpacker works in the current folder: give it one of its own, removed
// when the process ends.
// original_size as the unpacker reads it (bytes past the file or past the
// counted header bytes are 0), cut down to ORIGINAL_SIZE_MASK in the archive.
uint32_t limit_original_size(std::vector<uint8_t>& archive) {
    auto in_header = [&](size_t at) { return at < archive.size() && at < size_t{archive[HDR_SIZE]} + 2; };
    uint32_t original_size = 0;
    for (size_t k = 0; k < 4; ++k)
        if (in_header(HDR_ORIGINAL_SIZE + k)) original_size |= uint32_t{archive[HDR_ORIGINAL_SIZE + k]} << (8 * k);
    if (original_size > ORIGINAL_SIZE_MASK) {
        original_size &= ORIGINAL_SIZE_MASK;
        for (size_t k = 0; k < 4; ++k)
            if (in_header(HDR_ORIGINAL_SIZE + k))
                archive[HDR_ORIGINAL_SIZE + k] = static_cast<uint8_t>(original_size >> (8 * k));
    }
    return original_size;
}

}  // namespace

TARVEN_FUZZ_TARGET(unpack_fuzz) {
    std::vector<uint8_t> archive(data, data + size);
    const uint32_t original_size = limit_original_size(archive);

    FuzzFolder folder;
    file_remove(UNPACK_OUTPUT);
    fuzz_require(file_write_new("FILE_BUF.BIN", archive.data(), archive.size()) == FileMade::done, "archive written");

    // One codec for every input, as in a run of the tool: nothing may carry over.
    static Codec codec;
    std::string out, err;
    Console con = console_capture(&out, &err);
    bool fatal = false;
    UnpackResult result = UnpackResult::failed;
    try {
        result = unpack_archive(codec, con, "FILE_BUF.BIN");
    } catch (const CodecFatal& e) {
        fatal = true;
        fuzz_require(!e.message.empty(), "fatal error has a message");
    }
    fuzz_require(codec.core.input == nullptr && codec.core.output == nullptr, "both files closed");
    std::vector<uint8_t> produced;
    const bool has_output = file_read_all(UNPACK_OUTPUT, produced);
    if (fatal) {
        fuzz_require(!has_output, "no partial original.tmp after a fatal error");
    } else if (result == UnpackResult::done) {
        fuzz_require(has_output && produced.size() == original_size, "done: original_size bytes produced");
    } else if (result == UnpackResult::unknown_method) {
        fuzz_require(has_output && produced.empty(), "unknown method: original.tmp empty");
    } else {
        fuzz_require(!has_output && !err.empty(), "failed: a message and no original.tmp");
    }

    file_remove(UNPACK_OUTPUT);
    return 0;
}
