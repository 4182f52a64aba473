// Bit input of the -lh5- stream: the next 16 bits, most significant first,
// fed from the member's packed bytes and then from zero bytes.
#pragma once

#include <cstdint>

#include "lzh/member.h"

struct BitReader {
    uint16_t bit_buf = 0;     // the next 16 bits of the stream, first bit at bit 15
    uint16_t next_byte = 0;   // the byte whose low bits_in_next bits are not yet in bit_buf
    unsigned bits_in_next = 0;  // 0..8
};

// Empties the reader and loads the first 16 bits.
void bits_start(CodecCore& core, BitReader& bits);
// Drops the top n (0..16) bits of bit_buf and shifts in n new ones. Bytes are
// taken from core.input only while core.packed_count is above 0 (and the file
// has them); after that zero bits come in.
void consume_bits(CodecCore& core, BitReader& bits, unsigned n);
// The top n (0..16) bits as a number, then consumed.
unsigned take_bits(CodecCore& core, BitReader& bits, unsigned n);
