// Unpacking a member that is held in memory (a component as stored in the
// image, or an archive read whole) for the operations: the codec's unpack
// with the one message it gives on the way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzh/codec.h"
#include "platform/console.h"

// Unpacks the first member of data[0..size): `failed` when the bytes hold no
// member; for a method the unpacker does not know, "Unknown method: %u" with
// the method's fourth byte on standard error. Fatal stream errors throw
// CodecFatal; a caller that wants to go on after a damaged member catches it.
MemoryUnpack unpack_in_memory(Codec& codec, Console& con, const uint8_t* data, size_t size);
// The same for a caller to whom a damaged member is no end of the run: a
// fatal error is kept in `fatal` (result not done) instead of thrown.
MemoryUnpack unpack_member_caught(Codec& codec, Console& con, const uint8_t* data, size_t size);
// The message of an unknown method, as the unpacker has always given it.
void report_unknown_method(Console& con, uint8_t method_kind);
