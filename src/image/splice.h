// Cutting bytes out of the compressed area: the rest of the chain moves down
// and the freed end becomes erased flash.
#pragma once

#include <cstdint>

#include "image/image_state.h"

// Removes s bytes at window position p; the bytes behind them move down up to
// the free end of the area (free_end_of), which the bytes from there on keep.
// In a two-half image whose window holds the first half, the bytes move
// across the half boundary in image.file, and the window is left holding the
// changed second half (HalfState::second). Otherwise only the window changes. A
// range that starts outside the area, or runs past the free end of its last
// half, moves nothing. In the later layout p is a file offset, the rest of
// the flat chain moves down up to its old end (the FFh byte that ends it),
// FFh fills up to there, and the bytes after it stay.
void splice_out(ImageState& image, uint32_t p, uint32_t s);
