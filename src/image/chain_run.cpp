// The build's view of the chain: one run of bytes over the two halves.
#include "image/chain_run.h"

#include <algorithm>

#include "image/chain_walk.h"
#include "image/splice.h"
#include "image/window.h"

namespace {

// The later layout's run: from the element after G to the end of the FFh
// bytes that follow the chain's end. Bytes after those (stray bytes, a stale
// copy of code) are not free space, and a run that grows or shrinks never
// moves them.
Span flat_span(ImageState& image) {
    const LaterGeometry& l = image.geometry.later;
    const uint64_t start = l.g_offset ? std::min<uint64_t>(*l.g_offset + 1, l.area_end) : l.area_end;
    ChainWalk w = chain_walk_begin(image, LISTING_WALK);
    while (walking(w)) chain_walk_next(w);
    uint64_t end = std::max(start, std::min<uint64_t>(w.end == WalkEnd::area_end ? w.at : w.p, l.area_end));
    if (w.end == WalkEnd::end_marker)
        while (end < l.area_end && image_byte(image, end) == 0xFF) ++end;
    return {start, static_cast<uint32_t>(end - start)};
}

}  // namespace

std::vector<Span> chain_spans(ImageState& image) {
    const ImageGeometry& g = image.geometry;
    if (is_later(g)) return {flat_span(image)};
    uint32_t start = std::min(g.walk_start, g.area_end);
    std::vector<Span> spans = {{half_file_offset(g, initial_half(g)) + uint64_t{start}, g.area_end - start}};
    if (has_second_half(g)) spans.push_back({half_file_offset(g, HalfState::second), g.area_end});
    return spans;
}

std::vector<uint8_t> chain_read(ImageState& image) {
    std::vector<uint8_t> bytes;
    for (const Span& s : chain_spans(image)) {
        size_t at = bytes.size();
        bytes.resize(at + s.length, 0xFF);
        image_read(image, s.file_offset, bytes.data() + at, s.length);
    }
    return bytes;
}

void chain_write(ImageState& image, std::vector<uint8_t> bytes) {
    size_t at = 0;
    for (const Span& s : chain_spans(image)) {
        bytes.resize(std::max(bytes.size(), at + s.length), 0xFF);
        image_write(image, s.file_offset, bytes.data() + at, s.length);
        at += s.length;
    }
    window_load(image, initial_half(image.geometry));
}

uint64_t chain_file_offset(ImageState& image, uint64_t pos) {
    for (const Span& s : chain_spans(image)) {
        if (pos < s.length) return s.file_offset + pos;
        pos -= s.length;
    }
    return 0;
}

std::vector<Walked> walk_chain(ImageState& image) {
    const ImageGeometry& g = image.geometry;
    std::vector<Walked> walked;
    uint64_t second = g.area_end - std::min(g.walk_start, g.area_end);
    ChainWalk w = chain_walk_begin(image, FIRST_HALF_WALK);
    if (is_later(g)) {
        // The system BIOS is no element of the run.
        const uint64_t start = chain_spans(image).front().file_offset;
        for (; walking(w); chain_walk_next(w))
            if (!walk_at_system_bios(w)) walked.push_back({w.element.kind, w.p, walk_half(w), w.p - start, w.element.size});
        chain_walk_finish(w);
        return walked;
    }
    for (; walking(w); chain_walk_next(w)) {
        bool in_second = walk_half(w) == HalfState::second;
        walked.push_back({w.element.kind, w.p, walk_half(w), in_second ? second + w.p : w.p - g.walk_start, w.element.size});
    }
    chain_walk_finish(w);
    return walked;
}

void chain_cut(ImageState& image, const Walked& element) {
    window_load(image, element.half);
    splice_out(image, element.p, element.size);
    window_restart(image);
}
