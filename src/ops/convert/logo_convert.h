// Converts a Windows bitmap of at most 16 colours (any form bitmap_read.h
// reads) into the planar logo file that logo components hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ops/convert/planar_logo.h"
#include "platform/console.h"

// A converted row is four bit planes of ceil(W / 8) bytes; the row buffers
// hold 2,576 bytes, which bounds the width.
constexpr uint32_t LOGO_MAX_ROW_BYTES = 2576;
constexpr uint32_t LOGO_MAX_WIDTH = LOGO_MAX_ROW_BYTES * 2;

// Writes the planar logo file; false (after a one-line message on standard
// error, and with no target left behind) when refused, also when the
// picture has more colours than the palette has free entries for.
// A flag of 0 reserves its entries: reserve_epa grey 7 and blue 9, reserve_black_white black 0 and white 15.
// The logo begins with `tag`: the add path gives the one the image's boards draw.
// The palette entries the flags leave free for the picture's colours: 16
// less the reserved ones (a colour equal to a reserved one takes that entry).
unsigned logo_free_entries(uint16_t reserve_epa, uint16_t reserve_black_white);

bool convert_logo_bitmap(Console& con, const std::string& source, const std::string& target,
                         uint16_t reserve_epa, uint16_t reserve_black_white, const LogoTag& tag = DEFAULT_LOGO_TAG);
// The same for a bitmap read already: `bitmap` holds the bytes of the file
// `source`, which messages name.
bool convert_logo_bitmap(Console& con, const std::vector<uint8_t>& bitmap, const std::string& source,
                         const std::string& target, uint16_t reserve_epa, uint16_t reserve_black_white,
                         const LogoTag& tag = DEFAULT_LOGO_TAG);
