// Code-length lists of the -lh5- stream into lookup tables and trees (see
// decode_tables.h).
#include "lzh/decode_tables.h"

#include <algorithm>

namespace {

constexpr const char* BAD_TABLE = "Bad table";

// Entries that hold a symbol take its length along; the rest go the slow way.
template <size_t N>
void fast_build(std::array<uint32_t, N>& fast, const uint16_t* table, const uint8_t* lengths, unsigned count) {
    for (size_t i = 0; i < N; ++i) {
        unsigned c = table[i];
        fast[i] = c < count ? c | static_cast<uint32_t>(lengths[c]) << FAST_LENGTH_SHIFT : FAST_SLOW;
    }
}

}  // namespace

void tables_reset(DecodeTables& tables) {
    tables.litlen_len.fill(0);
    tables.litlen_table.fill(NO_SYMBOL);
    tables.aux_len.fill(0);
    tables.aux_table.fill(NO_SYMBOL);
    tables.tree_left.fill(NO_SYMBOL);
    tables.tree_right.fill(NO_SYMBOL);
    tables.block_remaining = 0;
    tables.litlen_fast.fill(FAST_SLOW);
    tables.dist_fast.fill(FAST_SLOW);
}

// Canonical code: codes in order of length, then symbol, as left-aligned
// 16-bit numbers. start[L] is the first code of length L; the sum is kept in
// 32 bits so that an over-full list cannot wrap round to a "complete" 65536.
// Codes up to table_bits long fill a run of table entries; a longer code's
// first table_bits bits pick a root entry and each further bit one tree
// level. A complete code builds at most count - 1 nodes, and every entry and
// child link a lookup can reach is written here, so decoding never meets a
// link left from an earlier block.
void table_build(DecodeTables& tables, unsigned count, const uint8_t* lengths, unsigned table_bits,
                 uint16_t* table) {
    const uint32_t table_size = 1u << table_bits;
    std::array<uint32_t, MAX_CODE_BITS + 1> number{};
    for (unsigned s = 0; s < count; ++s) {
        if (lengths[s] > MAX_CODE_BITS) codec_fatal(BAD_TABLE);
        ++number[lengths[s]];
    }
    std::array<uint32_t, MAX_CODE_BITS + 2> start{};
    for (unsigned i = 1; i <= MAX_CODE_BITS; ++i) start[i + 1] = start[i] + (number[i] << (16 - i));
    if (start[MAX_CODE_BITS + 1] == 0) {
        std::fill(table, table + table_size, NO_SYMBOL);
        return;
    }
    if (start[MAX_CODE_BITS + 1] != 0x10000u) codec_fatal(BAD_TABLE);

    const unsigned jut = 16 - table_bits;
    std::array<uint32_t, MAX_CODE_BITS + 1> weight{};
    for (unsigned i = 1; i <= table_bits; ++i) {
        start[i] >>= jut;
        weight[i] = 1u << (table_bits - i);
    }
    for (unsigned i = table_bits + 1; i <= MAX_CODE_BITS; ++i) weight[i] = 1u << (16 - i);

    // Roots of the longer codes' trees start empty.
    std::fill(table + (start[table_bits + 1] >> jut), table + table_size, 0);

    unsigned next_node = count;
    const uint32_t mask = 1u << (15 - table_bits);
    for (unsigned s = 0; s < count; ++s) {
        unsigned len = lengths[s];
        if (len == 0) continue;
        uint32_t next = start[len] + weight[len];
        if (len <= table_bits) {
            std::fill(table + start[len], table + next, static_cast<uint16_t>(s));
        } else {
            uint32_t k = start[len];
            uint16_t* slot = &table[k >> jut];
            for (unsigned level = len - table_bits; level > 0; --level) {
                if (*slot == 0) {
                    if (next_node >= TREE_NODES) codec_fatal(BAD_TABLE);
                    tables.tree_left[next_node] = 0;
                    tables.tree_right[next_node] = 0;
                    *slot = static_cast<uint16_t>(next_node++);
                } else if (*slot < count || *slot >= next_node) {
                    codec_fatal(BAD_TABLE);  // a prefix of another code: cannot happen in a complete code
                }
                slot = (k & mask) ? &tables.tree_right[*slot] : &tables.tree_left[*slot];
                k <<= 1;
            }
            *slot = static_cast<uint16_t>(s);
        }
        start[len] = next;
    }
}

// Lengths 0..6 take three bits; 7 and above are 111, (length - 7) ones and a 0.
void read_aux_lengths(CodecCore& core, BitReader& bits, DecodeTables& tables, unsigned count, unsigned count_bits,
                      int special) {
    unsigned n = take_bits(core, bits, count_bits);
    if (n == 0) {
        unsigned v = take_bits(core, bits, count_bits);
        if (v >= count) codec_fatal(BAD_TABLE);
        tables.aux_len.fill(0);
        tables.aux_table.fill(static_cast<uint16_t>(v));
        return;
    }
    if (n > count) codec_fatal(BAD_TABLE);
    unsigned i = 0;
    while (i < n) {
        unsigned c = bits_top16(bits) >> 13;
        if (c == 7) {
            for (unsigned mask = 1u << 12; mask & bits_top16(bits); mask >>= 1) ++c;
            if (c > MAX_CODE_BITS) codec_fatal(BAD_TABLE);
        }
        consume_bits(core, bits, c < 7 ? 3 : c - 3);
        tables.aux_len[i++] = static_cast<uint8_t>(c);
        if (special >= 0 && i == static_cast<unsigned>(special)) {
            unsigned z = take_bits(core, bits, 2);
            if (i + z > count) codec_fatal(BAD_TABLE);
            while (z-- > 0) tables.aux_len[i++] = 0;
        }
    }
    std::fill(tables.aux_len.begin() + i, tables.aux_len.begin() + count, 0);
    table_build(tables, count, tables.aux_len.data(), AUX_TABLE_BITS, tables.aux_table.data());
}

// Code-length symbols: 0 is one zero length, 1 is 3..18 zeros, 2 is 20..531
// zeros, 3..18 a length of 1..16. A run may pass the declared count but not
// the end of the table.
void read_litlen_lengths(CodecCore& core, BitReader& bits, DecodeTables& tables) {
    unsigned n = take_bits(core, bits, LITLEN_COUNT_BITS);
    if (n == 0) {
        unsigned v = take_bits(core, bits, LITLEN_COUNT_BITS);
        if (v >= LITLEN_CODES) codec_fatal(BAD_TABLE);
        tables.litlen_len.fill(0);
        tables.litlen_table.fill(static_cast<uint16_t>(v));
        return;
    }
    if (n > LITLEN_CODES) codec_fatal(BAD_TABLE);
    unsigned i = 0;
    while (i < n) {
        unsigned c = table_lookup(tables, tables.aux_table.data(), AUX_TABLE_BITS, LENLEN_CODES, bits_top16(bits));
        consume_bits(core, bits, tables.aux_len[c]);
        if (c <= 2) {
            unsigned z = c == 0 ? 1 : c == 1 ? take_bits(core, bits, 4) + 3 : take_bits(core, bits, 9) + 20;
            if (i + z > LITLEN_CODES) codec_fatal(BAD_TABLE);
            std::fill(tables.litlen_len.begin() + i, tables.litlen_len.begin() + i + z, 0);
            i += z;
        } else {
            tables.litlen_len[i++] = static_cast<uint8_t>(c - 2);
        }
    }
    std::fill(tables.litlen_len.begin() + i, tables.litlen_len.end(), 0);
    table_build(tables, LITLEN_CODES, tables.litlen_len.data(), LITLEN_TABLE_BITS, tables.litlen_table.data());
}

void block_header_read(CodecCore& core, BitReader& bits, DecodeTables& tables) {
    tables.block_remaining = static_cast<uint16_t>(take_bits(core, bits, 16));
    read_aux_lengths(core, bits, tables, LENLEN_CODES, LENLEN_COUNT_BITS, 3);
    read_litlen_lengths(core, bits, tables);
    read_aux_lengths(core, bits, tables, DIST_CODES, DIST_COUNT_BITS, -1);
    fast_build(tables.litlen_fast, tables.litlen_table.data(), tables.litlen_len.data(), LITLEN_CODES);
    fast_build(tables.dist_fast, tables.aux_table.data(), tables.aux_len.data(), DIST_CODES);
}
