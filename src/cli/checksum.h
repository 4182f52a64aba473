// The image's two checksum bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "image/image_state.h"
#include "ops/run_settings.h"
#include "platform/console.h"

// After an edit: byte A becomes the sum of bytes 0..A-1. Byte A+1, when it
// held the sum of its block (`page`) as the image was read, is set from the
// edited block again (an edit may change bytes inside it); else it moves by
// the same amount as byte A, so the difference of the two stays what it was.
// Nothing happens when the two bytes do not lie in the image.
void checksum_fix(std::vector<uint8_t>& file, uint32_t a, const PageBlock& page);

// Both bytes from scratch (--fix-checksum): A the sum of bytes 0..A-1, then
// A+1 the sum of its block, A included. Nothing else changes; nothing at all
// when the two bytes do not lie in the image.
void checksum_set(std::vector<uint8_t>& file, uint32_t a, const PageBlock& page);

// --fix-checksum says what it set: the two bytes now, and before.
void checksum_set_note(Console& con, const std::string& image_name, const std::vector<uint8_t>& file, uint32_t a,
                       const uint8_t before[2]);

// --fix-checksum IMAGE, the image name alone with no option group: fills in
// the command line (first_option past the end) and says true.
bool checksum_fix_alone(const RunSettings& settings, const std::vector<std::string>& args, CommandLine& line);
