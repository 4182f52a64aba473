// Block input of the bit reader (see bit_reader.h).
#include "lzh/bit_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

bool bits_fetch(CodecCore& core, BitReader& bits) {
    if (core.packed_count == 0 || !core.input) return false;
    size_t want = std::min<uint32_t>(core.packed_count, BIT_READ_BLOCK);
    errno = 0;
    size_t got = std::fread(bits.block.data(), 1, want, core.input);
    if (got < want) codec_check_read(core.input);
    // The file ends before packed_size says: the rest reads as zeros, like any
    // stream that is too short.
    core.packed_count = got < want ? 0 : core.packed_count - static_cast<uint32_t>(got);
    bits.next = bits.block.data();
    bits.end = bits.next + got;
    return got > 0;
}

void bits_start(CodecCore& core, BitReader& bits) {
    bits.buf = 0;
    bits.count = 0;
    bits.next = bits.end = bits.block.data();
    bits_refill(core, bits);
}
