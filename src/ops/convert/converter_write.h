// Writing a converter's result, the work file the add path packs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"

// Writes the bytes as a new file of the run at `target` (never through a link
// that stands there); false after "%s can't be created\n" or, when the bytes
// could not all be written (no target is left then), "%s can't be written\n".
bool converter_write(Console& con, const std::string& target, const std::vector<uint8_t>& bytes);
