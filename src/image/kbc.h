// The keyboard-controller block: its signature test and the check of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console.h"

constexpr size_t KBC_FILE_PROBE = 32768;  // the file check looks at this many leading bytes

// Length of the block that starts at p (256 * k + n + 8), or 0 when the
// `available` bytes there hold no block.
uint32_t kbc_block_length(const uint8_t* p, size_t available);

// Opens the file, tests its first bytes; prints "This file not Keyboard
// Control ROM\n" and returns 0 when they hold no block (or it can't be read).
uint32_t kbc_file_check(Console& con, const std::string& name);
