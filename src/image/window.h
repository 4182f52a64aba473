// The window's loads and stores, for the image room alone: every other room
// moves the window through the chain walk (chain_walk.h) or window_restart,
// so that no caller has to remember which half it holds.
#pragma once

#include "image/image_state.h"

// Loads the named half into the window and sets half_state.
void window_load(ImageState& image, HalfState half);
// Writes the whole window back to the file place of the half it holds.
void window_store(ImageState& image);
// The window's WINDOW_SIZE bytes, to read: in the file while the window is
// in place, else the copy.
const uint8_t* window_bytes(const ImageState& image);
// The copy, to write: a window in place is copied first and stays a copy.
uint8_t* window_for_writing(ImageState& image);
