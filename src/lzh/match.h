// The packer's front half: the sliding dictionary and the trie match finder
// that turns the source into literals and matches for the block encoder.
#pragma once

#include <cstdint>
#include <memory>

#include "lzh/constants.h"
#include "lzh/encoder.h"
#include "lzh/member.h"
#include "lzh/pack_progress.h"

// Node numbers (16 bits): 0 is "none" and the chain end; 1..8191 internal
// nodes; 8192..8447 the roots, one per byte value; 8192..16383 the leaves, leaf
// DICT_SIZE + p % DICT_SIZE for the string at window position p. Roots use
// only the node fields of an entry and leaves only its link fields, so a root
// and the leaf of the same number share one entry without meeting.
constexpr int WINDOW_BYTES = 2 * DICT_SIZE + MAX_MATCH;  // previous cycle, current cycle, look-ahead
// Bytes after the window that the 8-byte edge comparison may read (and ignore).
constexpr int WINDOW_SLACK = 8;
constexpr int ROOT_BASE = DICT_SIZE;
constexpr int TRIE_ENTRIES = 2 * DICT_SIZE;  // internal nodes, roots and leaves
constexpr int HASH_BASE = TRIE_ENTRIES;       // a link at or above this names a slot head
constexpr int HASH_BITS = 15;
constexpr int HASH_SLOTS = 1 << HASH_BITS;    // two per entry: most chains hold at most one
constexpr int LINKS = HASH_BASE + HASH_SLOTS;  // next_link: the entries' successors, then the slot heads
static_assert(LINKS <= 65536, "a link to a slot head must fit 16 bits");
constexpr uint16_t PENDING_FLAG = 0x8000;

// One trie entry, 8 bytes: everything a walk down or up the trie reads about
// a node sits in one cache line, and so does its chain predecessor, which an
// unlink reads right after the parent. The successors live apart in
// next_link, together with the slot heads: a chain place, entry or slot, is
// then always next_link[place] and relinking needs no test of which it is.
struct TrieEntry {
    // Links, of internal nodes and leaves.
    uint16_t parent;  // 0 when not in the trie; entry 0's is the chain-search sentinel
    uint16_t prev;    // previous in the chain: an entry, or the slot head (HASH_BASE + slot)
    // Node fields, of internal nodes and roots.
    uint16_t position;  // internal: a recent window position (8192..16383) whose string passes
                        // through the node, maybe with PENDING_FLAG (its parent has not been
                        // given it yet); roots 0
    uint8_t level;      // length of the string from the root to the node (roots 1)
    uint8_t children;   // number of children
};

struct MatchFinder {
    // Allocated once per run by dict_alloc.
    std::unique_ptr<uint8_t[]> dict_window;  // WINDOW_BYTES source bytes, then WINDOW_SLACK zeros
    std::unique_ptr<TrieEntry[]> trie;       // TRIE_ENTRIES
    // LINKS: for an entry, the next in its chain (0 at its end), the next free
    // node, or the leaf that replaced it; from HASH_BASE on, the first entry of
    // each slot's chain (0 = empty).
    std::unique_ptr<uint16_t[]> next_link;

    uint16_t free_node = 0;  // head of the free list of internal nodes
    uint16_t cur_pos = 0;    // window position being inserted, 8192..16383
    uint16_t match_len = 0;  // longest match found for cur_pos
    uint16_t match_pos = 0;  // window position where it starts
    int remaining = 0;       // source bytes from cur_pos to the end of what has been read
};

// The chain of node q's children under byte c. For one q the 256 bytes give 256
// different slots, so a chain never holds two children of one parent and a
// search needs only the parent to tell them apart; the order inside a chain
// therefore never shows in the result. Parents are scattered multiplicatively.
inline int hash_slot(int q, int c) {
    uint32_t spread = (static_cast<uint32_t>(q) * 2654435761u) >> (32 - HASH_BITS);
    return static_cast<int>((spread + static_cast<uint32_t>(c)) & (HASH_SLOTS - 1));
}

void dict_alloc(MatchFinder& mf);
void dict_init(MatchFinder& mf);

// Packs the whole of core.input into items for the block encoder.
void pack_stream(CodecCore& core, MatchFinder& mf, BlockCoder& bc, const PackProgress& progress);
