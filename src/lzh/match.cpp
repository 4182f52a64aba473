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
// LINKS), and window reads stop at cur_pos + 255 < WINDOW_BYTES.
#include "lzh/match.h"

#include <cstring>
#include <new>

namespace {

template <typename T>
bool obtain(std::unique_ptr<T[]>& p, size_t n) {
    p.reset(new (std::nothrow) T[n]());
    return p != nullptr;
}

}  // namespace

void dict_alloc(MatchFinder& mf) {
    if (mf.dict_window) return;
    bool ok = obtain(mf.trie, TRIE_ENTRIES) && obtain(mf.next_link, LINKS) && obtain(mf.dict_window, WINDOW_BYTES + WINDOW_SLACK);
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
    uint16_t* next = mf.next_link.get();
    for (int i = 1; i < DICT_SIZE - 1; ++i) next[i] = static_cast<uint16_t>(i + 1);
    next[DICT_SIZE - 1] = 0;
    for (int i = HASH_BASE; i < LINKS; ++i) next[i] = 0;
}

// The per-position steps are inlined into the packing loop (speed only: the
// calls cost about a third of a small file's packing time) and work on a
// local copy of the finder's hot state: array pointers and scalars kept in
// registers for a whole pack. Left in the struct, every byte-wide store into
// an entry (which may alias anything) would make the compiler reload them.
#define TRIE_STEP inline __attribute__((always_inline))

namespace {

struct Hot {
    TrieEntry* e;
    uint16_t* next;
    const uint8_t* win;
    int free_node;
    int cur_pos;
    int match_len;
    int match_pos;
    int remaining;
};

Hot hot_load(MatchFinder& mf) {
    return Hot{mf.trie.get(), mf.next_link.get(), mf.dict_window.get(),
               mf.free_node,  mf.cur_pos,         mf.match_len,       mf.match_pos,
               mf.remaining};
}

void hot_store(MatchFinder& mf, const Hot& h) {
    mf.free_node = static_cast<uint16_t>(h.free_node);
    mf.cur_pos = static_cast<uint16_t>(h.cur_pos);
    mf.match_len = static_cast<uint16_t>(h.match_len);
    mf.match_pos = static_cast<uint16_t>(h.match_pos);
    mf.remaining = h.remaining;
}

// Stored positions at or above cur_pos belong to the previous cycle.
TRIE_STEP int now_of(const Hot& h, int stored) { return stored >= h.cur_pos ? stored - DICT_SIZE : stored; }

TRIE_STEP uint16_t child_of(Hot& h, int q, int c) {
    TrieEntry* e = h.e;
    uint16_t r = h.next[HASH_BASE + hash_slot(q, c)];
    e[0].parent = static_cast<uint16_t>(q);  // sentinel: the chain end matches
    while (e[r].parent != q) r = h.next[r];
    return r;
}

// Takes `node` out of the chain it is in; its own links are left as they were.
TRIE_STEP void chain_unlink(Hot& h, int node) {
    uint16_t a = h.e[node].prev;
    uint16_t b = h.next[node];
    h.next[a] = b;
    h.e[b].prev = a;
}

// Puts `fresh` into the chain place of `old`; old's own links are left as they were.
TRIE_STEP void chain_take_place(Hot& h, int old, int fresh) {
    TrieEntry* e = h.e;
    uint16_t* next = h.next;
    uint16_t t = e[old].prev;
    e[fresh].prev = t;
    next[t] = static_cast<uint16_t>(fresh);
    t = next[old];
    next[fresh] = t;
    e[t].prev = static_cast<uint16_t>(fresh);
}

TRIE_STEP void attach(Hot& h, int q, int c, int r) {
    TrieEntry* e = h.e;
    int s = HASH_BASE + hash_slot(q, c);
    uint16_t t = h.next[s];
    h.next[s] = static_cast<uint16_t>(r);
    h.next[r] = t;
    e[t].prev = static_cast<uint16_t>(r);
    e[r].prev = static_cast<uint16_t>(s);
    e[r].parent = static_cast<uint16_t>(q);
    e[q].children++;
}

TRIE_STEP void split(Hot& h, int old) {
    TrieEntry* e = h.e;
    int fresh = h.free_node;
    h.free_node = h.next[fresh];
    e[fresh].children = 0;
    chain_take_place(h, old, fresh);
    e[fresh].parent = e[old].parent;
    e[fresh].level = static_cast<uint8_t>(h.match_len);
    e[fresh].position = static_cast<uint16_t>(h.cur_pos);
    attach(h, fresh, h.win[h.match_pos + h.match_len], old);
    attach(h, fresh, h.win[h.cur_pos + h.match_len], h.cur_pos);
}

// How far the strings at cur and old agree, from match_len (known equal) up to
// limit: eight bytes at a time, the first differing byte or the limit ends it.
TRIE_STEP int edge_extend(const uint8_t* cur, const uint8_t* old, int match_len, int limit) {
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
    return match_len < limit ? match_len : limit;
}

// Puts the string at cur_pos into the trie and leaves in h the longest match
// it found for it.
TRIE_STEP void insert_position(Hot& h) {
    TrieEntry* e = h.e;
    const int cur_pos = h.cur_pos;
    const uint8_t* cur = h.win + cur_pos;
    int match_len = h.match_len;
    int q, r;
    if (match_len >= 4) {
        --match_len;
        r = (h.match_pos + 1) | DICT_SIZE;
        while (e[r].parent == 0) r = h.next[r];  // to the leaf that replaced it
        q = e[r].parent;
        while (e[q].level >= match_len) {
            r = q;
            q = e[q].parent;
        }
        int t = q;
        while (e[t].position & PENDING_FLAG) {
            e[t].position = static_cast<uint16_t>(cur_pos);
            t = e[t].parent;
        }
        if (t < ROOT_BASE) e[t].position = static_cast<uint16_t>(cur_pos | PENDING_FLAG);
    } else {
        q = cur[0] + ROOT_BASE;
        int c = cur[1];
        r = child_of(h, q, c);
        if (r == 0) {
            attach(h, q, c, cur_pos);
            h.match_len = 1;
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
        match_len = edge_extend(cur, h.win + match_pos, match_len, limit);
        if (match_len < limit) {
            h.match_len = match_len;
            h.match_pos = match_pos;
            split(h, r);
            return;
        }
        if (match_len >= MAX_MATCH) break;
        e[r].position = static_cast<uint16_t>(cur_pos);
        q = r;
        int c = cur[match_len];
        r = child_of(h, q, c);
        if (r == 0) {
            h.match_len = match_len;
            h.match_pos = match_pos;
            attach(h, q, c, cur_pos);
            return;
        }
        ++match_len;
    }
    h.match_len = match_len;
    h.match_pos = match_pos;

    // A full-length match against leaf r: cur_pos takes its place, and the old
    // leaf points to its replacement for searches that still start from it.
    chain_take_place(h, r, cur_pos);
    e[cur_pos].parent = static_cast<uint16_t>(q);
    e[r].parent = 0;
    h.next[r] = static_cast<uint16_t>(cur_pos);
}

// Removes the leaf of the string that started at cur_pos one cycle ago. A
// parent left with one child is dissolved; before it goes, its position (and
// any pending ones above it) are handed on up so no recent position is lost.
TRIE_STEP void remove_position(Hot& h) {
    TrieEntry* e = h.e;
    const int cur = h.cur_pos;
    if (e[cur].parent == 0) return;
    chain_unlink(h, cur);
    const int r = e[cur].parent;
    e[cur].parent = 0;
    // A root's count is never read, so it may drop too; one test then decides
    // the common outcome, nothing to dissolve.
    const int left = --e[r].children;
    if ((r >= ROOT_BASE) | (left > 1)) return;

    int t = now_of(h, e[r].position & 0x7FFF);
    int best = t;
    int q = e[r].parent;
    while (e[q].position & PENDING_FLAG) {
        int u = now_of(h, e[q].position & 0x7FFF);
        if (u > best) best = u;
        e[q].position = static_cast<uint16_t>(best | DICT_SIZE);
        q = e[q].parent;
    }
    if (q < ROOT_BASE) {
        int u = now_of(h, e[q].position);
        if (u > best) best = u;
        e[q].position = static_cast<uint16_t>(best | DICT_SIZE | PENDING_FLAG);
    }

    uint16_t child = child_of(h, r, h.win[t + e[r].level]);
    chain_unlink(h, child);
    chain_take_place(h, r, child);
    e[child].parent = e[r].parent;
    e[r].parent = 0;
    h.next[r] = static_cast<uint16_t>(h.free_node);
    h.free_node = r;
}

// The window slide, once per 8192 positions: kept out of line, and given
// nothing of the hot state, whose address must not escape the packing loop.
// Returns the bytes read.
__attribute__((noinline)) int window_slide(CodecCore& core, MatchFinder& mf, const PackProgress& progress) {
    std::memmove(&mf.dict_window[0], &mf.dict_window[DICT_SIZE], DICT_SIZE + MAX_MATCH);
    size_t got = read_with_crc(core, &mf.dict_window[DICT_SIZE + MAX_MATCH], DICT_SIZE);
    progress_report(progress, PackEvent::window_slid);
    return static_cast<int>(got);
}

TRIE_STEP void advance(CodecCore& core, MatchFinder& mf, Hot& h, const PackProgress& progress) {
    --h.remaining;
    if (++h.cur_pos == 2 * DICT_SIZE) {
        h.remaining += window_slide(core, mf, progress);
        h.cur_pos = DICT_SIZE;
    }
    remove_position(h);
    insert_position(h);
}

// A match never runs past the bytes the source still has.
TRIE_STEP void cut_to_remaining(Hot& h) {
    if (h.match_len > h.remaining) h.match_len = h.remaining > 0 ? h.remaining : 0;
}

}  // namespace

// Each position's match decides only after the next position is searched: a
// longer match there wins, and this byte goes out as a literal (lazy matching).
void pack_stream(CodecCore& core, MatchFinder& mf, BlockCoder& bc, const PackProgress& progress) {
    dict_alloc(mf);
    dict_init(mf);
    block_start(bc);
    // Bytes past the end of the source take part in comparisons (never in an
    // emitted match); zeroing them makes a pack independent of earlier ones.
    std::memset(mf.dict_window.get(), 0, WINDOW_BYTES);
    Hot h = hot_load(mf);
    h.remaining = static_cast<int>(read_with_crc(core, &mf.dict_window[DICT_SIZE], DICT_SIZE + MAX_MATCH));
    h.match_len = 0;
    h.cur_pos = DICT_SIZE;
    insert_position(h);
    cut_to_remaining(h);

    while (h.remaining > 0) {
        int last_len = h.match_len;
        int last_pos = h.match_pos;
        advance(core, mf, h, progress);
        cut_to_remaining(h);
        if (h.match_len > last_len || last_len < MIN_MATCH) {
            item_put(core, bc, progress, h.win[h.cur_pos - 1], 0);
        } else {
            item_put(core, bc, progress, static_cast<unsigned>(last_len + 253),
                     static_cast<unsigned>(h.cur_pos - last_pos - 2) & (DICT_SIZE - 1));
            for (int k = last_len - 1; k > 0; --k) advance(core, mf, h, progress);
            cut_to_remaining(h);
        }
    }
    hot_store(mf, h);
    block_finish(core, bc, progress);
}
