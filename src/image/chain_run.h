// The chain of an image as one run of bytes, and the elements a walk of it
// meets: what the build reads, edits and writes back across the two halves.
#pragma once

#include <cstdint>
#include <vector>

#include "image/chain.h"
#include "image/image_state.h"

// A part of the run: the first half from walk_start to area_end, then the
// second half (when the walk goes on into it), in the order a walk meets them.
struct Span {
    uint64_t file_offset;
    uint32_t length;
};

std::vector<Span> chain_spans(const ImageGeometry& g);

std::vector<uint8_t> chain_read(const ImageState& image);

// Puts the run back (padded with erased flash, cut to the area) and reloads the window.
void chain_write(ImageState& image, std::vector<uint8_t> bytes);

// The file offset of a place in the run; 0 past its end.
uint64_t chain_file_offset(const ImageGeometry& g, uint64_t pos);

struct Walked {
    ElementKind kind;
    uint32_t p;      // window position in its half
    HalfState half;
    uint64_t pos;    // place in the chain run
    uint32_t size;
};

// The elements a walk of the chain from its first half meets, as the
// combine's own check walks it; the window is left as it was.
std::vector<Walked> walk_chain(ImageState& image);

// Cuts the walked element out of the chain, as a release does, and puts the
// window back into the image (window_restart).
void chain_cut(ImageState& image, const Walked& element);
