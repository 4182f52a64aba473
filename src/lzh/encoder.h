// The -lh5- block encoder: buffers literals and matches and sends each block
// with its three Huffman codes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "lzh/constants.h"
#include "lzh/huffman.h"
#include "lzh/member.h"
#include "lzh/pack_progress.h"

constexpr int BLOCK_CAPACITY = 16384;      // wanted size of the block buffer
constexpr int BLOCK_MIN_CAPACITY = 4096;   // below this the pack gives up
constexpr int OUT_BUFFER_BYTES = 4096;     // packed bytes gathered before each move to the output
constexpr int BLOCK_GROUP_ROOM = 24;       // a new group starts only with more than this left:
                                           // a flag byte and eight 3-byte matches need 25

// One item as the match finder hands it on (a test hook, see BlockCoder::item_log).
struct PackItem {
    uint16_t symbol;    // 0..255 a literal; 256..509 a match of length symbol - 253
    uint16_t distance;  // 0 for a literal; 0..8191 (copy source minus one before the match)
    bool operator==(const PackItem& o) const { return symbol == o.symbol && distance == o.distance; }
};

struct BlockCoder {
    // Block buffer, allocated once per run: groups of up to eight items, each
    // led by a flag byte (bit 7 first, 1 = match); a literal is its byte, a
    // match its length - 3 and the distance high byte first.
    std::unique_ptr<uint8_t[]> block_buf;
    int block_capacity = 0;  // 0 until allocated
    int block_fill = 0;      // bytes used, always <= block_capacity
    int group_flag_at = 0;   // index of the current group's flag byte
    uint8_t group_bit = 0;   // flag bit of the next item, 0 when a new group must start

    // Frequencies, with room above the symbols for the tree's internal nodes.
    std::array<uint16_t, TREE_NODES> litlen_freq{};
    std::array<uint16_t, 2 * DIST_CODES - 1> dist_freq{};
    std::array<uint16_t, 2 * LENLEN_CODES - 1> lenlen_freq{};
    std::array<uint8_t, LITLEN_CODES> litlen_bits{};
    std::array<uint16_t, LITLEN_CODES> litlen_code{};
    // The code-length code while the literal/length lengths are sent, then the distance code.
    std::array<uint8_t, LENLEN_CODES> aux_bits{};
    std::array<uint16_t, LENLEN_CODES> aux_code{};
    HuffmanBuild huff;

    // Bit writer: the low acc_bits bits of acc are written but not yet taken
    // as bytes, the first of them the highest. Whole bytes are drained in
    // bulk once more than ACC_DRAIN_AT bits wait, and at the end of a block.
    uint64_t acc = 0;
    unsigned acc_bits = 0;
    // Bytes accepted by the writer but not yet in the output; moved there at
    // the end of every block and whenever the buffer is full.
    std::array<uint8_t, OUT_BUFFER_BYTES> out_buf;  // written before it is read
    int out_fill = 0;

    std::vector<PackItem>* item_log = nullptr;  // when set, every item is also appended here
};

// Distance symbol: the number of significant bits of d (0 for 0, 13 for 4096..8191).
inline int distance_symbol(unsigned distance) { return distance == 0 ? 0 : 32 - __builtin_clz(distance); }

void block_start(BlockCoder& bc);
void block_send(CodecCore& core, BlockCoder& bc, const PackProgress& progress);
void block_finish(CodecCore& core, BlockCoder& bc, const PackProgress& progress);

// The parts of block_send.
void lenlen_count(BlockCoder& bc);
void aux_lengths_write(CodecCore& core, BlockCoder& bc, int count, int count_bits, int special);
void litlen_lengths_write(CodecCore& core, BlockCoder& bc);

constexpr unsigned ACC_DRAIN_AT = 48;  // a put of up to 16 bits then still fits 64

// Bit writer.
void bits_reset(BlockCoder& bc);
// Takes the whole bytes waiting in acc into the output buffer.
void bits_drain(CodecCore& core, BlockCoder& bc);
// n from 0 to 16 bits of value (below 2^n), most significant first.
inline void bits_put(CodecCore& core, BlockCoder& bc, int n, unsigned value) {
    bc.acc = (bc.acc << n) | value;
    bc.acc_bits += static_cast<unsigned>(n);
    if (bc.acc_bits > ACC_DRAIN_AT) bits_drain(core, bc);
}
// Drains the whole bytes and moves the bytes taken so far to the output.
void bits_flush(CodecCore& core, BlockCoder& bc);

// Adds one item to the block, sending the block first when it is full. Inline:
// it runs once per item from the match finder's loop.
inline void item_put(CodecCore& core, BlockCoder& bc, const PackProgress& progress, unsigned symbol,
                     unsigned distance) {
    if (bc.item_log) bc.item_log->push_back({static_cast<uint16_t>(symbol), static_cast<uint16_t>(distance)});
    bc.group_bit = static_cast<uint8_t>(bc.group_bit >> 1);
    uint8_t* buf = bc.block_buf.get();
    int fill = bc.block_fill;
    if (bc.group_bit == 0) {
        bc.group_bit = 0x80;
        if (fill >= bc.block_capacity - BLOCK_GROUP_ROOM) {
            block_send(core, bc, progress);
            fill = 0;
        }
        bc.group_flag_at = fill;
        buf[fill++] = 0;
    }
    buf[fill++] = static_cast<uint8_t>(symbol);
    bc.litlen_freq[symbol]++;
    if (symbol >= 256) {
        buf[bc.group_flag_at] |= bc.group_bit;
        buf[fill++] = static_cast<uint8_t>(distance >> 8);
        buf[fill++] = static_cast<uint8_t>(distance);
        bc.dist_freq[distance_symbol(distance)]++;
    }
    bc.block_fill = fill;
}
