// Huffman code construction for the packer: frequencies to lengths of at most
// 16 bits and to the canonical codes the decoder rebuilds from those lengths.
#pragma once

#include <array>
#include <cstdint>

#include "lzh/constants.h"
#include "lzh/pack_progress.h"

// Working state of one build; the builds of a block run one after the other.
// Sized for the largest code (510 symbols): the heap holds at most one entry
// per symbol from index 1, and a tree of n leaves has n - 1 internal nodes.
struct HuffmanBuild {
    std::array<uint16_t, LITLEN_CODES + 1> heap{};  // min-heap of node numbers by freq, from index 1
    int heap_size = 0;
    std::array<uint16_t, TREE_NODES> tree_left{};   // children of internal node k (k >= count)
    std::array<uint16_t, TREE_NODES> tree_right{};
    std::array<uint16_t, MAX_CODE_BITS + 1> length_count{};  // symbols per code length; [16] also
                                                            // gathers every deeper leaf first
    int walk_depth = 0;  // depth of the recursive walk, 0 between builds
    int count = 0;       // symbols of the code being built
};

// Builds the code of `count` symbols (510, 19 or 14). `freq` has 2 * count - 1
// entries: the symbol frequencies, then room for the internal nodes; `bits`
// and `codes` have `count` entries. Returns the root: at or above `count` for a
// real tree; below it when fewer than two symbols occur (the one symbol, or 0),
// all lengths then 0. freq[root] is always the sum of the frequencies.
// Every unit of excess depth repaired is reported (length_repaired).
uint16_t code_build(HuffmanBuild& hb, const PackProgress& progress, int count, uint16_t* freq, uint8_t* bits,
                    uint16_t* codes);

// The steps of code_build, exposed for tests.
void heap_sift(HuffmanBuild& hb, const uint16_t* freq, int i);
void depth_walk(HuffmanBuild& hb, uint16_t node);
void lengths_limit(HuffmanBuild& hb, const PackProgress& progress, uint16_t root, const uint16_t* leaf_order,
                   uint8_t* bits);
void codes_assign(const HuffmanBuild& hb, int count, const uint8_t* bits, uint16_t* codes);
