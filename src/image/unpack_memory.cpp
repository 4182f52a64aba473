// In-memory unpack with the unpacker's message (see unpack_memory.h).
#include "image/unpack_memory.h"

void report_unknown_method(Console& con, uint8_t method_kind) {
    console_error_printf(con, "Unknown method: %u\n", static_cast<unsigned>(method_kind));
}

MemoryUnpack unpack_in_memory(Codec& codec, Console& con, const uint8_t* data, size_t size) {
    MemoryUnpack out = unpack_bytes(codec, data, size);
    if (out.result == UnpackResult::unknown_method) report_unknown_method(con, out.method_kind);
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
