// The window's loads and stores, for the image room alone: every other room
// moves the window through the chain walk (chain_walk.h) or window_restart,
// so that no caller has to remember which half it holds.
#pragma once

#include "image/image_state.h"

// Loads the named half into the window and sets half_state.
void window_load(ImageState& image, HalfState half);
// Writes the whole window back to the file place of the half it holds.
void window_store(ImageState& image);
