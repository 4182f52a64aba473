// Where the compressed area's free space ends: code at the end of the area.
#include <algorithm>

#include "image/chain.h"
#include "image/image_state.h"

namespace {

// Where the chain ends, as a window offset in the last half (at most
// area_end); 0 when it ends in the first half of a two-half image.
uint32_t chain_end_in_last_half(ImageState& image) {
    const ImageGeometry& g = image.geometry;
    const uint32_t a = std::min(g.area_end, WINDOW_SIZE);
    uint32_t p = walk_begin(image);
    uint64_t end = p;
    for (;;) {
        Element e = classify_element(image, p);
        if (e.kind == ElementKind::end_of_chain || e.kind == ElementKind::unrecognised) {
            end = p;
            break;
        }
        if (walk_advance(image, p, e.size, &end) == Advance::margin) break;
    }
    bool in_last = !has_second_half(g) || image.half_state >= 2;
    if (image.half_state != initial_half(g)) window_load(image, initial_half(g));
    return in_last ? static_cast<uint32_t>(std::min<uint64_t>(end, a)) : 0;
}

}  // namespace

// Some images have code whose first bytes lie below area_end and that runs
// on past it. Those bytes are no free space: only 0xFF bytes are.
uint32_t free_end_find(ImageState& image) {
    const ImageGeometry& g = image.geometry;
    const uint32_t floor = chain_end_in_last_half(image);
    const uint8_t last = has_second_half(g) ? 2 : initial_half(g);
    const uint64_t base = half_file_offset(g, last);
    // A short file reads as erased flash past its end, as the window does.
    uint32_t q = std::min(g.area_end, WINDOW_SIZE);
    while (q > floor && image_byte(image, base + q - 1, 0xFF) != 0xFF) --q;
    return q;
}
