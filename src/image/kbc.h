// The keyboard-controller block: its signature test and the check of a file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console.h"

constexpr size_t KBC_FILE_PROBE = 32768;  // the file check looks at this many leading bytes

// Length of the block that starts at p (256 * k + n + 8), or 0 when the
// `available` bytes there hold no block.
uint32_t kbc_block_length(const uint8_t* p, size_t available);

// The check of a keyboard-controller file whose bytes are given: the block
// its first KBC_FILE_PROBE bytes hold, or 0 after "This file not Keyboard
// Control ROM\n" when they hold none.
uint32_t kbc_file_check(Console& con, const uint8_t* data, size_t size);
