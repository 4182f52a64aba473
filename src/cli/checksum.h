// What the driver says of the checksum bytes, and --fix-checksum with the
// image name alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "image/checksum.h"
#include "ops/run_settings.h"
#include "platform/console.h"

// --fix-checksum says what it set: the two bytes now, and before.
void checksum_set_note(Console& con, const std::string& image_name, const std::vector<uint8_t>& file, uint32_t a,
                       const uint8_t before[2]);

// The same for the later layout's byte G, said first: `before` is how it stood.
void checksum_g_note(Console& con, const std::string& image_name, const std::vector<uint8_t>& file,
                     const GByteState& before);

// --fix-checksum IMAGE, the image name alone with no option group: fills in
// the command line (first_option past the end) and says true.
bool checksum_fix_alone(const RunSettings& settings, const std::vector<std::string>& args, CommandLine& line);
