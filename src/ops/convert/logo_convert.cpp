// Bitmap to planar logo conversion: checks the bitmap, builds the 16-entry
// palette in order of first use and writes every row as four bit planes.
#include "ops/convert/logo_convert.h"

#include <algorithm>
#include <array>
#include <vector>

#include "lzh/member.h"
#include "ops/convert/bmp16.h"
#include "ops/convert/converter_write.h"
#include "platform/files.h"

namespace {

constexpr uint32_t LOGO_MAX_HEIGHT = 0xFFFF;  // the logo header keeps H in 16 bits
constexpr size_t PALETTE_ENTRIES = 16;
constexpr uint8_t NO_ENTRY = PALETTE_ENTRIES;  // a colour that found no room: drawn as entry 0
constexpr uint8_t NOT_LOOKED_UP = 0xFF;

using Colour = std::array<uint8_t, 4>;

struct LogoPalette {
    std::array<Colour, PALETTE_ENTRIES> colour{};
    // An entry holds a colour, reserved or met. Kept apart from the colour so
    // that a bitmap colour of four 0xFF bytes takes an entry of its own
    // instead of matching every free one.
    std::array<bool, PALETTE_ENTRIES> taken{};
};

// What the checks found out about the source.
struct BitmapLayout {
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t row_bytes = 0;  // R: 4 x ceil(W / 8), both the padded bitmap row and the converted row
    uint32_t pixel_offset = 0;
    std::array<uint8_t, COLOUR_TABLE_BYTES> colours{};
};

void reserve(LogoPalette& palette, size_t entry, Colour colour) {
    palette.colour[entry] = colour;
    palette.taken[entry] = true;
}

LogoPalette initial_palette(uint16_t reserve_epa, uint16_t reserve_black_white) {
    LogoPalette palette;
    if (reserve_epa == 0) {
        reserve(palette, 7, {0x80, 0x80, 0x80, 0x00});
        reserve(palette, 9, {0xFF, 0x00, 0x00, 0x00});
    }
    if (reserve_black_white == 0) {
        reserve(palette, 0, {0x00, 0x00, 0x00, 0x00});
        reserve(palette, 15, {0xFF, 0xFF, 0xFF, 0x00});
    }
    return palette;
}

// The first entry holding the colour in all four bytes, else the first free
// entry (which then takes it), else NO_ENTRY.
uint8_t palette_index(LogoPalette& palette, const Colour& colour) {
    for (size_t i = 0; i < PALETTE_ENTRIES; ++i)
        if (palette.taken[i] && palette.colour[i] == colour) return static_cast<uint8_t>(i);
    for (size_t i = 0; i < PALETTE_ENTRIES; ++i)
        if (!palette.taken[i]) {
            reserve(palette, i, colour);
            return static_cast<uint8_t>(i);
        }
    return NO_ENTRY;
}

// The headers and the colour table behind them.
constexpr size_t BITMAP_HEAD = BMP_COLOUR_TABLE + COLOUR_TABLE_BYTES;

// Checks the bitmap before anything is written, so that a refused source
// leaves no target. `header` holds its first head_size bytes (up to
// BITMAP_HEAD) of file_size. Prints the refusal naming the source.
bool read_layout(Console& con, const std::string& name, const uint8_t* header, size_t head_size, uint64_t file_size,
                 BitmapLayout& layout) {
    if (const char* refusal = bmp16_refusal(header, static_cast<size_t>(std::min<uint64_t>(head_size, file_size)))) {
        console_error_printf(con, "%s %s\n", name.c_str(), refusal);
        return false;
    }
    uint32_t width = le32(&header[18]);
    if (width > LOGO_MAX_WIDTH) {
        console_error_printf(con, "%s is wider than %u pixels\n", name.c_str(), LOGO_MAX_WIDTH);
        return false;
    }
    int32_t height = static_cast<int32_t>(le32(&header[22]));
    if (height < 0) {
        console_error_printf(con, "%s is a top-down bitmap\n", name.c_str());
        return false;
    }
    if (static_cast<uint32_t>(height) > LOGO_MAX_HEIGHT) {
        console_error_printf(con, "%s is higher than %u rows\n", name.c_str(), LOGO_MAX_HEIGHT);
        return false;
    }
    // The whole 32-bit offset: for offsets below 256 this is the low byte
    // alone, and beyond that the low byte would point at the wrong bytes.
    uint32_t offset = le32(&header[10]);
    if (offset < BMP_HEADERS) {
        console_error_printf(con, "%s has its pixel data inside its header\n", name.c_str());
        return false;
    }
    layout.width = static_cast<uint16_t>(width);
    layout.height = static_cast<uint16_t>(height);
    layout.row_bytes = ((width + 7) & ~7u) / 2;
    layout.pixel_offset = offset;
    if (uint64_t{offset} + uint64_t{layout.row_bytes} * layout.height > file_size) {
        console_error_printf(con, "%s has pixel data outside the file\n", name.c_str());
        return false;
    }
    // A bitmap listing fewer than 16 colours has its pixel data, or the file's
    // end, where the later entries would be; those entries are never looked
    // up by a sound bitmap, and the ones past the end read as 0.
    size_t table_bytes = static_cast<size_t>(std::min<uint64_t>(COLOUR_TABLE_BYTES, file_size - BMP_COLOUR_TABLE));
    if (head_size < BMP_COLOUR_TABLE + table_bytes) {
        console_error_printf(con, "%s can't be read\n", name.c_str());
        return false;
    }
    std::copy(header + BMP_COLOUR_TABLE, header + BMP_COLOUR_TABLE + table_bytes, layout.colours.begin());
    return true;
}

// Converts one padded bitmap row into its four planes. `index_of` caches the
// palette index of each 4-bit value: a value's colour keeps its entry once
// placed, and a colour that found no room never finds one later.
void convert_row(const BitmapLayout& layout, LogoPalette& palette, std::array<uint8_t, PALETTE_ENTRIES>& index_of,
                 const uint8_t* row, uint8_t* planes, bool& overflow) {
    uint32_t plane_bytes = layout.row_bytes / 4;
    std::fill(planes, planes + layout.row_bytes, 0);
    for (uint32_t x = 0; x < layout.width; ++x) {
        uint8_t pair = row[x / 2];
        uint8_t value = (x & 1) ? (pair & 0x0F) : (pair >> 4);
        if (index_of[value] == NOT_LOOKED_UP) {
            const uint8_t* c = &layout.colours[value * 4u];
            index_of[value] = palette_index(palette, {c[0], c[1], c[2], c[3]});
        }
        uint8_t index = index_of[value];
        if (index == NO_ENTRY) {
            overflow = true;
            continue;
        }
        uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        for (uint32_t p = 0; p < 4; ++p)
            if (index & (1u << p)) planes[p * plane_bytes + x / 8] |= bit;
    }
}

// Rows in file order (bottom row first, which fixes the palette order), each
// put at its top-first place in the logo after its header.
void convert_rows(const std::vector<uint8_t>& pixels, const BitmapLayout& layout, LogoPalette& palette,
                  std::vector<uint8_t>& logo, bool& overflow) {
    std::array<uint8_t, PALETTE_ENTRIES> index_of;
    index_of.fill(NOT_LOOKED_UP);
    const uint8_t* row = pixels.data();
    for (uint32_t y = layout.height; y-- > 0; row += layout.row_bytes)
        convert_row(layout, palette, index_of, row, logo.data() + PLANAR_LOGO_HEADER + uint64_t{y} * layout.row_bytes, overflow);
}

void put_trailer(std::vector<uint8_t>& logo, const LogoPalette& palette) {
    const uint8_t mark[4] = {'R', 'G', 'B', ' '};
    logo.insert(logo.end(), mark, mark + 4);
    for (size_t i = 0; i < PALETTE_ENTRIES; ++i)
        for (size_t k = 0; k < 3; ++k)
            logo.push_back(palette.taken[i] ? static_cast<uint8_t>(palette.colour[i][k] >> 2) : 0x3F);
}

}  // namespace

namespace {

// The rows of a checked bitmap into the planar logo file at `target`.
bool convert_pixels(Console& con, const BitmapLayout& layout, const std::vector<uint8_t>& pixels,
                    const std::string& source, const std::string& target, uint16_t reserve_epa,
                    uint16_t reserve_black_white, const LogoTag& tag) {
    std::vector<uint8_t> logo(PLANAR_LOGO_HEADER + pixels.size(), 0);
    std::copy(tag.begin(), tag.end(), logo.begin());
    put_le16(&logo[4], layout.width);
    put_le16(&logo[6], layout.height);
    LogoPalette palette = initial_palette(reserve_epa, reserve_black_white);
    bool overflow = false;
    convert_rows(pixels, layout, palette, logo, overflow);
    put_trailer(logo, palette);
    if (!converter_write(con, target, logo)) return false;
    if (overflow)
        console_error_printf(con, "%s has more colours than the logo palette has room for; the others are drawn with entry 0\n",
                             source.c_str());
    return true;
}

}  // namespace

bool convert_logo_bitmap(Console& con, const std::string& source, const std::string& target, uint16_t reserve_epa,
                         uint16_t reserve_black_white, const LogoTag& tag) {
    std::vector<uint8_t> head;
    uint64_t file_size = 0;
    FileRead r = file_read_prefix(source, BITMAP_HEAD, head, &file_size);
    if (r == FileRead::cannot_open || r == FileRead::no_length) {
        console_error_printf(con, "%s can't be read\n", source.c_str());
        return false;
    }
    BitmapLayout layout;
    if (!read_layout(con, source, head.data(), head.size(), file_size, layout)) return false;
    const size_t pixel_bytes = size_t{layout.row_bytes} * layout.height;
    std::vector<uint8_t> pixels;
    if (file_read_part(source, layout.pixel_offset, pixel_bytes, pixels) != FileRead::done ||
        pixels.size() != pixel_bytes) {
        file_remove(target);
        console_error_printf(con, "%s can't be read\n", source.c_str());
        return false;
    }
    return convert_pixels(con, layout, pixels, source, target, reserve_epa, reserve_black_white, tag);
}

bool convert_logo_bitmap(Console& con, const std::vector<uint8_t>& bitmap, const std::string& source,
                         const std::string& target, uint16_t reserve_epa, uint16_t reserve_black_white,
                         const LogoTag& tag) {
    BitmapLayout layout;
    if (!read_layout(con, source, bitmap.data(), std::min(bitmap.size(), BITMAP_HEAD), bitmap.size(), layout))
        return false;
    // The layout lies inside the bytes: read_layout checked it.
    const auto from = bitmap.begin() + layout.pixel_offset;
    const auto pixel_bytes = static_cast<std::ptrdiff_t>(size_t{layout.row_bytes} * layout.height);
    const std::vector<uint8_t> pixels(from, from + pixel_bytes);
    return convert_pixels(con, layout, pixels, source, target, reserve_epa, reserve_black_white, tag);
}
