// Bit input of the -lh5- stream, most significant bit first, fed from the
// member's packed bytes and then from zero bytes.
#pragma once

#include <cstdint>

#include "lzh/member.h"

struct BitReader {
    // The next `count` bits of the stream from bit 63 down; every bit below
    // them is 0. After a refill count is at least 57, so a 16-bit peek never
    // runs dry.
    uint64_t buf;
    unsigned count;
    // Packed bytes taken from the input but not yet in buf: [next, end).
    const uint8_t* next;
    const uint8_t* end;
};

// Takes the member's packed bytes from the input: packed_count of them, so
// nothing after the member is read, or fewer where the input ends first.
// False when none are left.
bool bits_fetch(CodecCore& core, BitReader& bits);

// Tops buf up to at least 57 bits; once the packed bytes are used up zero bits
// come in without end.
inline void bits_refill(CodecCore& core, BitReader& bits) {
    while (bits.count <= 56) {
        if (bits.next == bits.end && !bits_fetch(core, bits)) {
            bits.count = 64;  // the rest reads as zeros
            return;
        }
        bits.buf |= static_cast<uint64_t>(*bits.next++) << (56 - bits.count);
        bits.count += 8;
    }
}

// Empties the reader and loads the first bits.
void bits_start(CodecCore& core, BitReader& bits);
// The next 16 bits of the stream, first bit at bit 15.
inline unsigned bits_top16(const BitReader& bits) { return static_cast<unsigned>(bits.buf >> 48); }
// Drops the next n (0..16) bits.
inline void consume_bits(CodecCore& core, BitReader& bits, unsigned n) {
    bits.buf <<= n;
    bits.count -= n;
    bits_refill(core, bits);
}
// The next n (0..16) bits as a number, then consumed.
inline unsigned take_bits(CodecCore& core, BitReader& bits, unsigned n) {
    unsigned x = bits_top16(bits) >> (16 - n);
    consume_bits(core, bits, n);
    return x;
}
