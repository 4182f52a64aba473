// The bitmap reader on its own: what an RLE stream leaves out, its faults,
// the masks it takes, a colour table's fourth byte, and a picture of more
// colours than the grid indexes.
#include <gtest/gtest.h>

#include <functional>

#include "bitmap_forms.h"
#include "ops/convert/bitmap_read.h"

namespace {

using namespace bitmap_forms;

struct Read {
    std::string refusal;
    BitmapPicture picture;
};

Read read(const Bytes& b) {
    Read r;
    BitmapHeader h;
    r.refusal = bitmap_header(b.data(), b.size(), h);
    if (r.refusal.empty()) r.refusal = bitmap_pixels(b.data(), b.size(), h, r.picture);
    return r;
}

// An 8-bit RLE bitmap of 4 x 3 pixels with table entries 0 to 3 as given,
// then the stream.
Bytes rle8(const Bytes& stream, uint32_t width = 4, uint32_t height = 3) {
    Bytes b = bitmap_of(Picture{width, height, std::vector<Rgb>(size_t{width} * height, Rgb{9, 9, 9})},
                        Form{"RLE8", 8, RLE8, 40, false, false});
    size_t offset = b[10] | b[11] << 8;
    b.resize(offset);
    for (size_t i = 0; i < 4; ++i) {  // entry i: blue i, green 0, red 0
        b[54 + 4 * i] = static_cast<uint8_t>(i);
        b[55 + 4 * i] = b[56 + 4 * i] = 0;
    }
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

// The blue byte of each pixel's colour, top row first.
std::vector<uint8_t> blues(const BitmapPicture& p) {
    std::vector<uint8_t> v;
    for (uint8_t i : p.pixels) v.push_back(p.colours[i][0]);
    return v;
}

TEST(BitmapRead, AnRleMoveAndAnEarlyEndLeaveEntryZero) {
    // Bottom row: 1 1 then a move 1 right and 1 up; middle row from x = 3:
    // one 2; then the picture ends.
    Read r = read(rle8({2, 1, 0, 2, 1, 1, 1, 2, 0, 1}));
    ASSERT_EQ(r.refusal, "");
    EXPECT_EQ(blues(r.picture), (std::vector<uint8_t>{0, 0, 0, 0, /**/ 0, 0, 0, 2, /**/ 1, 1, 0, 0}));
    // Every row ended, no end mark: as good as one.
    Read ended = read(rle8({4, 3, 0, 0, 4, 3, 0, 0, 0, 4, 1, 2, 3, 1, 0, 0}));
    ASSERT_EQ(ended.refusal, "");
    EXPECT_EQ(blues(ended.picture), (std::vector<uint8_t>{1, 2, 3, 1, /**/ 3, 3, 3, 3, /**/ 3, 3, 3, 3}));
}

TEST(BitmapRead, FaultsAreRefused) {
    const std::string outside = "has RLE data outside its width and height";
    const std::string cut = "has RLE data cut short";
    auto with = [](const Bytes& b, const std::function<void(Bytes&)>& change) {
        Bytes c = b;
        change(c);
        return c;
    };
    const Picture pixel{1, 1, {{1, 2, 3}}};
    const Bytes masks565 = bitmap_of(pixel, {"565", 16, BITFIELDS, 40, false, true});
    const Bytes masks888 = bitmap_of(pixel, {"888", 32, BITFIELDS, 124, false, false});
    struct Case {
        const char* what;
        Bytes bmp;
        std::string refusal;
    } cases[] = {
        {"a run past the row", rle8({5, 1, 0, 1}), outside},
        {"an absolute stretch past the row", rle8({0, 5, 1, 1, 1, 1, 1, 0, 0, 1}), outside},
        {"pixels after the last row", rle8({0, 0, 0, 0, 0, 0, 1, 1, 0, 1}), outside},
        {"a move past the right edge", rle8({0, 2, 5, 0, 0, 1}), outside},
        {"a move past the top", rle8({0, 2, 0, 3, 0, 1}), outside},
        {"a stream cut in a row", rle8({4, 1, 0, 0, 2, 1}), cut},
        {"a move cut short", rle8({0, 2, 1}), cut},
        {"an absolute stretch cut short", rle8({0, 4, 1, 1}), cut},
        {"RLE data past the file", with(rle8({}), [](Bytes& b) { b[10] = static_cast<uint8_t>(b.size() + 1); }),
         "has pixel data outside the file"},
        {"masks of another order", with(masks565, [](Bytes& b) { b[54] = 0x1F, b[55] = 0, b[62] = 0, b[63] = 0xF8; }),
         "has colour masks other than the plain ones (5-5-5 or 5-6-5 bits, 8 bits a colour)"},
        {"32-bit masks with red and blue swapped", with(masks888, [](Bytes& b) { b[56] = 0, b[54] = 0xFF, b[62] = 0, b[64] = 0xFF; }),
         "has colour masks other than the plain ones (5-5-5 or 5-6-5 bits, 8 bits a colour)"},
        // 2^31 rows of 2^33 bytes: 2^64, which wraps to 0 in 64 bits.
        {"rows of more bytes than 64 bits count",
         with(masks888, [](Bytes& b) { b[18] = b[19] = b[20] = 0, b[21] = 0x80, b[22] = b[23] = b[24] = 0, b[25] = 0x80; }),
         "has pixel data outside the file"},
        {"masks past the file", Bytes(masks565.begin(), masks565.begin() + 60), "has its colour masks outside the file"},
        {"pixels inside the masks", with(masks565, [](Bytes& b) { b[10] = 60; }), "has its pixel data inside its header"},
        {"masks for 24 bits", with(masks565, [](Bytes& b) { b[28] = 24; }),
         "is compressed in a way this tool does not read (compression 3 at 24 bits per pixel)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Read r = read(c.bmp);
        EXPECT_EQ(r.refusal, c.refusal);
        EXPECT_TRUE(r.picture.pixels.empty());
    }
}

TEST(BitmapRead, ColoursOfATableKeepTheirFourthByteAndPixelsNone) {
    // Two table entries alike but for the reserved byte are two colours; 32-bit
    // pixels alike but for their alpha byte are one.
    Bytes table = bitmap_of(Picture{2, 1, {{0, 0, 0xFF}, {0, 0, 0xFE}}}, {"4-bit", 4, RGB, 40, false, false});
    table[54 + 4 * 14] = 0xFF;  // entry 14: the second colour, which pixel 1 uses
    table[54 + 4 * 14 + 3] = 7;
    Read a = read(table);
    ASSERT_EQ(a.refusal, "");
    ASSERT_EQ(a.picture.colours.size(), 2u);
    EXPECT_EQ(a.picture.colours[0], (BitmapColour{0xFF, 0, 0, 0}));
    EXPECT_EQ(a.picture.colours[1], (BitmapColour{0xFF, 0, 0, 7}));

    Read b = read(bitmap_of(Picture{4, 1, std::vector<Rgb>(4, Rgb{1, 2, 3})}, {"32-bit", 32, RGB, 40, false, false}));
    ASSERT_EQ(b.refusal, "");
    EXPECT_EQ(b.picture.colour_count, 1u);
    EXPECT_EQ(b.picture.colours[0], (BitmapColour{3, 2, 1, 0}));
}

TEST(BitmapRead, MoreColoursThanTheGridIndexesAreCountedExactly) {
    Picture p{300, 2, {}};
    for (uint32_t i = 0; i < 600; ++i) p.pixels.push_back({static_cast<uint8_t>(i % 256), static_cast<uint8_t>(i / 256), 7});
    Read r = read(bitmap_of(p, {"24-bit", 24, RGB, 40, false, false}));
    ASSERT_EQ(r.refusal, "");
    EXPECT_EQ(r.picture.colour_count, 600u);
    EXPECT_TRUE(r.picture.pixels.empty());
    EXPECT_EQ(r.picture.colours.size(), BITMAP_GRID_COLOURS);
}

}  // namespace
