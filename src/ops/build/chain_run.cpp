// The build's view of the chain: one run of bytes over the two halves.
#include "ops/build/chain_run.h"

#include <algorithm>

// Treats the chain, which may lie in two separate pieces of the image file, as one run of bytes.
// The spans made here fix the order that reading, writing and offset lookup all follow, and the
// walk numbers its elements by the same order. Clamping the start to area_end keeps the length
// from wrapping below zero.
std::vector<Span> chain_spans(const ImageGeometry& g) {
    uint32_t start = std::min(g.walk_start, g.area_end);
    std::vector<Span> spans = {{half_file_offset(g, initial_half(g)) + uint64_t{start}, g.area_end - start}};
    if (has_second_half(g)) spans.push_back({half_file_offset(g, 2), g.area_end});
    return spans;
}

std::vector<uint8_t> chain_read(const ImageState& image) {
    std::vector<uint8_t> bytes;
    for (const Span& s : chain_spans(image.geometry)) {
        size_t at = bytes.size();
        bytes.resize(at + s.length, 0xFF);
        image_read(image, s.file_offset, bytes.data() + at, s.length);
    }
    return bytes;
}

void chain_write(ImageState& image, std::vector<uint8_t> bytes) {
    size_t at = 0;
    for (const Span& s : chain_spans(image.geometry)) {
        // A run shorter than the spans grows here before its bytes are read; bytes beyond the last
        // span are never written.
        bytes.resize(std::max(bytes.size(), at + s.length), 0xFF);
        image_write(image, s.file_offset, bytes.data() + at, s.length);
        at += s.length;
    }
    window_load(image, initial_half(image.geometry));
}

uint64_t chain_file_offset(const ImageGeometry& g, uint64_t pos) {
    for (const Span& s : chain_spans(g)) {
        // With spans of 0x100 and 0x200 bytes, pos 0x150 fails the first test and becomes 0x50 in
        // the second.
        if (pos < s.length) return s.file_offset + pos;
        pos -= s.length;
    }
    return 0;
}

std::vector<Walked> walk_chain(ImageState& image) {
    const ImageGeometry& g = image.geometry;
    std::vector<Walked> walked;
    window_load(image, initial_half(g));
    uint32_t p = walk_begin(image);
    // Length of the first span, so places in the second half follow on: walk_start 0x1000 and
    // area_end 0x8000 put window position 0x20 there at 0x7020.
    uint64_t second = g.area_end - std::min(g.walk_start, g.area_end);
    for (;;) {
        Element e = classify_element(image, p);
        if (e.kind == ElementKind::end_of_chain || e.kind == ElementKind::unrecognised) break;
        bool in_second = has_second_half(g) && image.half_state == 2;
        walked.push_back({e.kind, p, image.half_state, in_second ? second + p : p - g.walk_start, e.size});
        if (walk_advance(image, p, e.size) == Advance::margin) break;
    }
    window_load(image, initial_half(g));
    return walked;
}
