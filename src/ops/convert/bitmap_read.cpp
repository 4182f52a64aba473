// The bitmap reader: the headers checked, then the pixels decoded into table
// indices (1, 4 and 8 bits, RLE or not) or colours (16, 24 and 32 bits), and
// each distinct colour given its place in the grid's list.
#include "ops/convert/bitmap_read.h"

#include <unordered_map>

#include "lzh/member.h"

namespace {

constexpr size_t FILE_HEADER = 14;
constexpr size_t MASKS_AT = FILE_HEADER + 40;  // where the colour masks follow a 40-byte header, or lie in a later one
constexpr size_t MASK_BYTES = 12;              // red, green, blue
constexpr uint32_t ALL_24_BIT_COLOURS = 1u << 24;

// The information header sizes of the forms read: the 40-byte one, the two
// that added the masks, and the two that added colour spaces.
constexpr std::array<uint32_t, 5> INFO_SIZES = {40, 52, 56, 108, 124};

struct Masks {
    uint32_t red, green, blue;
    bool operator==(const Masks& o) const { return red == o.red && green == o.green && blue == o.blue; }
};
constexpr Masks MASKS_555 = {0x7C00, 0x03E0, 0x001F};
constexpr Masks MASKS_565 = {0xF800, 0x07E0, 0x001F};
constexpr Masks MASKS_888 = {0x00FF0000, 0x0000FF00, 0x000000FF};

uint32_t key_of(const BitmapColour& c) {
    return uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16 | uint32_t{c[3]} << 24;
}

// Gives each distinct colour its index in the picture's list. Past the
// grid's colours they are only counted: a 32-bit set of all 24-bit colours
// takes their place (only pixels that hold their colour can have so many,
// and their reserved byte is 0).
struct ColourList {
    BitmapPicture& picture;
    std::unordered_map<uint32_t, uint8_t> index;
    std::vector<bool> seen;
    uint32_t last_key = 0;
    uint8_t last_index = 0;
    bool any = false;

    uint8_t add(const BitmapColour& colour) {
        uint32_t key = key_of(colour);
        if (any && key == last_key) return last_index;  // runs of one colour are the common case
        any = true;
        last_key = key;
        auto found = index.find(key);
        if (found != index.end()) return last_index = found->second;
        if (picture.colour_count < BITMAP_GRID_COLOURS) {
            last_index = static_cast<uint8_t>(picture.colour_count++);
            index.emplace(key, last_index);
            picture.colours.push_back(colour);
            return last_index;
        }
        if (seen.empty()) {
            seen.assign(ALL_24_BIT_COLOURS, false);
            for (const auto& entry : index) seen[entry.first % ALL_24_BIT_COLOURS] = true;
        }
        if (!seen[key % ALL_24_BIT_COLOURS]) {
            seen[key % ALL_24_BIT_COLOURS] = true;
            ++picture.colour_count;
        }
        // Not in the list: the grid is dropped at the end.
        last_index = 0;
        any = false;
        return 0;
    }
};

uint8_t byte_or_zero(const uint8_t* b, size_t size, uint64_t at) { return at < size ? b[at] : 0; }

// A 5- or 6-bit channel spread over 8 bits, its top bits repeated below.
uint8_t widen(uint32_t value, uint32_t bits) {
    return static_cast<uint8_t>(bits == 5 ? (value << 3 | value >> 2) : (value << 2 | value >> 4));
}

// The pixel at column x of a stored row, for the forms that hold colours.
BitmapColour held_colour(const BitmapHeader& h, const uint8_t* row, uint32_t x) {
    switch (h.bits) {
    case 16: {
        uint32_t v = le16(row + 2 * size_t{x});
        uint32_t green_bits = h.green_six_bits ? 6 : 5;
        uint32_t red = h.green_six_bits ? v >> 11 : (v >> 10) & 0x1F;
        return {widen(v & 0x1F, 5), widen((v >> 5) & ((1u << green_bits) - 1), green_bits), widen(red, 5), 0};
    }
    case 24: return {row[3 * size_t{x}], row[3 * size_t{x} + 1], row[3 * size_t{x} + 2], 0};
    default: return {row[4 * size_t{x}], row[4 * size_t{x} + 1], row[4 * size_t{x} + 2], 0};  // 32: alpha left out
    }
}

// The table index at column x of a stored row of 1, 4 or 8 bits a pixel
// (the leftmost pixel in the high bits).
uint8_t table_index(uint16_t bits, const uint8_t* row, uint32_t x) {
    switch (bits) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4);
    default: return row[x];
    }
}

// Where stored row r (the file's order) lies in the grid, top row first.
size_t grid_row(const BitmapHeader& h, uint32_t r) { return size_t{h.top_down ? r : h.height - 1 - r} * h.width; }

// RLE8 or RLE4 into table indices, bottom row first. A run or a move that
// leaves the picture is refused rather than cut; the stream may end without
// its end mark once every row has been ended.
std::string decode_rle(const uint8_t* b, size_t size, const BitmapHeader& h, std::vector<uint8_t>& grid) {
    const bool four = h.compression == BMP_RLE4;
    const std::string outside = "has RLE data outside its width and height";
    uint64_t at = h.pixel_offset;
    uint32_t x = 0, row = 0;
    auto put = [&](uint8_t value) {
        if (x >= h.width || row >= h.height) return false;
        grid[grid_row(h, row) + x++] = value;
        return true;
    };
    for (;;) {
        if (at + 2 > size) {
            if (row >= h.height || (row + 1 == h.height && x == h.width)) return "";
            return "has RLE data cut short";
        }
        uint8_t count = b[at], value = b[at + 1];
        at += 2;
        if (count != 0) {
            // A run: one value, or for RLE4 two that alternate.
            for (uint32_t k = 0; k < count; ++k)
                if (!put(four ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value)) return outside;
            continue;
        }
        switch (value) {
        case 0:  // end of the row
            ++row;
            x = 0;
            break;
        case 1:  // end of the picture
            return "";
        case 2: {  // a move right and up
            if (at + 2 > size) return "has RLE data cut short";
            uint32_t right = b[at], up = b[at + 1];
            at += 2;
            if (uint64_t{x} + right > h.width || uint64_t{row} + up >= h.height) return outside;
            x += right;
            row += up;
            break;
        }
        default: {  // `value` pixels as they are, padded to a 16-bit boundary
            uint64_t bytes = four ? (value + 1u) / 2 : value;
            if (at + bytes > size) return "has RLE data cut short";
            for (uint32_t k = 0; k < value; ++k) {
                uint8_t pair = b[at + (four ? k / 2 : k)];
                if (!put(four ? ((k & 1) ? (pair & 0x0F) : (pair >> 4)) : pair)) return outside;
            }
            at += bytes + (bytes & 1);
            break;
        }
        }
    }
}

// Table indices to the picture's colours, each table entry looked up once.
void colours_from_table(const uint8_t* b, size_t size, const BitmapHeader& h, ColourList& list,
                        std::vector<uint8_t>& grid) {
    std::array<int16_t, 256> index_of;
    index_of.fill(-1);
    for (uint8_t& pixel : grid) {
        if (index_of[pixel] < 0) {
            uint64_t at = h.table_at + 4 * uint64_t{pixel};
            BitmapColour c{byte_or_zero(b, size, at), byte_or_zero(b, size, at + 1), byte_or_zero(b, size, at + 2),
                           byte_or_zero(b, size, at + 3)};
            index_of[pixel] = list.add(c);
        }
        pixel = static_cast<uint8_t>(index_of[pixel]);
    }
}

}  // namespace

std::string bitmap_header(const uint8_t* b, size_t size, BitmapHeader& h) {
    const std::string not_read = "is not a bitmap with a 40-byte or later information header";
    if (size < FILE_HEADER + 4 || b[0] != 'B' || b[1] != 'M') return not_read;
    uint32_t info = le32(b + FILE_HEADER);
    bool known = false;
    for (uint32_t s : INFO_SIZES) known = known || s == info;
    if (!known || size < FILE_HEADER + info) return not_read;
    h = BitmapHeader{};
    h.width = le32(b + 18);
    int32_t height = static_cast<int32_t>(le32(b + 22));
    h.top_down = height < 0;
    // The magnitude in 32 bits: -2^31 too.
    h.height = h.top_down ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
    h.bits = le16(b + 28);
    h.compression = le32(b + 30);
    h.pixel_offset = le32(b + 10);
    h.table_at = static_cast<uint32_t>(FILE_HEADER + info);
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        return "has " + std::to_string(h.bits) + " bits per pixel (1, 4, 8, 16, 24 and 32 are read)";
    const bool fits = h.compression == BMP_RGB || (h.compression == BMP_RLE8 && h.bits == 8) ||
                      (h.compression == BMP_RLE4 && h.bits == 4) ||
                      (h.compression == BMP_BITFIELDS && (h.bits == 16 || h.bits == 32));
    if (!fits)
        return "is compressed in a way this tool does not read (compression " + std::to_string(h.compression) + " at " +
               std::to_string(h.bits) + " bits per pixel)";
    if ((h.compression == BMP_RLE8 || h.compression == BMP_RLE4) && h.top_down)
        return "is a top-down compressed bitmap, which the format does not allow";
    if (h.compression == BMP_BITFIELDS) {
        // A 40-byte header has the masks after it; the later ones hold them.
        if (info == 40) h.table_at += MASK_BYTES;
        if (size < MASKS_AT + MASK_BYTES) return "has its colour masks outside the file";
        Masks m{le32(b + MASKS_AT), le32(b + MASKS_AT + 4), le32(b + MASKS_AT + 8)};
        h.green_six_bits = h.bits == 16 && m == MASKS_565;
        if (!(h.bits == 16 ? m == MASKS_555 || m == MASKS_565 : m == MASKS_888))
            return "has colour masks other than the plain ones (5-5-5 or 5-6-5 bits, 8 bits a colour)";
    }
    return "";
}

std::string bitmap_pixels(const uint8_t* b, size_t size, const BitmapHeader& h, BitmapPicture& picture) {
    picture = BitmapPicture{};
    if (h.pixel_offset < h.table_at) return "has its pixel data inside its header";
    const bool rle = h.compression == BMP_RLE8 || h.compression == BMP_RLE4;
    const uint64_t stride = (uint64_t{h.width} * h.bits + 31) / 32 * 4;
    // Compared by division: stride x height may pass 64 bits.
    if (h.pixel_offset > size || (!rle && h.height != 0 && stride > (size - h.pixel_offset) / h.height))
        return "has pixel data outside the file";
    picture.width = h.width;
    picture.height = h.height;
    std::vector<uint8_t>& grid = picture.pixels;
    grid.assign(size_t{h.width} * h.height, 0);
    ColourList list{picture, {}, {}, 0, 0, false};
    if (rle) {
        std::string fault = decode_rle(b, size, h, grid);
        if (!fault.empty()) {
            picture = BitmapPicture{};
            return fault;
        }
        colours_from_table(b, size, h, list, grid);
    } else if (h.bits <= 8) {
        for (uint32_t r = 0; r < h.height; ++r) {
            const uint8_t* row = b + h.pixel_offset + r * stride;
            uint8_t* out = grid.data() + grid_row(h, r);
            for (uint32_t x = 0; x < h.width; ++x) out[x] = table_index(h.bits, row, x);
        }
        colours_from_table(b, size, h, list, grid);
    } else {
        for (uint32_t r = 0; r < h.height; ++r) {
            const uint8_t* row = b + h.pixel_offset + r * stride;
            uint8_t* out = grid.data() + grid_row(h, r);
            for (uint32_t x = 0; x < h.width; ++x) out[x] = list.add(held_colour(h, row, x));
        }
    }
    if (picture.colour_count > BITMAP_GRID_COLOURS) {
        grid.clear();
        grid.shrink_to_fit();
    }
    return "";
}
