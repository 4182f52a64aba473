// EPA components in the character layout and 16-colour bitmaps, built from
// the layout's table: W, H, W x H attributes, W x H glyphs of 14 bytes, the
// 70-byte icon.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace epa_fixture {

using Bytes = std::vector<uint8_t>;
using Glyph = std::array<uint8_t, 14>;

struct Cell {
    uint8_t attribute;  // background << 4 | foreground
    Glyph glyph;
};

inline Bytes icon_bytes(uint8_t seed) {
    Bytes icon(70);
    for (size_t i = 0; i < icon.size(); ++i) icon[i] = static_cast<uint8_t>(seed + i * 7);
    return icon;
}

inline Bytes cells_data(uint8_t width, uint8_t height, const std::vector<Cell>& cells, const Bytes& icon) {
    Bytes d = {width, height};
    for (const Cell& c : cells) d.push_back(c.attribute);
    for (const Cell& c : cells) d.insert(d.end(), c.glyph.begin(), c.glyph.end());
    d.insert(d.end(), icon.begin(), icon.end());
    return d;
}

// A glyph drawn away from the cell's edges (lines 2-11, pixels 1-6), so that
// the picture's outer ring is all background.
inline Glyph inner_glyph(uint32_t seed) {
    Glyph g{};
    for (size_t line = 2; line < 12; ++line) {
        uint8_t bits = static_cast<uint8_t>((seed * 37 + line * 11) & 0x7E);
        g[line] = bits ? bits : 0x18;
    }
    return g;
}

// 17 x 6 on blue: letters in white and yellow, with blank cells that carry
// their row's most common foreground, as the boards' own components do.
inline Bytes logo_17x6(const Bytes& icon) {
    std::vector<Cell> cells;
    for (uint32_t i = 0; i < 17 * 6; ++i) {
        uint32_t row = i / 17, column = i % 17;
        // The all-blank last row takes the picture's most common foreground.
        uint8_t row_fg = row % 2 && row != 5 ? 0x0E : 0x0F;
        bool blank = column % 5 == 4 || row == 5;
        uint8_t fg = (column % 3 == 0 && !blank) ? (row_fg == 0x0E ? 0x0F : 0x0E) : row_fg;
        if (blank) cells.push_back({static_cast<uint8_t>(0x10 | row_fg), Glyph{}});
        else cells.push_back({static_cast<uint8_t>(0x10 | fg), inner_glyph(i)});
    }
    return cells_data(17, 6, cells, icon);
}

// 10 x 4 on black: every other text-mode colour as a foreground.
inline Bytes chart_10x4(const Bytes& icon) {
    std::vector<Cell> cells;
    for (uint32_t i = 0; i < 40; ++i) cells.push_back({static_cast<uint8_t>(1 + i % 15), inner_glyph(i)});
    return cells_data(10, 4, cells, icon);
}

using Colour = std::array<uint8_t, 3>;  // red, green, blue

// A 4-bit uncompressed bitmap with the colour table `table` (up to 16
// entries); `value(x, y)` is the table index at column x of row y from the top.
inline Bytes bitmap(uint32_t width, uint32_t height, const std::vector<Colour>& table,
                    const std::function<uint8_t(uint32_t, uint32_t)>& value) {
    uint32_t row = (width + 7) / 8 * 4;
    uint32_t offset = 54 + 64;
    Bytes b(offset + size_t{row} * height, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (size_t k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    b[26] = 1;
    b[28] = 4;
    for (size_t i = 0; i < table.size() && i < 16; ++i) {
        b[54 + 4 * i] = table[i][2];
        b[55 + 4 * i] = table[i][1];
        b[56 + 4 * i] = table[i][0];
    }
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t v = value(x, y) & 0x0F;
            b[offset + size_t{height - 1 - y} * row + x / 2] |= (x & 1) ? v : static_cast<uint8_t>(v << 4);
        }
    return b;
}

// The text-mode colours, red, green, blue.
inline const std::vector<Colour>& text_colours() {
    static const std::vector<Colour> c = {
        {0, 0, 0},    {0, 0, 170},    {0, 170, 0},    {0, 170, 170},  {170, 0, 0},    {170, 0, 170},
        {170, 85, 0}, {170, 170, 170}, {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
        {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
    };
    return c;
}

}  // namespace epa_fixture
