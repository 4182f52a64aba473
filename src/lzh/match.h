// The packer's front half: the sliding dictionary and the trie match finder
// that turns the source into literals and matches for the block encoder.
#pragma once

#include <cstdint>
#include <memory>

#include "lzh/constants.h"
#include "lzh/encoder.h"
#include "lzh/member.h"
#include "platform/console.h"

// Node numbers (16 bits): 0 is "none" and the chain end; 1..8191 internal
// nodes; 8192..8447 the roots, one per byte value; 8192..16383 the leaves, leaf
// DICT_SIZE + p % DICT_SIZE for the string at window position p. Roots use
// only the node arrays and leaves only the link arrays, so the shared numbers
// never meet in one array.
constexpr int WINDOW_BYTES = 2 * DICT_SIZE + MAX_MATCH;  // previous cycle, current cycle, look-ahead
constexpr int ROOT_BASE = DICT_SIZE;
constexpr int NODE_COUNT = DICT_SIZE + 256;              // internal nodes and roots
constexpr int LINK_COUNT = 2 * DICT_SIZE;                // internal nodes and leaves
constexpr int HASH_BASE = 2 * DICT_SIZE;
// The largest slot is the last root's under byte 255: 8447 + 16 * 255 + 16384.
constexpr int NEXT_LINK_COUNT = NODE_COUNT - 1 + 16 * 255 + HASH_BASE + 1;  // 28,912
constexpr uint16_t PENDING_FLAG = 0x8000;

struct MatchFinder {
    // Allocated once per run by dict_alloc.
    std::unique_ptr<uint8_t[]> dict_window;     // WINDOW_BYTES source bytes
    std::unique_ptr<uint8_t[]> node_level;      // NODE_COUNT: string length root..node (roots 1)
    std::unique_ptr<uint8_t[]> child_count;     // NODE_COUNT: children of an internal node
    std::unique_ptr<uint16_t[]> node_position;  // NODE_COUNT: recent position through the node
                                                // (8192..16383), maybe with PENDING_FLAG: its
                                                // parent has not yet been told; roots 0
    std::unique_ptr<uint16_t[]> parent_node;    // LINK_COUNT: 0 when not in the trie
    std::unique_ptr<uint16_t[]> prev_link;      // LINK_COUNT: previous chain entry or hash slot
    std::unique_ptr<uint16_t[]> next_link;      // NEXT_LINK_COUNT: next in chain / free list /
                                                // replacing leaf; from HASH_BASE on the slot heads

    uint16_t free_node = 0;  // head of the free list of internal nodes
    uint16_t cur_pos = 0;    // window position being inserted, 8192..16383
    uint16_t match_len = 0;  // longest match found for cur_pos
    uint16_t match_pos = 0;  // window position where it starts
    int remaining = 0;       // source bytes from cur_pos to the end of what has been read
};

// Stored positions at or above cur_pos belong to the previous cycle.
inline int position_now(const MatchFinder& mf, int stored) { return stored >= mf.cur_pos ? stored - DICT_SIZE : stored; }
inline int hash_slot(int q, int c) { return q + 16 * c + HASH_BASE; }

void dict_alloc(MatchFinder& mf);
void dict_init(MatchFinder& mf);
uint16_t trie_child(MatchFinder& mf, int q, int c);
void trie_attach(MatchFinder& mf, int q, int c, int r);
void trie_split(MatchFinder& mf, int old);
void trie_insert(MatchFinder& mf);
void trie_remove(MatchFinder& mf);
void window_advance(CodecCore& core, MatchFinder& mf, Console& con, bool show);

// Packs the whole of core.input into items for the block encoder; stops early
// once the block encoder finds the data incompressible.
void pack_stream(CodecCore& core, MatchFinder& mf, BlockCoder& bc, Console& con, bool show);
