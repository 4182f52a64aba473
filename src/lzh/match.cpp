// Sliding dictionary and trie match search of the -lh5- packer.
//
// The trie holds the strings that start at the last 8192 positions. Edges are
// path-compressed: an internal node only records its level (the length of the
// string from the root) and one recent position whose bytes spell the path, so
// an edge is compared against the window itself. The children of node q under
// byte c sit in the hash chain of slot q + 16c; chains may mix parents, so a
// search filters by parent_node. Leaves are numbered by position modulo 8192:
// the window slides without renumbering, and a stored position at or above
// cur_pos is recognised as one cycle old (its bytes now lie 8192 lower).
//
// Two shortcuts keep the work per position small. After a match of 4 or more,
// the next search starts at the leaf of the following position, one byte
// shorter, instead of at the root. Positions climb lazily: a node marked with
// PENDING_FLAG holds a position its parent has not been given yet; the climb
// is finished when that path is next used or when a node is removed.
//
// Every index stays in its array by construction: internal nodes and roots
// (< NODE_COUNT) index the node arrays, nodes and leaves (< LINK_COUNT) the link
// arrays, and window reads stop at cur_pos + 255 < WINDOW_BYTES.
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
    bool ok = obtain(mf.node_level, NODE_COUNT) && obtain(mf.child_count, NODE_COUNT) &&
              obtain(mf.node_position, NODE_COUNT) && obtain(mf.parent_node, LINK_COUNT) &&
              obtain(mf.prev_link, LINK_COUNT) && obtain(mf.next_link, NEXT_LINK_COUNT) &&
              obtain(mf.dict_window, WINDOW_BYTES);
    if (!ok) {
        mf.dict_window.reset();
        codec_fatal("Out of memory.");
    }
}

void dict_init(MatchFinder& mf) {
    for (int i = ROOT_BASE; i < NODE_COUNT; ++i) {
        mf.node_level[i] = 1;
        mf.node_position[i] = 0;
    }
    for (int i = DICT_SIZE; i < LINK_COUNT; ++i) mf.parent_node[i] = 0;
    mf.free_node = 1;
    for (int i = 1; i < DICT_SIZE - 1; ++i) mf.next_link[i] = static_cast<uint16_t>(i + 1);
    mf.next_link[DICT_SIZE - 1] = 0;
    for (int i = HASH_BASE; i < NEXT_LINK_COUNT; ++i) mf.next_link[i] = 0;
}

uint16_t trie_child(MatchFinder& mf, int q, int c) {
    uint16_t r = mf.next_link[hash_slot(q, c)];
    mf.parent_node[0] = static_cast<uint16_t>(q);  // sentinel: the chain end matches
    while (mf.parent_node[r] != q) r = mf.next_link[r];
    return r;
}

void trie_attach(MatchFinder& mf, int q, int c, int r) {
    int h = hash_slot(q, c);
    uint16_t t = mf.next_link[h];
    mf.next_link[h] = static_cast<uint16_t>(r);
    mf.next_link[r] = t;
    mf.prev_link[t] = static_cast<uint16_t>(r);
    mf.prev_link[r] = static_cast<uint16_t>(h);
    mf.parent_node[r] = static_cast<uint16_t>(q);
    mf.child_count[q]++;
}

void trie_split(MatchFinder& mf, int old) {
    uint16_t fresh = mf.free_node;
    mf.free_node = mf.next_link[fresh];
    mf.child_count[fresh] = 0;
    uint16_t t = mf.prev_link[old];
    mf.prev_link[fresh] = t;
    mf.next_link[t] = fresh;
    t = mf.next_link[old];
    mf.next_link[fresh] = t;
    mf.prev_link[t] = fresh;
    mf.parent_node[fresh] = mf.parent_node[old];
    mf.node_level[fresh] = static_cast<uint8_t>(mf.match_len);
    mf.node_position[fresh] = mf.cur_pos;
    trie_attach(mf, fresh, mf.dict_window[mf.match_pos + mf.match_len], old);
    trie_attach(mf, fresh, mf.dict_window[mf.cur_pos + mf.match_len], mf.cur_pos);
}

void trie_insert(MatchFinder& mf) {
    const uint8_t* win = mf.dict_window.get();
    int q, r;
    if (mf.match_len >= 4) {
        --mf.match_len;
        r = (mf.match_pos + 1) | DICT_SIZE;
        while (mf.parent_node[r] == 0) r = mf.next_link[r];  // to the leaf that replaced it
        q = mf.parent_node[r];
        while (mf.node_level[q] >= mf.match_len) {
            r = q;
            q = mf.parent_node[q];
        }
        int t = q;
        while (mf.node_position[t] & PENDING_FLAG) {
            mf.node_position[t] = mf.cur_pos;
            t = mf.parent_node[t];
        }
        if (t < ROOT_BASE) mf.node_position[t] = static_cast<uint16_t>(mf.cur_pos | PENDING_FLAG);
    } else {
        q = win[mf.cur_pos] + ROOT_BASE;
        int c = win[mf.cur_pos + 1];
        r = trie_child(mf, q, c);
        if (r == 0) {
            trie_attach(mf, q, c, mf.cur_pos);
            mf.match_len = 1;
            return;
        }
        mf.match_len = 2;
    }

    for (;;) {
        int limit;
        if (r >= DICT_SIZE) {
            limit = MAX_MATCH;
            mf.match_pos = static_cast<uint16_t>(r);
        } else {
            limit = mf.node_level[r];
            mf.match_pos = mf.node_position[r] & 0x7FFF;
        }
        if (mf.match_pos >= mf.cur_pos) mf.match_pos = static_cast<uint16_t>(mf.match_pos - DICT_SIZE);
        const uint8_t* cur = win + mf.cur_pos;
        const uint8_t* old = win + mf.match_pos;
        while (mf.match_len < limit) {
            if (cur[mf.match_len] != old[mf.match_len]) {
                trie_split(mf, r);
                return;
            }
            ++mf.match_len;
        }
        if (mf.match_len >= MAX_MATCH) break;
        mf.node_position[r] = mf.cur_pos;
        q = r;
        int c = cur[mf.match_len];
        r = trie_child(mf, q, c);
        if (r == 0) {
            trie_attach(mf, q, c, mf.cur_pos);
            return;
        }
        ++mf.match_len;
    }

    // A full-length match against leaf r: cur_pos takes its place, and the old
    // leaf points to its replacement for searches that still start from it.
    uint16_t cur = mf.cur_pos;
    uint16_t t = mf.prev_link[r];
    mf.prev_link[cur] = t;
    mf.next_link[t] = cur;
    t = mf.next_link[r];
    mf.next_link[cur] = t;
    mf.prev_link[t] = cur;
    mf.parent_node[cur] = static_cast<uint16_t>(q);
    mf.parent_node[r] = 0;
    mf.next_link[r] = cur;
}

// Removes the leaf of the string that started at cur_pos one cycle ago. A
// parent left with one child is dissolved; before it goes, its position (and
// any pending ones above it) are handed on up so no recent position is lost.
void trie_remove(MatchFinder& mf) {
    uint16_t cur = mf.cur_pos;
    if (mf.parent_node[cur] == 0) return;
    uint16_t r = mf.prev_link[cur];
    uint16_t s = mf.next_link[cur];
    mf.next_link[r] = s;
    mf.prev_link[s] = r;
    r = mf.parent_node[cur];
    mf.parent_node[cur] = 0;
    if (r >= ROOT_BASE) return;
    if (--mf.child_count[r] > 1) return;

    int t = position_now(mf, mf.node_position[r] & 0x7FFF);
    int best = t;
    int q = mf.parent_node[r];
    while (mf.node_position[q] & PENDING_FLAG) {
        int u = position_now(mf, mf.node_position[q] & 0x7FFF);
        if (u > best) best = u;
        mf.node_position[q] = static_cast<uint16_t>(best | DICT_SIZE);
        q = mf.parent_node[q];
    }
    if (q < ROOT_BASE) {
        int u = position_now(mf, mf.node_position[q]);
        if (u > best) best = u;
        mf.node_position[q] = static_cast<uint16_t>(best | DICT_SIZE | PENDING_FLAG);
    }

    uint16_t child = trie_child(mf, r, mf.dict_window[t + mf.node_level[r]]);
    uint16_t a = mf.prev_link[child];
    uint16_t b = mf.next_link[child];
    mf.next_link[a] = b;
    mf.prev_link[b] = a;
    a = mf.prev_link[r];
    mf.next_link[a] = child;
    mf.prev_link[child] = a;
    a = mf.next_link[r];
    mf.prev_link[a] = child;
    mf.next_link[child] = a;
    mf.parent_node[child] = mf.parent_node[r];
    mf.parent_node[r] = 0;
    mf.next_link[r] = mf.free_node;
    mf.free_node = r;
}

void window_advance(CodecCore& core, MatchFinder& mf, Console& con, bool show) {
    --mf.remaining;
    if (++mf.cur_pos == 2 * DICT_SIZE) {
        std::memmove(&mf.dict_window[0], &mf.dict_window[DICT_SIZE], DICT_SIZE + MAX_MATCH);
        size_t got = read_with_crc(core, &mf.dict_window[DICT_SIZE + MAX_MATCH], DICT_SIZE, core.input);
        mf.remaining += static_cast<int>(got);
        mf.cur_pos = DICT_SIZE;
        if (show) console_error(con, ".");
    }
    trie_remove(mf);
    trie_insert(mf);
}

// Each position's match decides only after the next position is searched: a
// longer match there wins, and this byte goes out as a literal (lazy matching).
namespace {

// A match never runs past the bytes the source still has.
void cut_to_remaining(MatchFinder& mf) {
    if (mf.match_len > mf.remaining) mf.match_len = static_cast<uint16_t>(mf.remaining > 0 ? mf.remaining : 0);
}

}  // namespace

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
    trie_insert(mf);
    cut_to_remaining(mf);

    while (mf.remaining > 0 && !bc.incompressible) {
        int last_len = mf.match_len;
        int last_pos = mf.match_pos;
        window_advance(core, mf, con, show);
        cut_to_remaining(mf);
        if (mf.match_len > last_len || last_len < MIN_MATCH) {
            item_put(core, bc, con, mf.dict_window[mf.cur_pos - 1], 0);
        } else {
            item_put(core, bc, con, static_cast<unsigned>(last_len + 253),
                     static_cast<unsigned>(mf.cur_pos - last_pos - 2) & (DICT_SIZE - 1));
            for (int k = last_len - 1; k > 0; --k) window_advance(core, mf, con, show);
            cut_to_remaining(mf);
        }
    }
    block_finish(core, bc, con);
}
