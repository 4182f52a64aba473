// Bitmap to planar logo conversion: reads the bitmap's pixels, builds the
// 16-entry palette in order of first use and writes every row as four bit
// planes.
#include "ops/convert/logo_convert.h"

#include <algorithm>
#include <array>
#include <vector>

#include "lzh/member.h"
#include "lzh/unpack.h"
#include "ops/convert/bitmap_read.h"
#include "ops/convert/converter_write.h"
#include "ops/convert/logo_pictures.h"
#include "platform/files.h"

namespace {

constexpr uint32_t LOGO_MAX_HEIGHT = 0xFFFF;  // the logo header keeps H in 16 bits
constexpr size_t PALETTE_ENTRIES = 16;
constexpr uint8_t NO_ENTRY = PALETTE_ENTRIES;  // a colour that found no room
constexpr uint8_t NOT_LOOKED_UP = 0xFF;

using Colour = BitmapColour;

struct LogoPalette {
    std::array<Colour, PALETTE_ENTRIES> colour{};
    // An entry holds a colour, reserved or met. Kept apart from the colour so
    // that a bitmap colour of four 0xFF bytes takes an entry of its own
    // instead of matching every free one.
    std::array<bool, PALETTE_ENTRIES> taken{};
};

// R: 4 x ceil(W / 8), four planes of whole bytes (for widths the logo takes).
uint32_t logo_row_bytes(uint32_t width) { return (width + 7) / 8 * 4; }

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

// Reads the bitmap and checks it against the logo's bounds before anything
// is written, so that a refused source leaves no target; "" or the refusal,
// to follow the source's name.
std::string read_source(const std::vector<uint8_t>& file, BitmapPicture& picture) {
    BitmapHeader header;
    std::string refusal = bitmap_header(file.data(), file.size(), header);
    if (!refusal.empty()) return refusal;
    if (header.width > LOGO_MAX_WIDTH) return "is wider than " + std::to_string(LOGO_MAX_WIDTH) + " pixels";
    if (header.height > LOGO_MAX_HEIGHT) return "is higher than " + std::to_string(LOGO_MAX_HEIGHT) + " rows";
    // A logo larger than any unpack may be could never be read back; the
    // bound also holds the grid of a small RLE file that claims a vast picture.
    uint64_t planes = uint64_t{logo_row_bytes(header.width)} * header.height;
    if (planes > UNPACK_LIMIT)
        return "makes a logo of " + std::to_string(planes) + " bytes, more than a component may unpack to (" +
               std::to_string(UNPACK_LIMIT) + ")";
    return bitmap_pixels(file.data(), file.size(), header, picture);
}

// The rows bottom row first, as a bottom-up bitmap stores them, which fixes
// the palette order; each put at its top-first place in the logo after its
// header. `entry_of` keeps the palette index of each of the picture's
// colours once placed. False when a colour found no free entry.
bool convert_rows(const BitmapPicture& picture, LogoPalette& palette, std::vector<uint8_t>& logo) {
    const uint32_t row_bytes = logo_row_bytes(picture.width), plane_bytes = row_bytes / 4;
    std::array<uint8_t, BITMAP_GRID_COLOURS> entry_of;
    entry_of.fill(NOT_LOOKED_UP);
    for (uint32_t y = picture.height; y-- > 0;) {
        const uint8_t* row = picture.pixels.data() + size_t{y} * picture.width;  // a picture 0 wide has no pixels at all
        uint8_t* planes = logo.data() + PLANAR_LOGO_HEADER + uint64_t{y} * row_bytes;
        for (uint32_t x = 0; x < picture.width; ++x) {
            uint8_t& index = entry_of[row[x]];
            if (index == NOT_LOOKED_UP) index = palette_index(palette, picture.colours[row[x]]);
            if (index == NO_ENTRY) return false;
            uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            for (uint32_t p = 0; p < 4; ++p)
                if (index & (1u << p)) planes[p * plane_bytes + x / 8] |= bit;
        }
    }
    return true;
}

void put_trailer(std::vector<uint8_t>& logo, const LogoPalette& palette) {
    const uint8_t mark[4] = {'R', 'G', 'B', ' '};
    logo.insert(logo.end(), mark, mark + 4);
    for (size_t i = 0; i < PALETTE_ENTRIES; ++i)
        for (size_t k = 0; k < 3; ++k)
            logo.push_back(palette.taken[i] ? static_cast<uint8_t>(palette.colour[i][k] >> 2) : 0x3F);
}

}  // namespace

unsigned logo_free_entries(uint16_t reserve_epa, uint16_t reserve_black_white) {
    LogoPalette palette = initial_palette(reserve_epa, reserve_black_white);
    return static_cast<unsigned>(std::count(palette.taken.begin(), palette.taken.end(), false));
}

bool convert_logo_bitmap(Console& con, const std::string& source, const std::string& target, uint16_t reserve_epa,
                         uint16_t reserve_black_white, const LogoTag& tag) {
    std::vector<uint8_t> file;
    if (!file_read_all(source, file)) {
        console_error_printf(con, "%s can't be read\n", source.c_str());
        return false;
    }
    return convert_logo_bitmap(con, file, source, target, reserve_epa, reserve_black_white, tag);
}

bool convert_logo_bitmap(Console& con, const std::vector<uint8_t>& file, const std::string& source,
                         const std::string& target, uint16_t reserve_epa, uint16_t reserve_black_white,
                         const LogoTag& tag) {
    BitmapPicture picture;
    std::string refusal = read_source(file, picture);
    if (!refusal.empty()) {
        console_error_printf(con, "%s %s\n", source.c_str(), refusal.c_str());
        return false;
    }

    const size_t pixel_bytes = size_t{logo_row_bytes(picture.width)} * picture.height;
    std::vector<uint8_t> logo(PLANAR_LOGO_HEADER + pixel_bytes, 0);
    std::copy(tag.begin(), tag.end(), logo.begin());
    put_le16(&logo[4], static_cast<uint16_t>(picture.width));
    put_le16(&logo[6], static_cast<uint16_t>(picture.height));
    LogoPalette palette = initial_palette(reserve_epa, reserve_black_white);
    // A picture of more colours than the grid indexes has more than any palette holds.
    if (picture.colour_count > BITMAP_GRID_COLOURS || !convert_rows(picture, palette, logo)) {
        std::string line = too_many_colours(source, picture.colour_count, logo_free_entries(reserve_epa, reserve_black_white),
                                            reserve_epa == 0 ? "EPA logo" : "logo");
        console_error_printf(con, "%s\n", line.c_str());
        return false;
    }
    put_trailer(logo, palette);
    return converter_write(con, target, logo);
}
