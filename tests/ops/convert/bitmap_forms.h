// Bitmaps of every form a paint program writes, made from one grid of
// colours by the tests' own writer (independent of the tool's reader): 1, 4
// and 8 bits a pixel through a colour table, RLE4 and RLE8, 16 bits of 5-5-5
// and 5-6-5, 24 and 32 bits (with colour masks or without), 40-, 108- and
// 124-byte information headers, bottom row or top row first.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bitmap_forms {

using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;  // red, green, blue

// Top row first, each row left to right.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<Rgb> pixels;
    const Rgb& at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

// The distinct colours, in the order of the rows top first.
inline std::vector<Rgb> colours_of(const Picture& p) {
    std::vector<Rgb> c;
    for (const Rgb& rgb : p.pixels)
        if (std::find(c.begin(), c.end(), rgb) == c.end()) c.push_back(rgb);
    return c;
}

constexpr uint32_t RGB = 0, RLE8 = 1, RLE4 = 2, BITFIELDS = 3;

struct Form {
    const char* name;
    uint16_t bits;
    uint32_t compression;
    uint32_t info;  // information header size: 40, 108 or 124
    bool top_down;
    bool six_bit_green;  // 16 bits: 5-6-5 masks
};

// The forms, the 4-bit bottom-up one first: the one the others are compared with.
inline const std::vector<Form>& all_forms() {
    static const std::vector<Form> forms = {
        {"4-bit", 4, RGB, 40, false, false},
        {"1-bit", 1, RGB, 40, false, false},
        {"4-bit top-down", 4, RGB, 40, true, false},
        {"4-bit, 108-byte header", 4, RGB, 108, false, false},
        {"RLE4", 4, RLE4, 40, false, false},
        {"8-bit", 8, RGB, 40, false, false},
        {"8-bit, 124-byte header", 8, RGB, 124, false, false},
        {"RLE8", 8, RLE8, 40, false, false},
        {"16-bit 5-5-5", 16, RGB, 40, false, false},
        {"16-bit 5-6-5 masks", 16, BITFIELDS, 40, false, true},
        {"16-bit 5-5-5 masks, 108-byte header", 16, BITFIELDS, 108, false, false},
        {"24-bit", 24, RGB, 40, false, false},
        {"24-bit top-down", 24, RGB, 40, true, false},
        {"32-bit", 32, RGB, 40, false, false},
        {"32-bit masks, 124-byte header", 32, BITFIELDS, 124, false, false},
        {"32-bit top-down, 108-byte header", 32, RGB, 108, true, false},
    };
    return forms;
}

namespace detail {

inline void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

// RLE of one row of table indices: runs of two or more alike, absolute
// stretches of three or more, single pixels as runs of one; then the
// row's end mark.
inline void rle_row(Bytes& out, const std::vector<uint8_t>& row, bool four) {
    size_t i = 0, n = row.size();
    auto same_run = [&](size_t at) {
        size_t k = at;
        while (k < n && k - at < 255 && row[k] == row[at]) ++k;
        return k - at;
    };
    while (i < n) {
        size_t run = same_run(i);
        if (run >= 2 || i + 1 == n) {
            out.push_back(static_cast<uint8_t>(run));
            out.push_back(four ? static_cast<uint8_t>(row[i] << 4 | row[i]) : row[i]);
            i += run;
            continue;
        }
        size_t j = i;
        while (j < n && j - i < 255 && (j + 1 == n || same_run(j) < 2)) ++j;
        size_t count = j - i;
        if (count < 3) {
            out.push_back(1);
            out.push_back(four ? static_cast<uint8_t>(row[i] << 4) : row[i]);
            ++i;
            continue;
        }
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(count));
        size_t start = out.size();
        for (size_t k = 0; k < count; ++k) {
            if (!four) out.push_back(row[i + k]);
            else if (k % 2 == 0) out.push_back(static_cast<uint8_t>(row[i + k] << 4));
            else out.back() |= row[i + k];
        }
        if ((out.size() - start) % 2) out.push_back(0);
        i = j;
    }
    out.push_back(0);
    out.push_back(0);
}

inline uint32_t channel_bits(uint8_t v, uint32_t bits) { return v >> (8 - bits); }

}  // namespace detail

// The picture in the form. The colour table lists the picture's colours in
// reverse order of first use (at its high end for 8 bits, among unused
// entries), so that a table index is never the logo's palette entry; 32-bit
// pixels carry a varying alpha byte.
inline Bytes bitmap_of(const Picture& p, const Form& f) {
    using namespace detail;
    const std::vector<Rgb> colours = colours_of(p);
    const bool table = f.bits <= 8;
    const uint32_t entries = table ? 1u << f.bits : 0;
    const bool masks_after = f.compression == BITFIELDS && f.info == 40;
    const uint32_t table_at = 14 + f.info + (masks_after ? 12 : 0);
    const uint32_t offset = table_at + 4 * entries;
    auto index_of = [&](const Rgb& c) {
        size_t k = std::find(colours.begin(), colours.end(), c) - colours.begin();
        return static_cast<uint8_t>(entries - 1 - k);
    };

    Bytes pixels;
    const uint32_t stride = (p.width * f.bits + 31) / 32 * 4;
    for (uint32_t r = 0; r < p.height; ++r) {
        uint32_t y = f.top_down ? r : p.height - 1 - r;
        std::vector<uint8_t> indices;
        for (uint32_t x = 0; x < p.width; ++x) indices.push_back(table ? index_of(p.at(x, y)) : 0);
        if (f.compression == RLE8 || f.compression == RLE4) {
            rle_row(pixels, indices, f.compression == RLE4);
            continue;
        }
        Bytes row(stride, 0);
        for (uint32_t x = 0; x < p.width; ++x) {
            const Rgb& c = p.at(x, y);
            switch (f.bits) {
            case 1: row[x / 8] |= static_cast<uint8_t>((indices[x] & 1) << (7 - x % 8)); break;
            case 4: row[x / 2] |= static_cast<uint8_t>(x % 2 ? indices[x] : indices[x] << 4); break;
            case 8: row[x] = indices[x]; break;
            case 16: {
                uint32_t v = f.six_bit_green
                                 ? channel_bits(c[0], 5) << 11 | channel_bits(c[1], 6) << 5 | channel_bits(c[2], 5)
                                 : channel_bits(c[0], 5) << 10 | channel_bits(c[1], 5) << 5 | channel_bits(c[2], 5);
                put16(row, 2 * x, v);
                break;
            }
            case 24:
                row[3 * x] = c[2];
                row[3 * x + 1] = c[1];
                row[3 * x + 2] = c[0];
                break;
            default:
                row[4 * x] = c[2];
                row[4 * x + 1] = c[1];
                row[4 * x + 2] = c[0];
                row[4 * x + 3] = static_cast<uint8_t>(0x11 * (x + y));  // alpha: no part of the colour
                break;
            }
        }
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    if (f.compression == RLE8 || f.compression == RLE4) {
        pixels.push_back(0);
        pixels.push_back(1);
    }

    Bytes b(offset, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 10, offset);
    put32(b, 14, f.info);
    put32(b, 18, p.width);
    put32(b, 22, f.top_down ? 0u - p.height : p.height);
    put16(b, 26, 1);
    put16(b, 28, f.bits);
    put32(b, 30, f.compression);
    put32(b, 34, static_cast<uint32_t>(pixels.size()));
    put32(b, 46, entries);
    if (f.info >= 108) put32(b, 70, 0x73524742);  // "sRGB" colour space
    if (f.compression == BITFIELDS) {
        if (f.bits == 16 && f.six_bit_green) {
            put32(b, 54, 0xF800), put32(b, 58, 0x07E0), put32(b, 62, 0x001F);
        } else if (f.bits == 16) {
            put32(b, 54, 0x7C00), put32(b, 58, 0x03E0), put32(b, 62, 0x001F);
        } else {
            put32(b, 54, 0x00FF0000), put32(b, 58, 0x0000FF00), put32(b, 62, 0x000000FF);
            if (f.info >= 108) put32(b, 66, 0xFF000000);
        }
    }
    for (uint32_t i = 0; i < entries; ++i) {
        // Unused entries hold one grey that no picture here uses.
        Rgb c = i >= entries - colours.size() ? colours[entries - 1 - i] : Rgb{0x5A, 0x5A, 0x5A};
        b[table_at + 4 * i] = c[2];
        b[table_at + 4 * i + 1] = c[1];
        b[table_at + 4 * i + 2] = c[0];
    }
    b.insert(b.end(), pixels.begin(), pixels.end());
    put32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

// Whether the form can hold the picture: a table of 2^bits entries for its
// colours, 16 bits only for channels that 5 (and 6) bits keep exactly.
inline bool holds(const Form& f, const Picture& p) {
    if (f.bits <= 8) return colours_of(p).size() <= (1u << f.bits);
    if (f.bits != 16) return true;
    // A channel widened from 5 or 6 bits repeats its top bits below: 0, 8,
    // 16, 24 and 255 come back as they were.
    for (const Rgb& c : p.pixels)
        for (uint8_t v : c)
            if (v != 0xFF && (v % 8 != 0 || v > 0x18)) return false;
    return true;
}

}  // namespace bitmap_forms
