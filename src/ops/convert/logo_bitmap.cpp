// Planar logo to bitmap: 40-byte information header, 4 bits per pixel,
// uncompressed, bottom row first, the palette scaled from 0-63 to 0-255.
#include "ops/convert/logo_bitmap.h"

#include "lzh/member.h"
#include "ops/convert/bmp16.h"
#include "ops/convert/epa_layout.h"
#include "ops/convert/planar_logo.h"

namespace {

constexpr uint8_t EPA_GREY = 0x80;  // the grey of entry 7 the EPA logo's converter reserves
constexpr uint8_t EPA_GREY_6_BITS = EPA_GREY >> 2;

}  // namespace

std::optional<std::vector<uint8_t>> logo_bitmap(const std::vector<uint8_t>& planar, bool epa) {
    // Only the whole frame: bytes after the palette would not come back.
    if (planar.empty() || planar_logo_size(planar.data(), planar.size()) != planar.size()) return std::nullopt;
    uint32_t width = le16(&planar[4]);
    uint32_t height = le16(&planar[6]);
    uint64_t row = ((width + 7) / 8) * 4;
    uint64_t planes = row * height;
    const uint8_t* palette = planar.data() + PLANAR_LOGO_HEADER + planes + 4;
    for (size_t k = 0; k < 48; ++k)
        if (palette[k] > 63) return std::nullopt;  // would not come back through the converter's shift

    // R is a multiple of 4: the bitmap row needs no padding of its own.
    std::vector<uint8_t> bmp = bmp16_make(width, height, static_cast<uint32_t>(planes));
    for (size_t i = 0; i < 16; ++i) {
        const uint8_t* entry = palette + 3 * i;
        // The EPA palette's reserved grey scales to 130: written as the 128
        // it was, it takes its reserved entry again when converted back
        // (the other reserved colours, 0 and 255, come back by themselves).
        bool grey = epa && entry[0] == EPA_GREY_6_BITS && entry[1] == EPA_GREY_6_BITS && entry[2] == EPA_GREY_6_BITS;
        for (size_t k = 0; k < 3; ++k)  // blue, green, red as the logo keeps them
            bmp[54 + 4 * i + k] = grey ? EPA_GREY : static_cast<uint8_t>((entry[k] * 255 + 31) / 63);
    }

    uint32_t plane_bytes = static_cast<uint32_t>(row / 4);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = planar.data() + PLANAR_LOGO_HEADER + uint64_t{y} * row;  // top row first
        uint8_t* dst = bmp.data() + BMP_PIXELS_AT + uint64_t{height - 1 - y} * row;
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            uint8_t index = 0;
            for (uint32_t p = 0; p < 4; ++p)
                if (src[p * plane_bytes + x / 8] & bit) index |= static_cast<uint8_t>(1u << p);
            dst[x / 2] |= (x & 1) ? index : static_cast<uint8_t>(index << 4);
        }
    }
    return bmp;
}

FolderWritten logo_folder_write(const ModelElement&, MemberData& data) {
    FolderWritten f;
    f.bitmap = logo_bitmap(data.bytes);
    f.form = f.bitmap ? FolderForm::bitmap : FolderForm::raw;
    return f;
}

std::optional<std::vector<uint8_t>> logo_folder_bytes(const std::vector<uint8_t>& data) { return logo_bitmap(data); }
