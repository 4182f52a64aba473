// Removal of a component (or the keyboard-controller block) from the chain.
#include "ops/splice.h"

#include <algorithm>
#include <cstring>

namespace {

// Moves the window bytes from `from` up to e down to `to` and erases the
// e - (from - to) bytes freed at the end.
void shift_down(ImageState& image, uint32_t to, uint32_t from, uint32_t e) {
    uint8_t* w = image.window.data();
    std::memmove(w + to, w + from, e - from);
    std::memset(w + (e - (from - to)), 0xFF, from - to);
}

}  // namespace

// The compressed area, read as one run of bytes from the start of its first
// half to the end of its last, loses the s bytes at p: every later byte moves
// s places down and the last s bytes become 0xFF. With one half in play (a
// one-half image, or the window on the second half) that is a move inside the
// window. With the window on the first half of a two-half image the move also
// crosses the boundary, worked out per case so that the window ends up holding
// the changed second half:
//   A  the removed bytes lie in the first half: the first half shifts in the
//      window and is stored, the first s bytes of the second half go to its
//      end, and the second half shifts down by s;
//   B  they run x bytes into the second half: the first half from p on is
//      refilled with the second half's bytes from x on (only e - x of them
//      remain when x >= p, the rest is erased), and what is left of the
//      second half shifts down by s, or is all erased when x >= p.
// Every offset stays below e (at most the window size) because p < e and
// p + s <= 2e are checked first, in 64-bit arithmetic.
void splice_out(ImageState& image, uint32_t p, uint32_t s) {
    const ImageGeometry& g = image.geometry;
    const uint32_t e = std::min<uint32_t>(g.area_end, WINDOW_SIZE);
    const uint64_t end = uint64_t{p} + s;
    if (s == 0 || p >= e) return;
    if (end <= e) shift_down(image, p, static_cast<uint32_t>(end), e);
    if (image.half_state >= 2 || !has_second_half(g)) return;
    if (end > 2 * uint64_t{e}) return;

    uint8_t* w = image.window.data();
    const uint32_t first = half_file_offset(g, image.half_state);
    const uint32_t second = half_file_offset(g, 2);
    // The first half goes to the file whole, so no change the window held is
    // lost when the second half is loaded over it (case B included).
    window_store(image);
    if (end <= e) {
        image_read(image, second, w, s);
        image_write(image, first + (e - s), w, s);
        window_load(image, 2);
        shift_down(image, 0, s, e);
        return;
    }
    const uint32_t x = static_cast<uint32_t>(end - e);
    const uint32_t refill = e - p;
    if (x < p) {
        image_read(image, second + x, w, refill);
    } else {
        std::memset(w, 0xFF, refill);
        image_read(image, second + x, w, e - x);
    }
    image_write(image, first + p, w, refill);
    window_load(image, 2);
    if (x < p)
        shift_down(image, 0, s, e);
    else
        image.window.fill(0xFF);
}
