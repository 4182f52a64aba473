// The chain of an image as one run of bytes, and the elements a walk of it
// meets: what the build reads, edits and writes back across the two halves.
#pragma once

#include <cstdint>
#include <vector>

#include "image/chain.h"
#include "image/image_state.h"

// A part of the run: the first half from walk_start to area_end, then the
// second half (when the walk goes on into it), in the order a walk meets them;
// in the later layout, the flat chain from the element after G to the end of
// the erased bytes after the chain's end (the system BIOS and G are no part
// of it, and the bytes after those erased ones stay where they are).
struct Span {
    uint64_t file_offset;
    uint32_t length;
};

std::vector<Span> chain_spans(ImageState& image);

std::vector<uint8_t> chain_read(ImageState& image);

// Puts the run back (padded with erased flash, cut to the area) and reloads the window.
void chain_write(ImageState& image, std::vector<uint8_t> bytes);

// The file offset of a place in the run; 0 past its end.
uint64_t chain_file_offset(ImageState& image, uint64_t pos);

struct Walked {
    ElementKind kind;
    uint32_t p;      // window position in its half
    HalfState half;
    uint64_t pos;    // place in the chain run
    uint32_t size;
};

// The elements a walk of the chain from its first half meets, as the
// combine's own check walks it (not the later layout's system BIOS); the
// window is left as it was.
std::vector<Walked> walk_chain(ImageState& image);

// Cuts the walked element out of the chain, as a release does, and puts the
// window back into the image (window_restart).
void chain_cut(ImageState& image, const Walked& element);
