// Where the compressed area's free space ends: code at the end of the area.
#include <algorithm>

#include "image/chain_walk.h"
#include "image/image_state.h"

namespace {

// Where the chain ends, as a window offset in the last half (at most
// area_end); 0 when it ends in the first half of a two-half image.
uint32_t chain_end_in_last_half(ImageState& image) {
    const ImageGeometry& g = image.geometry;
    const uint32_t a = std::min(g.area_end, WINDOW_SIZE);
    ChainWalk w = chain_walk_begin(image, LISTING_WALK);
    while (walking(w)) chain_walk_next(w);
    const bool in_last = !runs_on(g, walk_half(w));
    const uint64_t end = w.at;
    chain_walk_finish(w);
    return in_last ? static_cast<uint32_t>(std::min<uint64_t>(end, a)) : 0;
}

}  // namespace

// Some images have code whose first bytes lie below area_end and that runs
// on past it. Those bytes are no free space: only 0xFF bytes are.
uint32_t free_end_find(ImageState& image) {
    const ImageGeometry& g = image.geometry;
    const uint32_t floor = chain_end_in_last_half(image);
    const uint64_t base = half_file_offset(g, last_half(g));
    // A short file reads as erased flash past its end, as the window does.
    uint32_t q = std::min(g.area_end, WINDOW_SIZE);
    while (q > floor && image_byte(image, base + q - 1, 0xFF) != 0xFF) --q;
    return q;
}
