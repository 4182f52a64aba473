// Sliding dictionary and trie match search of the -lh5- packer.
//
// The trie holds the strings that start at the last 8192 positions. Edges are
// path-compressed: an internal node only records its level (the length of the
// string from the root) and one recent position whose bytes spell the path, so
// an edge is compared against the window itself. The children of node q under
// byte c sit in the chain of hash_slot(q, c); chains may mix parents, so a
// search filters by parent. Leaves are numbered by position modulo 8192:
// the window slides without renumbering, and a stored position at or above
// cur_pos is recognised as one cycle old (its bytes now lie 8192 lower).
//
// Two shortcuts keep the work per position small. After a match of 4 or more,
// the next search starts at the leaf of the following position, one byte
// shorter, instead of at the root. Positions climb lazily: a node marked with
// PENDING_FLAG holds a position its parent has not been given yet; the climb
// is finished when that path is next used or when a node is removed.
//
// Every index stays in its array by construction: entries are numbered below
// TRIE_ENTRIES, a link at or above HASH_BASE names a slot head (below
// HASH_SLOTS once HASH_BASE is taken off), and window reads stop at
// cur_pos + 255 < WINDOW_BYTES.
#include "lzh/match.h"

#include <cstring>
#include <new>

namespace {

template <typename T>
bool obtain(std::unique_ptr<T[]>& p, size_t n) {
    p.reset(new (std::nothrow) T[n]());
    return p != nullptr;
}

// Sets the successor of a chain place: an entry, or a slot head (HASH_BASE + slot).
inline void set_next(TrieEntry* e, uint16_t* head, int at, uint16_t value) {
    if (at >= HASH_BASE)
        head[at - HASH_BASE] = value;
    else
        e[at].next = value;
}

}  // namespace

void dict_alloc(MatchFinder& mf) {
    if (mf.dict_window) return;
    bool ok = obtain(mf.trie, TRIE_ENTRIES) && obtain(mf.slot_head, HASH_SLOTS) && obtain(mf.prev_link, TRIE_ENTRIES) && obtain(mf.dict_window, WINDOW_BYTES + WINDOW_SLACK);
    if (!ok) {
        mf.dict_window.reset();
        codec_fatal("Out of memory.");
    }
}

void dict_init(MatchFinder& mf) {
    TrieEntry* e = mf.trie.get();
    for (int i = ROOT_BASE; i < ROOT_BASE + 256; ++i) {
        e[i].level = 1;
        e[i].position = 0;
    }
    for (int i = DICT_SIZE; i < HASH_BASE; ++i) e[i].parent = 0;
    mf.free_node = 1;
    for (int i = 1; i < DICT_SIZE - 1; ++i) e[i].next = static_cast<uint16_t>(i + 1);
    e[DICT_SIZE - 1].next = 0;
    for (int i = 0; i < HASH_SLOTS; ++i) mf.slot_head[i] = 0;
}

// The per-position steps are inlined into the packing loop (speed only: the
// calls cost about a third of a small file's packing time). They copy the
// array pointers into locals: the byte-wide stores into the entries may alias
// anything, and would otherwise make the compiler reload every pointer from
// the struct after each of them.
#define TRIE_STEP inline __attribute__((always_inline))

namespace {

TRIE_STEP uint16_t child_of(MatchFinder& mf, int q, int c) {
    TrieEntry* e = mf.trie.get();
    uint16_t r = mf.slot_head[hash_slot(q, c)];
    e[0].parent = static_cast<uint16_t>(q);  // sentinel: the chain end matches
    while (e[r].parent != q) r = e[r].next;
    return r;
}

// Takes `node` out of the chain it is in; its own links are left as they were.
TRIE_STEP void chain_unlink(MatchFinder& mf, int node) {
    TrieEntry* e = mf.trie.get();
    uint16_t* prev = mf.prev_link.get();
    uint16_t a = prev[node];
    uint16_t b = e[node].next;
    set_next(e, mf.slot_head.get(), a, b);
    prev[b] = a;
}

// Puts `fresh` into the chain place of `old`; old's own links are left as they were.
TRIE_STEP void chain_take_place(MatchFinder& mf, int old, int fresh) {
    TrieEntry* e = mf.trie.get();
    uint16_t* prev = mf.prev_link.get();
    uint16_t t = prev[old];
    prev[fresh] = t;
    set_next(e, mf.slot_head.get(), t, static_cast<uint16_t>(fresh));
    t = e[old].next;
    e[fresh].next = t;
    prev[t] = static_cast<uint16_t>(fresh);
}

TRIE_STEP void attach(MatchFinder& mf, int q, int c, int r) {
    TrieEntry* e = mf.trie.get();
    uint16_t* prev = mf.prev_link.get();
    int h = hash_slot(q, c);
    uint16_t t = mf.slot_head[h];
    mf.slot_head[h] = static_cast<uint16_t>(r);
    e[r].next = t;
    prev[t] = static_cast<uint16_t>(r);
    prev[r] = static_cast<uint16_t>(HASH_BASE + h);
    e[r].parent = static_cast<uint16_t>(q);
    e[q].children++;
}

TRIE_STEP void split(MatchFinder& mf, int old) {
    TrieEntry* e = mf.trie.get();
    uint16_t fresh = mf.free_node;
    mf.free_node = e[fresh].next;
    e[fresh].children = 0;
    chain_take_place(mf, old, fresh);
    e[fresh].parent = e[old].parent;
    e[fresh].level = static_cast<uint8_t>(mf.match_len);
    e[fresh].position = mf.cur_pos;
    attach(mf, fresh, mf.dict_window[mf.match_pos + mf.match_len], old);
    attach(mf, fresh, mf.dict_window[mf.cur_pos + mf.match_len], mf.cur_pos);
}

TRIE_STEP void insert_position(MatchFinder& mf) {
    TrieEntry* e = mf.trie.get();
    const uint8_t* win = mf.dict_window.get();
    const uint16_t cur_pos = mf.cur_pos;
    const uint8_t* cur = win + cur_pos;
    int match_len = mf.match_len;
    int q, r;
    if (match_len >= 4) {
        --match_len;
        r = (mf.match_pos + 1) | DICT_SIZE;
        while (e[r].parent == 0) r = e[r].next;  // to the leaf that replaced it
        q = e[r].parent;
        while (e[q].level >= match_len) {
            r = q;
            q = e[q].parent;
        }
        int t = q;
        while (e[t].position & PENDING_FLAG) {
            e[t].position = cur_pos;
            t = e[t].parent;
        }
        if (t < ROOT_BASE) e[t].position = static_cast<uint16_t>(cur_pos | PENDING_FLAG);
    } else {
        q = cur[0] + ROOT_BASE;
        int c = cur[1];
        r = child_of(mf, q, c);
        if (r == 0) {
            attach(mf, q, c, cur_pos);
            mf.match_len = 1;
            return;
        }
        match_len = 2;
    }

    int match_pos;
    for (;;) {
        int limit;
        if (r >= DICT_SIZE) {
            limit = MAX_MATCH;
            match_pos = r;
        } else {
            limit = e[r].level;
            match_pos = e[r].position & 0x7FFF;
        }
        if (match_pos >= cur_pos) match_pos -= DICT_SIZE;
        const uint8_t* old = win + match_pos;
        // Eight bytes at a time; the first differing byte, or the limit, ends it.
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the lowest differing bit names the first byte");
        while (match_len < limit) {
            uint64_t a, b;
            std::memcpy(&a, cur + match_len, 8);
            std::memcpy(&b, old + match_len, 8);
            if (uint64_t x = a ^ b) {
                match_len += __builtin_ctzll(x) >> 3;
                break;
            }
            match_len += 8;
        }
        if (match_len > limit) match_len = limit;
        if (match_len < limit) {
            mf.match_len = static_cast<uint16_t>(match_len);
            mf.match_pos = static_cast<uint16_t>(match_pos);
            split(mf, r);
            return;
        }
        if (match_len >= MAX_MATCH) break;
        e[r].position = cur_pos;
        q = r;
        int c = cur[match_len];
        r = child_of(mf, q, c);
        if (r == 0) {
            mf.match_len = static_cast<uint16_t>(match_len);
            mf.match_pos = static_cast<uint16_t>(match_pos);
            attach(mf, q, c, cur_pos);
            return;
        }
        ++match_len;
    }
    mf.match_len = static_cast<uint16_t>(match_len);
    mf.match_pos = static_cast<uint16_t>(match_pos);

    // A full-length match against leaf r: cur_pos takes its place, and the old
    // leaf points to its replacement for searches that still start from it.
    chain_take_place(mf, r, cur_pos);
    e[cur_pos].parent = static_cast<uint16_t>(q);
    e[r].parent = 0;
    e[r].next = cur_pos;
}

// Removes the leaf of the string that started at cur_pos one cycle ago. A
// parent left with one child is dissolved; before it goes, its position (and
// any pending ones above it) are handed on up so no recent position is lost.
TRIE_STEP void remove_position(MatchFinder& mf) {
    TrieEntry* e = mf.trie.get();
    const uint16_t cur = mf.cur_pos;
    if (e[cur].parent == 0) return;
    chain_unlink(mf, cur);
    const uint16_t r = e[cur].parent;
    e[cur].parent = 0;
    if (r >= ROOT_BASE) return;
    if (--e[r].children > 1) return;

    int t = position_now(mf, e[r].position & 0x7FFF);
    int best = t;
    int q = e[r].parent;
    while (e[q].position & PENDING_FLAG) {
        int u = position_now(mf, e[q].position & 0x7FFF);
        if (u > best) best = u;
        e[q].position = static_cast<uint16_t>(best | DICT_SIZE);
        q = e[q].parent;
    }
    if (q < ROOT_BASE) {
        int u = position_now(mf, e[q].position);
        if (u > best) best = u;
        e[q].position = static_cast<uint16_t>(best | DICT_SIZE | PENDING_FLAG);
    }

    uint16_t child = child_of(mf, r, mf.dict_window[t + e[r].level]);
    chain_unlink(mf, child);
    chain_take_place(mf, r, child);
    e[child].parent = e[r].parent;
    e[r].parent = 0;
    e[r].next = mf.free_node;
    mf.free_node = r;
}

TRIE_STEP void advance(CodecCore& core, MatchFinder& mf, Console& con, bool show) {
    --mf.remaining;
    if (++mf.cur_pos == 2 * DICT_SIZE) {
        std::memmove(&mf.dict_window[0], &mf.dict_window[DICT_SIZE], DICT_SIZE + MAX_MATCH);
        size_t got = read_with_crc(core, &mf.dict_window[DICT_SIZE + MAX_MATCH], DICT_SIZE, core.input);
        mf.remaining += static_cast<int>(got);
        mf.cur_pos = DICT_SIZE;
        if (show) console_error(con, ".");
    }
    remove_position(mf);
    insert_position(mf);
}

// A match never runs past the bytes the source still has.
void cut_to_remaining(MatchFinder& mf) {
    if (mf.match_len > mf.remaining) mf.match_len = static_cast<uint16_t>(mf.remaining > 0 ? mf.remaining : 0);
}

}  // namespace

uint16_t trie_child(MatchFinder& mf, int q, int c) { return child_of(mf, q, c); }
void trie_attach(MatchFinder& mf, int q, int c, int r) { attach(mf, q, c, r); }
void trie_split(MatchFinder& mf, int old) { split(mf, old); }
void trie_insert(MatchFinder& mf) { insert_position(mf); }
void trie_remove(MatchFinder& mf) { remove_position(mf); }
void window_advance(CodecCore& core, MatchFinder& mf, Console& con, bool show) { advance(core, mf, con, show); }

// Each position's match decides only after the next position is searched: a
// longer match there wins, and this byte goes out as a literal (lazy matching).
void pack_stream(CodecCore& core, MatchFinder& mf, BlockCoder& bc, Console& con, bool show) {
    dict_alloc(mf);
    dict_init(mf);
    block_start(bc);
    // Bytes past the end of the source take part in comparisons (never in an
    // emitted match); zeroing them makes a pack independent of earlier ones.
    std::memset(mf.dict_window.get(), 0, WINDOW_BYTES);
    mf.remaining = static_cast<int>(read_with_crc(core, &mf.dict_window[DICT_SIZE], DICT_SIZE + MAX_MATCH, core.input));
    mf.match_len = 0;
    mf.cur_pos = DICT_SIZE;
    insert_position(mf);
    cut_to_remaining(mf);

    while (mf.remaining > 0 && !bc.incompressible) {
        int last_len = mf.match_len;
        int last_pos = mf.match_pos;
        advance(core, mf, con, show);
        cut_to_remaining(mf);
        if (mf.match_len > last_len || last_len < MIN_MATCH) {
            item_put(core, bc, con, mf.dict_window[mf.cur_pos - 1], 0);
        } else {
            item_put(core, bc, con, static_cast<unsigned>(last_len + 253),
                     static_cast<unsigned>(mf.cur_pos - last_pos - 2) & (DICT_SIZE - 1));
            for (int k = last_len - 1; k > 0; --k) advance(core, mf, con, show);
            cut_to_remaining(mf);
        }
    }
    block_finish(core, bc, con);
}
