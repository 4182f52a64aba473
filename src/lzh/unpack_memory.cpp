// In-memory unpack over memory streams, so the one unpacker serves both forms.
#include "lzh/unpack_memory.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Owns the memory-stream buffer and closes whatever is left open.
struct MemoryStreams {
    CodecCore& core;
    char* out_buffer = nullptr;
    size_t out_size = 0;
    ~MemoryStreams() {
        if (core.input) std::fclose(core.input);
        if (core.output) std::fclose(core.output);
        core.input = nullptr;
        core.output = nullptr;
        std::free(out_buffer);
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
    crc_table_build(core);
    if (!read_member_header(core)) return out;
    skip_extended_headers(core);
    out.stored_crc = core.file_crc;
    core.output = open_memstream(&streams.out_buffer, &streams.out_size);
    if (!core.output) return out;
    out.result = unpack_member(codec.core, codec.decoder, con);
    // unpack_member closed the output, which settles buffer and size.
    if (out.result == UnpackResult::done) {
        out.crc = core.crc;
        out.bytes.assign(streams.out_buffer, streams.out_buffer + streams.out_size);
    }
    return out;
}
