// The boot block's micro code slot written by a build from the folder's
// boot-block-update.bin, when that file is no longer the slot's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_state.h"

// Writes `update` (one sound 2048-byte update, checked by the build) into
// the slot at file offset `at` of the image being built, when the slot may
// be written there. False, with `error` the one line the build is refused
// with, when it is not written; the image is then unchanged.
bool folder_slot_write(ImageState& image, uint64_t at, const std::vector<uint8_t>& update, std::string& error);
