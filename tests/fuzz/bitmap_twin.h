// The 4-bit bitmap of the pixels the bitmap reader read from any form: the
// form the converters took before all others, so that every other form of
// the same pixels must convert exactly as it does.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ops/convert/bitmap_read.h"
#include "ops/convert/bmp16.h"

// The bitmap's picture, when its headers and pixels read and it has at most
// 16 colours; none otherwise.
inline std::optional<BitmapPicture> read_picture(const uint8_t* data, size_t size) {
    BitmapHeader header;
    BitmapPicture picture;
    if (!bitmap_header(data, size, header).empty() || !bitmap_pixels(data, size, header, picture).empty() ||
        picture.colour_count > 16)
        return std::nullopt;
    return picture;
}

// Bottom row first, 40-byte header, the picture's colours (their fourth
// bytes too) as the first entries of the table.
inline std::vector<uint8_t> four_bit_twin(const BitmapPicture& p) {
    const uint32_t row = (p.width + 7) / 8 * 4;
    std::vector<uint8_t> b = bmp16_make(p.width, p.height, row * p.height);
    for (size_t i = 0; i < p.colours.size(); ++i)
        for (size_t k = 0; k < 4; ++k) b[BMP_COLOUR_TABLE + 4 * i + k] = p.colours[i][k];
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            uint8_t v = p.pixels[size_t{y} * p.width + x];
            b[BMP_PIXELS_AT + size_t{p.height - 1 - y} * row + x / 2] |= (x & 1) ? v : static_cast<uint8_t>(v << 4);
        }
    return b;
}

// Whether the header claims more pixels than a fuzz input should take time
// for (an RLE stream of a few bytes may claim millions).
inline bool claims_vast_picture(const uint8_t* data, size_t size) {
    BitmapHeader header;
    return bitmap_header(data, size, header).empty() && uint64_t{header.width} * header.height > (1u << 20);
}
