// Fuzz target: any bytes as the archive handed to the unpacker, as the add
// path unpacks one into original.tmp and as the codec alone does.
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_target.h"
#include "lzh/codec.h"
#include "lzh/unpack.h"
#include "ops/add/codec_files.h"
#include "ops/work_files.h"
#include "platform/console.h"
#include "platform/files.h"


namespace {

// Larger original_size fields are cut down to these bits, so that one input
// cannot spend the run writing gigabytes of zeros.
constexpr uint32_t ORIGINAL_SIZE_MASK = 0x1FFFF;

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

    // One codec for every input, as in a run of the tool: nothing may carry over.
    static Codec codec;
    std::string out, err;
    Console con = console_capture(&out, &err);
    bool fatal = false;
    MemoryUnpack unpacked;
    try {
        unpacked = unpack_to_file(codec, con, "FILE_BUF.BIN", archive.data(), archive.size(), UNPACK_OUTPUT);
    } catch (const CodecFatal& e) {
        fatal = true;
        fuzz_require(!e.message.empty(), "fatal error has a message");
    }
    console_flush(con);
    fuzz_require(codec.core.output == nullptr, "no pointer to the bytes left in the codec");
    std::vector<uint8_t> produced;
    const bool has_output = file_read_all(UNPACK_OUTPUT, produced);
    const UnpackResult result = unpacked.result;
    if (fatal) {
        fuzz_require(!has_output, "no partial original.tmp after a fatal error");
    } else if (result == UnpackResult::done) {
        fuzz_require(has_output && produced.size() == original_size, "done: original_size bytes produced");
        fuzz_require(produced == unpacked.bytes, "the bytes handed back are the file's");
    } else if (result == UnpackResult::unknown_method) {
        fuzz_require(has_output && produced.empty(), "unknown method: original.tmp empty");
    } else {
        fuzz_require(!has_output && !err.empty(), "failed: a message and no original.tmp");
    }

    // The codec alone, on the same bytes, comes to the same end.
    bool fatal_again = false;
    MemoryUnpack again;
    try {
        again = unpack_bytes(codec, archive.data(), archive.size());
    } catch (const CodecFatal&) {
        fatal_again = true;
    }
    fuzz_require(fatal_again == fatal && (fatal || (again.result == result && again.bytes == unpacked.bytes)),
                 "the in-memory unpack agrees");

    file_remove(UNPACK_OUTPUT);
    return 0;
}
