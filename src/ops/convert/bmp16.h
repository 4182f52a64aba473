// The 16-colour bitmap the logo converters write: a 14-byte file header, a
// 40-byte information header, 16 colours of blue, green, red and a reserved
// byte, then 4 bits a pixel, bottom row first. (They read every form through
// bitmap_read.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t BMP_HEADERS = 54;  // 14-byte file header + 40-byte information header
constexpr uint32_t BMP_INFO_SIZE = 40;
constexpr size_t BMP_COLOUR_TABLE = BMP_HEADERS;
constexpr size_t COLOUR_TABLE_BYTES = 64;  // 16 entries of blue, green, red, reserved
constexpr uint32_t BMP_PIXELS_AT = BMP_HEADERS + COLOUR_TABLE_BYTES;

// A bitmap of width x height pixels with room for `image_bytes` of pixels
// after the colour table, all zeros but its headers: the colours and the
// pixels are the caller's.
std::vector<uint8_t> bmp16_make(uint32_t width, uint32_t height, uint32_t image_bytes);

