// Bit input of the -lh5- stream (see bit_reader.h).
#include "lzh/bit_reader.h"

#include <cstdio>

namespace {

uint16_t fetch_byte(CodecCore& core) {
    if (core.packed_count == 0) return 0;
    int b = std::getc(core.input);
    if (b == EOF) {
        // The file ends before packed_size says: the rest reads as zeros, like
        // any stream that is too short.
        core.packed_count = 0;
        return 0;
    }
    --core.packed_count;
    return static_cast<uint16_t>(b);
}

}  // namespace

void bits_start(CodecCore& core, BitReader& bits) {
    bits.bit_buf = 0;
    bits.next_byte = 0;
    bits.bits_in_next = 0;
    consume_bits(core, bits, 16);
}

void consume_bits(CodecCore& core, BitReader& bits, unsigned n) {
    // 32-bit intermediate: a shift by 16 must leave 0, not be undefined.
    uint32_t buf = (static_cast<uint32_t>(bits.bit_buf) << n) & 0xFFFFu;
    while (n > bits.bits_in_next) {
        n -= bits.bits_in_next;
        buf |= (static_cast<uint32_t>(bits.next_byte) << n) & 0xFFFFu;
        bits.next_byte = fetch_byte(core);
        bits.bits_in_next = 8;
    }
    bits.bits_in_next -= n;
    buf |= static_cast<uint32_t>(bits.next_byte) >> bits.bits_in_next;
    bits.bit_buf = static_cast<uint16_t>(buf);
}

unsigned take_bits(CodecCore& core, BitReader& bits, unsigned n) {
    unsigned x = static_cast<unsigned>(bits.bit_buf) >> (16 - n);
    consume_bits(core, bits, n);
    return x;
}
