// The -lh5- block encoder and its bit writer.
#include "lzh/encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

void bits_reset(BlockCoder& bc) {
    bc.acc = 0;
    bc.acc_bits = 0;
}

namespace {

// Moves the bytes gathered in out_buf to the end of the output.
void out_move(CodecCore& core, BlockCoder& bc) {
    core.output->insert(core.output->end(), bc.out_buf.data(), bc.out_buf.data() + bc.out_fill);
    bc.out_fill = 0;
}

}  // namespace

void bits_drain(CodecCore& core, BlockCoder& bc) {
    unsigned whole = bc.acc_bits / 8;
    if (whole == 0) return;
    unsigned bits = bc.acc_bits;
    if (bc.out_fill + 8 <= OUT_BUFFER_BYTES) {
        // All eight bytes of the accumulator, top-aligned and in big-endian
        // order, go in with one store; only `whole` count.
        uint64_t top = __builtin_bswap64(bc.acc << (64 - bits));
        std::memcpy(&bc.out_buf[static_cast<size_t>(bc.out_fill)], &top, 8);
        bc.out_fill += static_cast<int>(whole);
        if (bc.out_fill == OUT_BUFFER_BYTES) out_move(core, bc);
    } else {
        for (unsigned k = 0; k < whole; ++k) {
            bits -= 8;
            bc.out_buf[bc.out_fill++] = static_cast<uint8_t>(bc.acc >> bits);
            if (bc.out_fill == OUT_BUFFER_BYTES) out_move(core, bc);
        }
    }
    core.packed_count += whole;
    bc.acc_bits -= whole * 8;
    bc.acc &= bc.acc_bits ? (~uint64_t{0} >> (64 - bc.acc_bits)) : 0;
}

void bits_flush(CodecCore& core, BlockCoder& bc) {
    bits_drain(core, bc);
    out_move(core, bc);
}

void block_start(BlockCoder& bc) {
    if (!bc.block_buf) {
        int capacity = BLOCK_CAPACITY;
        for (;;) {
            bc.block_buf.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
            if (bc.block_buf) break;
            capacity = capacity / 10 * 9;
            if (capacity < BLOCK_MIN_CAPACITY) codec_fatal("Out of memory.");
        }
        bc.block_capacity = capacity;
    }
    bc.block_buf[0] = 0;
    std::fill(bc.litlen_freq.begin(), bc.litlen_freq.begin() + LITLEN_CODES, 0);
    std::fill(bc.dist_freq.begin(), bc.dist_freq.begin() + DIST_CODES, 0);
    bc.block_fill = 0;
    bc.group_bit = 0;
    bc.out_fill = 0;
    bits_reset(bc);
}

namespace {

// Literal/length lengths that are sent: up to the last non-zero one.
int litlen_sent_count(const BlockCoder& bc) {
    int n = LITLEN_CODES;
    while (n > 0 && bc.litlen_bits[n - 1] == 0) --n;
    return n;
}

// Length of the zero run starting at i (litlen_bits[i] is 0), within the first n.
int zero_run(const BlockCoder& bc, int i, int n) {
    int run = 1;
    while (i + run < n && bc.litlen_bits[i + run] == 0) ++run;
    return run;
}

void lenlen_symbol_put(CodecCore& core, BlockCoder& bc, int s) {
    bits_put(core, bc, bc.aux_bits[s], bc.aux_code[s]);
}

}  // namespace

// Zero runs: 1 or 2 as that many symbols 0; 3..18 as symbol 1 with 4 bits;
// 19 as a 0 then a run of 18; 20 and more as symbol 2 with 9 bits.
void lenlen_count(BlockCoder& bc) {
    std::fill(bc.lenlen_freq.begin(), bc.lenlen_freq.begin() + LENLEN_CODES, 0);
    int n = litlen_sent_count(bc);
    for (int i = 0; i < n;) {
        int k = bc.litlen_bits[i];
        if (k != 0) {
            bc.lenlen_freq[k + 2]++;
            ++i;
            continue;
        }
        int run = zero_run(bc, i, n);
        i += run;
        if (run <= 2) {
            bc.lenlen_freq[0] = static_cast<uint16_t>(bc.lenlen_freq[0] + run);
        } else if (run <= 18) {
            bc.lenlen_freq[1]++;
        } else if (run == 19) {
            bc.lenlen_freq[0]++;
            bc.lenlen_freq[1]++;
        } else {
            bc.lenlen_freq[2]++;
        }
    }
}

void litlen_lengths_write(CodecCore& core, BlockCoder& bc) {
    int n = litlen_sent_count(bc);
    bits_put(core, bc, LITLEN_COUNT_BITS, static_cast<unsigned>(n));
    for (int i = 0; i < n;) {
        int k = bc.litlen_bits[i];
        if (k != 0) {
            lenlen_symbol_put(core, bc, k + 2);
            ++i;
            continue;
        }
        int run = zero_run(bc, i, n);
        i += run;
        if (run <= 2) {
            for (int r = 0; r < run; ++r) lenlen_symbol_put(core, bc, 0);
        } else if (run <= 18) {
            lenlen_symbol_put(core, bc, 1);
            bits_put(core, bc, 4, static_cast<unsigned>(run - 3));
        } else if (run == 19) {
            lenlen_symbol_put(core, bc, 0);
            lenlen_symbol_put(core, bc, 1);
            bits_put(core, bc, 4, 15);
        } else {
            lenlen_symbol_put(core, bc, 2);
            bits_put(core, bc, 9, static_cast<unsigned>(run - 20));
        }
    }
}

// A length up to 6 takes 3 bits; 7 and more are three ones, k - 7 ones and a zero.
void aux_lengths_write(CodecCore& core, BlockCoder& bc, int count, int count_bits, int special) {
    int n = count;
    while (n > 0 && bc.aux_bits[n - 1] == 0) --n;
    bits_put(core, bc, count_bits, static_cast<unsigned>(n));
    for (int i = 0; i < n;) {
        int k = bc.aux_bits[i++];
        if (k <= 6)
            bits_put(core, bc, 3, static_cast<unsigned>(k));
        else
            bits_put(core, bc, k - 3, (1u << (k - 3)) - 2);
        if (i == special) {
            while (i < 6 && bc.aux_bits[i] == 0) ++i;
            bits_put(core, bc, 2, static_cast<unsigned>(i - 3) & 3);
        }
    }
}

namespace {

// The block's item count and its three codes. Returns the item count.
unsigned tables_write(CodecCore& core, BlockCoder& bc, const PackProgress& progress) {
    uint16_t root = code_build(bc.huff, progress, LITLEN_CODES, bc.litlen_freq.data(), bc.litlen_bits.data(),
                               bc.litlen_code.data());
    unsigned size = bc.litlen_freq[root];
    bits_put(core, bc, 16, size);
    if (root >= LITLEN_CODES) {
        lenlen_count(bc);
        uint16_t lenlen_root =
            code_build(bc.huff, progress, LENLEN_CODES, bc.lenlen_freq.data(), bc.aux_bits.data(), bc.aux_code.data());
        if (lenlen_root >= LENLEN_CODES) {
            aux_lengths_write(core, bc, LENLEN_CODES, LENLEN_COUNT_BITS, 3);
        } else {
            bits_put(core, bc, LENLEN_COUNT_BITS, 0);
            bits_put(core, bc, LENLEN_COUNT_BITS, lenlen_root);
        }
        litlen_lengths_write(core, bc);
    } else {
        bits_put(core, bc, LENLEN_COUNT_BITS, 0);
        bits_put(core, bc, LENLEN_COUNT_BITS, 0);
        bits_put(core, bc, LITLEN_COUNT_BITS, 0);
        bits_put(core, bc, LITLEN_COUNT_BITS, root);
    }
    uint16_t dist_root =
        code_build(bc.huff, progress, DIST_CODES, bc.dist_freq.data(), bc.aux_bits.data(), bc.aux_code.data());
    if (dist_root >= DIST_CODES) {
        aux_lengths_write(core, bc, DIST_CODES, DIST_COUNT_BITS, -1);
    } else {
        bits_put(core, bc, DIST_COUNT_BITS, 0);
        bits_put(core, bc, DIST_COUNT_BITS, dist_root);
    }
    return size;
}

// The block's `size` items in the codes just sent.
//
// The item count and the buffer agree by construction; the bound on `at`
// only keeps a broken invariant from reading past the filled part.
//
// The items are the bulk of the bits: they are written with the accumulator
// in locals. An item takes at most 16 + 16 + 12 bits, so with at most 16 bits
// waiting before it, it always fits. A symbol of length 0 (a single-symbol
// code) has the code 0 and adds nothing, and a distance below 2 has no extra
// bits, so no item needs a test of its lengths.
void items_write(CodecCore& core, BlockCoder& bc, unsigned size) {
    const uint8_t* buf = bc.block_buf.get();
    uint64_t acc = bc.acc;
    unsigned nb = bc.acc_bits;
    int at = 0;
    unsigned flags = 0;
    for (unsigned i = 0; i < size; ++i) {
        if (nb > 16) {
            // Whole bytes out: inline while the buffer has room for the
            // store, as bits_drain's own fast path does; else bits_drain.
            unsigned whole = nb / 8;
            if (bc.out_fill + 8 < OUT_BUFFER_BYTES) {
                uint64_t top = __builtin_bswap64(acc << (64 - nb));
                std::memcpy(&bc.out_buf[static_cast<size_t>(bc.out_fill)], &top, 8);
                bc.out_fill += static_cast<int>(whole);
                core.packed_count += whole;
                nb -= whole * 8;
                acc &= (uint64_t{1} << nb) - 1;
            } else {
                bc.acc = acc;
                bc.acc_bits = nb;
                bits_drain(core, bc);
                acc = bc.acc;
                nb = bc.acc_bits;
            }
        }
        if (i % 8 == 0) {
            if (at >= bc.block_fill) break;
            flags = buf[at++];
        } else {
            flags <<= 1;
        }
        unsigned symbol;
        if (flags & 0x80) {
            if (at + 3 > bc.block_fill) break;
            symbol = buf[at] + 256u;
            unsigned distance = static_cast<unsigned>(buf[at + 1] << 8 | buf[at + 2]);
            at += 3;
            int c = distance_symbol(distance);
            unsigned extra = c > 1 ? static_cast<unsigned>(c - 1) : 0;
            acc = (acc << bc.litlen_bits[symbol]) | bc.litlen_code[symbol];
            acc = (acc << bc.aux_bits[c]) | bc.aux_code[c];
            acc = (acc << extra) | (distance & ((1u << extra) - 1));
            nb += bc.litlen_bits[symbol] + bc.aux_bits[c] + extra;
        } else {
            if (at >= bc.block_fill) break;
            symbol = buf[at++];
            acc = (acc << bc.litlen_bits[symbol]) | bc.litlen_code[symbol];
            nb += bc.litlen_bits[symbol];
        }
    }
    bc.acc = acc;
    bc.acc_bits = nb;
}

void block_code(CodecCore& core, BlockCoder& bc, const PackProgress& progress) {
    unsigned size = tables_write(core, bc, progress);
    items_write(core, bc, size);
    bits_drain(core, bc);
    std::fill(bc.litlen_freq.begin(), bc.litlen_freq.begin() + LITLEN_CODES, 0);
    std::fill(bc.dist_freq.begin(), bc.dist_freq.begin() + DIST_CODES, 0);
}

}  // namespace

void block_send(CodecCore& core, BlockCoder& bc, const PackProgress& progress) {
    block_code(core, bc, progress);
    bits_flush(core, bc);
}

void block_finish(CodecCore& core, BlockCoder& bc, const PackProgress& progress) {
    block_code(core, bc, progress);
    bits_put(core, bc, 7, 0);
    bits_flush(core, bc);
}
