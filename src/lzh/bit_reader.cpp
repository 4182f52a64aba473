// Input of the bit reader (see bit_reader.h).
#include "lzh/bit_reader.h"

#include <algorithm>

bool bits_fetch(CodecCore& core, BitReader& bits) {
    size_t got = std::min<size_t>(core.packed_count, input_left(core));
    if (got == 0) return false;
    // All of them at once; input shorter than packed_size ends them early,
    // and the rest reads as zeros, like any stream that is too short.
    core.packed_count = 0;
    bits.next = core.input + core.input_at;
    bits.end = bits.next + got;
    core.input_at += got;
    return true;
}

void bits_start(CodecCore& core, BitReader& bits) {
    bits.buf = 0;
    bits.count = 0;
    bits.next = bits.end = nullptr;
    bits_refill(core, bits);
}
