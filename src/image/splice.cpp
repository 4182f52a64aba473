// Removal of a component (or the keyboard-controller block) from the chain.
#include "image/splice.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/chain_walk.h"
#include "image/window.h"

namespace {

// The later layout's flat chain closes up over the s bytes at file offset p:
// the rest of the chain, up to its end (the FFh byte where it ends, or the
// first bytes a walk can't read, which stay where they are), moves down,
// and FFh fills up to that old end. Bytes after it (stray bytes, a stale
// copy of code) are no part of the chain and are not moved.
void splice_flat(ImageState& image, uint32_t p, uint32_t s) {
    ChainWalk w = chain_walk_begin(image, LISTING_WALK);
    while (walking(w)) chain_walk_next(w);
    const uint64_t end = std::min<uint64_t>(w.end == WalkEnd::area_end ? w.at : w.p, image.geometry.later.area_end);
    const uint64_t from = uint64_t{p} + s;
    if (s == 0 || p < image.geometry.later.chain_start || from > end || end > image.file.size()) return;
    uint8_t* f = image.file.data();
    std::memmove(f + p, f + from, static_cast<size_t>(end - from));
    std::memset(f + (end - s), 0xFF, s);
}

// Moves the window bytes from `from` up to e down to `to` and erases the
// e - (from - to) bytes freed at the end.
void shift_down(ImageState& image, uint32_t to, uint32_t from, uint32_t e) {
    uint8_t* w = window_for_writing(image);
    std::memmove(w + to, w + from, e - from);
    std::memset(w + (e - (from - to)), 0xFF, from - to);
}

}  // namespace

// The compressed area, read as one run of bytes from the start of its first
// half to its free end in the last (free_end: code that runs on past the
// area's end stays where it is), loses the s bytes at p: every later byte
// moves s places down and the last s bytes before the free end become 0xFF.
// With one half in play (a one-half image, or the window on the second half)
// that is a move inside the window. With the window on the first half of a
// two-half image the move crosses the boundary: the first half is stored,
// the two halves move as one run in the file, and the window is left holding
// the changed second half. A removal that reaches past the free end moves
// nothing: no component of a sound chain does.
void splice_out(ImageState& image, uint32_t p, uint32_t s) {
    const ImageGeometry& g = image.geometry;
    if (is_later(g)) {
        splice_flat(image, p, s);
        return;
    }
    const uint32_t e = std::min<uint32_t>(g.area_end, WINDOW_SIZE);
    const uint32_t f = free_end_of(g);
    const uint64_t end = uint64_t{p} + s;
    if (s == 0 || p >= e) return;
    if (!runs_on(g, image.half_state)) {
        if (end <= f) shift_down(image, p, static_cast<uint32_t>(end), f);
        return;
    }
    const uint64_t run_end = uint64_t{e} + f;
    if (end > run_end) return;

    // Every change the window held goes to the file before the halves move.
    window_store(image);
    const uint32_t first = half_file_offset(g, image.half_state);
    const uint32_t second = half_file_offset(g, HalfState::second);
    std::vector<uint8_t> run(run_end, 0xFF);
    image_read(image, first, run.data(), e);
    image_read(image, second, run.data() + e, f);
    std::memmove(run.data() + p, run.data() + end, run_end - end);
    std::memset(run.data() + (run_end - s), 0xFF, s);
    image_write(image, first, run.data(), e);
    image_write(image, second, run.data() + e, f);
    window_load(image, HalfState::second);
}
