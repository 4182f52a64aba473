// The chain walk: looking at an element, and the step from one to the next
// in the geometry of two 64 KB halves seen through one window.
//
// What belongs to the geometry is here alone: where the chain begins
// (chain_walk_begin), what stands at a position and how it is read (look and
// the walk_ reads), and the step (step_in_halves, step_flat). The rules and
// outcomes belong to the walk. The later layout's geometry is one flat chain
// from its start to the area's end, with no halves, no window switch and no
// margin, in which one byte (G) follows the first element (index 0, the
// system BIOS): positions are file offsets and the image is read in place.
// The callers do not change.
#include "image/chain_walk.h"

#include <algorithm>

#include "image/splice.h"
#include "image/window.h"

namespace {

// What stands at w.p, and whether the walk takes it by its rules.
void look(ChainWalk& w) {
    const ImageState& image = w.image;
    w.element = classify_element(image, w.p);
    w.at = w.p;
    w.end = WalkEnd::none;
    switch (w.element.kind) {
    case ElementKind::end_of_chain: w.end = WalkEnd::end_marker; return;
    case ElementKind::unrecognised: w.end = WalkEnd::unrecognised; return;
    case ElementKind::kbc:
        if (w.rules.front == WalkFront::skipped) {
            w.end = WalkEnd::unrecognised;
            return;
        }
        break;
    case ElementKind::component: break;
    }
    if (w.rules.reach == WalkReach::ends &&
        uint64_t{w.p} + w.element.size > area_limit(image.geometry, image.half_state))
        w.end = WalkEnd::past_area;
}

// The step in the flat chain: past the element, and past G after the first.
// An end that reaches the area's end ends the walk there (no end byte is
// left); no margin is kept.
void step_flat(ChainWalk& w) {
    const LaterGeometry& l = w.image.geometry.later;
    uint64_t next = uint64_t{w.p} + w.element.size + (w.index == 1 ? 1 : 0);
    w.at = next;
    if (next >= l.area_end) {
        w.end = WalkEnd::area_end;
        return;
    }
    w.p = static_cast<uint32_t>(next);
    look(w);
}

// The step in two halves. An element that reaches area_end of the first half
// of a two-half image goes on in the second half, which is loaded (the first
// is not stored: the walk changes nothing, and a caller that changed it has
// stored it). In the first half of a two-half image the chain also goes on
// behind the margin: a removal can leave an element beginning in the last
// 64 bytes, its header running on into the second half. Elsewhere the step
// ends at the margin, or at area_end with none. Positions only grow within a
// half and the halves are met in order, so every walk ends.
void step_in_halves(ChainWalk& w) {
    ImageState& image = w.image;
    const ImageGeometry& g = image.geometry;
    uint64_t next = uint64_t{w.p} + w.element.size;
    w.at = next;
    if (next >= g.area_end && runs_on(g, image.half_state)) {
        next -= g.area_end;
        window_load(image, HalfState::second);
        w.at = next;
        if (next >= g.area_end) {
            w.end = WalkEnd::area_end;
            return;
        }
        w.p = static_cast<uint32_t>(next);
        look(w);
        return;
    }
    const uint32_t margin = w.rules.margin == WalkMargin::kept ? CHAIN_MARGIN : 0;
    if ((!runs_on(g, image.half_state) && next + margin >= g.area_end) || next >= WINDOW_SIZE) {
        w.end = next >= g.area_end ? WalkEnd::area_end : WalkEnd::margin;
        return;
    }
    w.p = static_cast<uint32_t>(next);
    look(w);
}

}  // namespace

ChainWalk chain_walk_begin(ImageState& image, const WalkRules& rules) {
    ChainWalk w{image, rules, image.half_state, 0, {}, WalkEnd::none, 0, 0};
    if (rules.from == WalkFrom::first_half) {
        window_store(image);
        window_load(image, initial_half(image.geometry));
    }
    if (is_later(image.geometry)) {
        w.p = image.geometry.later.chain_start;
        look(w);
        return w;
    }
    w.p = image.geometry.walk_start;
    if (rules.front == WalkFront::skipped && w.p == 0) {
        Element first = classify_element(image, 0);
        if (first.kind == ElementKind::kbc) w.p = first.size;
    }
    look(w);
    return w;
}

void chain_walk_next(ChainWalk& w) {
    if (!walking(w)) return;
    ++w.index;
    if (is_later(w.image.geometry)) step_flat(w);
    else step_in_halves(w);
}

// splice_out may leave the window on the second half; the walk goes on in
// the half it was in, which is loaded again once the window is stored.
void chain_walk_remove(ChainWalk& w) {
    ImageState& image = w.image;
    const HalfState half = image.half_state;
    splice_out(image, w.p, w.element.size);
    window_store(image);
    window_load(image, half);
    look(w);
}

void chain_walk_finish(ChainWalk& w) {
    if (w.image.half_state != w.began) window_load(w.image, w.began);
}

uint64_t walk_file_offset(const ChainWalk& w) {
    return uint64_t{half_file_offset(w.image.geometry, w.image.half_state)} + w.at;
}

uint64_t walk_area_file_end(const ChainWalk& w) {
    const ImageGeometry& g = w.image.geometry;
    return half_file_offset(g, w.image.half_state) + area_limit(g, w.image.half_state);
}

HeaderView walk_header(const ChainWalk& w) { return header_view(w.image, w.p); }

uint16_t walk_component_id(const ChainWalk& w) { return component_id_at(w.image, w.p); }

std::string walk_name(const ChainWalk& w) { return name_at(w.image, w.p); }

std::vector<uint8_t> walk_stored_bytes(const ChainWalk& w) {
    const uint64_t limit = area_limit(w.image.geometry, w.image.half_state);
    const uint64_t room = limit > w.p ? limit - w.p : 0;
    std::vector<uint8_t> bytes;
    chain_bytes(w.image, w.image.half_state, w.p, std::min<uint64_t>(w.element.size, room), bytes);
    return bytes;
}
