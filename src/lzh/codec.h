// The codec as the rest of the tool sees it: one instance per run, bytes in
// and bytes out. It prints nothing and touches no file.
#pragma once

#include "lzh/member.h"
#include "lzh/pack.h"
#include "lzh/unpack.h"

// Joins the packing and unpacking state around one core; both directions use its packed_count,
// which the bit reader counts down and the bit writer counts up, so two jobs must not overlap on
// one instance.
struct Codec {
    CodecCore core;
    Decoder decoder;
    Encoder encoder;
};

inline PackedMember pack_bytes(Codec& codec, const uint8_t* data, size_t size, const MemberFields& fields,
                               const PackProgress& progress = {}) {
    return pack_member(codec.core, codec.encoder, data, size, fields, progress);
}

inline MemoryUnpack unpack_bytes(Codec& codec, const uint8_t* data, size_t size) {
    return unpack_bytes(codec.core, codec.decoder, data, size);
}
