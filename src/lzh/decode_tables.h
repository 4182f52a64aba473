// Decoding side of the -lh5- block header: code-length lists into the lookup
// tables and trees that the decode loop reads its symbols with.
#pragma once

#include <array>
#include <cstdint>

#include "lzh/bit_reader.h"
#include "lzh/constants.h"
#include "lzh/member.h"

// A table entry or child link holds a symbol (below the code's symbol count) or
// a node number (at or above it). An empty code, one whose lengths are all 0,
// fills its table with NO_SYMBOL, so that a lookup in it is refused instead of
// reaching what an earlier block left.
constexpr uint16_t NO_SYMBOL = 0xFFFF;

// Not initialised here: tables_reset, at the start of every unpack, fills
// every table (a run that never unpacks never touches their memory).
struct DecodeTables {
    std::array<uint8_t, LITLEN_CODES> litlen_len;
    std::array<uint16_t, 1 << LITLEN_TABLE_BITS> litlen_table;
    // The code-length code while a block header's literal/length lengths are
    // read, then the distance code (14 entries used).
    std::array<uint8_t, LENLEN_CODES> aux_len;
    std::array<uint16_t, 1 << AUX_TABLE_BITS> aux_table;
    // Child links of codes longer than their table's bits. A complete code of
    // n symbols has n - 1 inner nodes, numbered from n, so 2 * 510 - 1 entries
    // hold the largest code; the smaller codes (nodes 14..36) never reach the
    // literal/length code's nodes (510 and up).
    std::array<uint16_t, TREE_NODES> tree_left;
    std::array<uint16_t, TREE_NODES> tree_right;
    uint16_t block_remaining = 0;  // literal/length symbols left in the block; 0 before the first
    // The block's codes for the decode loop: symbol and code length in one
    // entry (FAST_SYMBOL | length << FAST_LENGTH_SHIFT), or FAST_SLOW where the
    // code is longer than the table or the entry is empty; the loop then takes
    // the tree walk of table_lookup. Built with every block header.
    std::array<uint32_t, 1 << LITLEN_TABLE_BITS> litlen_fast;
    std::array<uint32_t, 1 << AUX_TABLE_BITS> dist_fast;
};

constexpr uint32_t FAST_SYMBOL = 0xFFFF;
constexpr unsigned FAST_LENGTH_SHIFT = 16;
constexpr uint32_t FAST_SLOW = 0x80000000u;

// One lookup on the top table_bits bits of top16, then one tree level per
// further bit. A complete code ends at a symbol within 16 bits; anything else
// (an empty code's NO_SYMBOL, a walk that runs out of bits) is a corrupt stream.
inline unsigned table_lookup(const DecodeTables& tables, const uint16_t* table, unsigned table_bits, unsigned count,
                             unsigned top16) {
    unsigned c = table[top16 >> (16 - table_bits)];
    unsigned mask = 1u << (15 - table_bits);
    while (c >= count) {
        if (c >= TREE_NODES || mask == 0) codec_fatal("Bad table");
        c = (top16 & mask) ? tables.tree_right[c] : tables.tree_left[c];
        mask >>= 1;
    }
    return c;
}

// Empties all tables: nothing an earlier unpack built can be reached.
void tables_reset(DecodeTables& tables);
// Builds the lookup table (2^table_bits entries) and tree nodes for a code of
// `count` symbols. Lengths that do not fill the code space exactly, or a
// length above 16, end the run with "Bad table"; all-zero lengths give an
// empty code.
void table_build(DecodeTables& tables, unsigned count, const uint8_t* lengths, unsigned table_bits,
                 uint16_t* table);
// Reads a code-length list into aux_len and builds aux_table. `special` is the
// index after which a 2-bit zero run follows, or -1 for none.
void read_aux_lengths(CodecCore& core, BitReader& bits, DecodeTables& tables, unsigned count, unsigned count_bits,
                      int special);
// Reads the literal/length lengths (coded with the code-length code in aux_*).
void read_litlen_lengths(CodecCore& core, BitReader& bits, DecodeTables& tables);
// Reads a block header: its symbol count and the three codes, and builds the
// decode loop's tables.
void block_header_read(CodecCore& core, BitReader& bits, DecodeTables& tables);
