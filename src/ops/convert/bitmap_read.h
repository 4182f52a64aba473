// Every form of Windows bitmap a paint program writes, read into one grid of
// colours: 1, 4 and 8 bits a pixel through the colour table (uncompressed, or
// RLE8 and RLE4), 16, 24 and 32 bits a pixel holding their colour (the plain
// colour masks only), with a 40-byte or later information header, bottom row
// or top row first. The converters work on the grid, so that the same pixels
// make the same logo whatever form they came in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A colour as a colour table keeps it: blue, green, red and the table's
// reserved byte. A pixel that holds its colour has 0 there: the alpha byte
// of a 32-bit pixel is no part of its colour.
using BitmapColour = std::array<uint8_t, 4>;

// The grid indexes this many distinct colours; those of a picture of more
// are only counted.
constexpr size_t BITMAP_GRID_COLOURS = 256;

// The compression field's values that are read.
constexpr uint32_t BMP_RGB = 0;
constexpr uint32_t BMP_RLE8 = 1;
constexpr uint32_t BMP_RLE4 = 2;
constexpr uint32_t BMP_BITFIELDS = 3;

struct BitmapHeader {
    uint32_t width = 0;
    uint32_t height = 0;          // rows, whichever way they are stored
    bool top_down = false;        // the first row in the file is the top one
    uint16_t bits = 0;            // per pixel: 1, 4, 8, 16, 24 or 32
    uint32_t compression = BMP_RGB;
    bool green_six_bits = false;  // 16-bit pixels of 5-6-5 bits; else 5-5-5
    uint32_t table_at = 0;        // the end of the headers and masks: the colour table, where there is one
    uint32_t pixel_offset = 0;
};

struct BitmapPicture {
    uint32_t width = 0, height = 0;
    std::vector<BitmapColour> colours;  // the distinct colours, at most BITMAP_GRID_COLOURS of them
    uint64_t colour_count = 0;          // the pixels' distinct colours, also past the grid's
    // Top row first, each left to right: the index of the pixel's colour in
    // `colours`. Empty when colour_count is past BITMAP_GRID_COLOURS.
    std::vector<uint8_t> pixels;
};

// Reads the file header and the information header of the `size` bytes at
// `b`: "" when they are those of a bitmap form this reader takes, else why
// not, to follow the bitmap's name ("is not a bitmap with a 40-byte or
// later information header", ...).
std::string bitmap_header(const uint8_t* b, size_t size, BitmapHeader& header);

// Reads the pixels of a bitmap whose header bitmap_header took: "" when
// read, else why not ("has pixel data outside the file", ...). The grid takes
// width x height bytes: the caller bounds them first. Entries of a colour
// table that lie past the file's end read as zeros; the pixels an RLE stream
// skips take entry 0.
std::string bitmap_pixels(const uint8_t* b, size_t size, const BitmapHeader& header, BitmapPicture& picture);
