// Putting a keyboard-controller block in front of the component chain.
#pragma once

#include <cstdint>

#include "image/image_state.h"

struct KbcInsertion {
    bool inserted = false;
    uint32_t over = 0;  // when refused: how far the moved chain would reach past the area (the Over of the no-room message)
};

// Moves the whole chain up by `length` bytes and puts the block at window
// offset 0 of the first half. `end` is the end of the chain in the half the
// window holds. Afterwards the window holds the first half, block included
// and not yet stored. When the moved chain would not fit, nothing changes.
KbcInsertion kbc_insert(ImageState& image, uint32_t end, const uint8_t* block, uint32_t length);
