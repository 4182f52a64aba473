// Keyboard-controller block insertion: the chain moves up by the block's
// length, across the half boundary in a two-half image.
#include "image/kbc_insert.h"

#include <cstring>
#include <vector>

#include "image/window.h"

namespace {

KbcInsertion refused(uint64_t reach, uint64_t limit) {
    KbcInsertion r;
    r.over = reach > limit ? static_cast<uint32_t>(reach - limit) : 0;
    return r;
}

}  // namespace

// The chain is moved one half at a time, since the window holds one half.
// With the end in the first half, the first half moves up by L and the bytes
// pushed past area_end (chain bytes only when E + L reaches it) go to the
// start of the erased second half. With the end in the second half, the
// second half moves up first, then the first half, whose top L bytes become
// the start of the second. In the last half only the bytes below its free
// end move, and the chain must stay below it: code at the end of the area
// keeps its place. Every move stays below area_end, which is at most the
// window's size: L < area_end is checked before anything moves.
KbcInsertion kbc_insert(ImageState& image, uint32_t end, const uint8_t* block, uint32_t length) {
    const ImageGeometry& g = image.geometry;
    uint8_t* w = window_for_writing(image);
    const uint64_t area = g.area_end;
    const uint32_t f = free_end_of(g);
    const uint64_t reach = uint64_t{end} + length;
    if (area > WINDOW_SIZE || end >= area) return refused(reach, f);
    // A block as large as a half cannot be moved through the window.
    if (length >= area) return refused(length, area);
    const uint32_t a = static_cast<uint32_t>(area);

    if (runs_on(g, image.half_state)) {
        if (reach < area) {
            std::memmove(w + length, w, a - length);
        } else {
            if (reach - area >= f) return refused(reach - area, f);
            std::vector<uint8_t> pushed(w + (a - length), w + end);
            std::memmove(w + length, w, a - length);
            window_store(image);
            window_load(image, HalfState::second);
            std::memcpy(w, pushed.data(), pushed.size());
        }
    } else if (image.half_state != HalfState::second) {
        if (reach >= f) return refused(reach, f);
        std::memmove(w + length, w, f - length);
    } else {
        if (reach >= f) return refused(reach, f);
        std::memmove(w + length, w, end);
        window_store(image);
        window_load(image, initial_half(g));
        std::vector<uint8_t> top(w + (a - length), w + a);
        std::memmove(w + length, w, a - length);
        window_store(image);
        window_load(image, HalfState::second);
        std::memcpy(w, top.data(), top.size());
    }
    window_store(image);
    window_load(image, initial_half(g));
    std::memcpy(w, block, length);
    KbcInsertion done;
    done.inserted = true;
    return done;
}
