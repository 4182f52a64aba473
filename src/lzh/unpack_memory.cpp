// In-memory unpack: the member is read through a memory stream and unpacked
// straight into a byte vector, so the one unpacker serves both forms.
#include "lzh/unpack_memory.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Closes the input stream and detaches the output vector on every way out.
struct MemoryStreams {
    CodecCore& core;
    ~MemoryStreams() {
        if (core.input) std::fclose(core.input);
        core.input = nullptr;
        core.output_bytes = nullptr;
    }
};

}  // namespace

MemoryUnpack unpack_in_memory(Codec& codec, Console& con, const uint8_t* data, size_t size) {
    MemoryUnpack out;
    CodecCore& core = codec.core;
    MemoryStreams streams{core};
    // fmemopen takes a non-const buffer but only reads it in "rb" mode.
    core.input = size == 0 ? nullptr : fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (size == 0 || !core.input) return out;
    if (!read_member_header(core)) return out;
    skip_extended_headers(core);
    out.stored_crc = core.file_crc;
    // The unpacked bytes go straight into the result, no output stream.
    core.output = nullptr;
    core.output_bytes = &out.bytes;
    out.result = unpack_member(codec.core, codec.decoder, con);
    if (out.result == UnpackResult::done)
        out.crc = core.crc;
    else
        out.bytes.clear();
    return out;
}

MemoryUnpack unpack_member_caught(Codec& codec, Console& con, const uint8_t* data, size_t size) {
    try {
        return unpack_in_memory(codec, con, data, size);
    } catch (const CodecFatal& fatal) {
        MemoryUnpack out;
        out.fatal = fatal.message;
        return out;
    }
}
