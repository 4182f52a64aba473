// Bitmap to planar logo conversion: geometry, plane layout, palette building,
// refusals, and bitmaps written by ImageMagick.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap_forms.h"
#include "ops/convert/logo_convert.h"
#include "platform/console.h"
#include "platform/files.h"
#include "run_tool.h"


namespace {

using Bytes = std::vector<uint8_t>;
using Colour = std::array<uint8_t, 4>;  // blue, green, red, reserved
using ColourTable = std::array<Colour, 16>;
using Rgb = std::array<uint8_t, 3>;     // as the logo palette keeps it: blue, green, red, 0 to 63

// Colours here are in the bitmap's byte order, so BLUE is the one with 0xFF first. The logo
// palette keeps the top six bits of each byte: 0xFF becomes 0x3F and GREY's 0x80 becomes 0x20.
constexpr Colour BLACK{0x00, 0x00, 0x00, 0x00};
constexpr Colour WHITE{0xFF, 0xFF, 0xFF, 0x00};
constexpr Colour BLUE{0xFF, 0x00, 0x00, 0x00};
constexpr Colour RED{0x00, 0x00, 0xFF, 0x00};
constexpr Colour GREY{0x80, 0x80, 0x80, 0x00};
// An untaken palette entry reads back the same as white does after reduction to six bits, so the
// palette alone can't tell the two apart; the pixel indices have to.
constexpr Rgb UNTAKEN{0x3F, 0x3F, 0x3F};

// Low byte first, as bitmap headers store numbers. Bits above 16 are dropped, and the buffer must
// already reach at + 1, since nothing here grows it.
void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Low half first, so 418 (0x1A2) is stored as A2 01 00 00.
void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}
// Four bits a pixel, rounded up to whole groups of 8 pixels, which take 4 bytes: width 12 gives 19
// / 8 = 2 groups, so 8 bytes. The planar row has the same length, split into four planes of a
// quarter each, so make_bmp and decode_logo share this.
uint32_t row_bytes(uint32_t width) { return (width + 7) / 8 * 4; }

// A 4-bit uncompressed bitmap; `value(x, y)` gives the colour-table index of
// the pixel at column x of row y, y counted from the top. `gap` bytes stand
// between the colour table and the pixel data.
Bytes make_bmp(uint32_t width, uint32_t height, const ColourTable& table,
               const std::function<uint8_t(uint32_t, uint32_t)>& value, uint32_t gap = 0) {
    uint32_t r = row_bytes(width);
    // 14 bytes of file header, 40 of information header and 16 colours of 4 bytes make 118.
    uint32_t offset = 118 + gap;
    // The zero fill matters: the pixel loop only ORs bits in, the gap and row padding are left as
    // they are, and the compression field at 30 has to be 0 for an uncompressed bitmap.
    Bytes b(offset + size_t{r} * height, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(b.size()));
    put32(b, 10, offset);
    put32(b, 14, 40);
    put32(b, 18, width);
    put32(b, 22, height);
    put16(b, 26, 1);
    put16(b, 28, 4);
    put32(b, 34, r * height);
    put32(b, 46, 16);
    for (size_t i = 0; i < 16; ++i)
        for (size_t k = 0; k < 4; ++k) b[54 + 4 * i + k] = table[i][k];
    for (uint32_t y = 0; y < height; ++y) {
        size_t row = offset + size_t{height - 1 - y} * r;  // bottom row first
        for (uint32_t x = 0; x < width; ++x) {
            // Only the low four bits count, so a larger value wraps into the 16-entry table. The
            // left pixel of each pair goes in the high half: indices 3 and 5 make the byte 0x35.
            uint8_t v = value(x, y) & 0x0F;
            b[row + x / 2] |= (x & 1) ? v : static_cast<uint8_t>(v << 4);
        }
    }
    return b;
}

// One row of pixels drawn in the given colours, left to right.
Bytes bmp_row(const std::vector<Colour>& pixels) {
    // Takes at most 16 pixels, because each gets its own table entry. A colour given twice
    // therefore appears under two table indices, which the colour matching test relies on. Unused
    // entries stay four zero bytes.
    ColourTable table{};
    for (size_t i = 0; i < pixels.size(); ++i) table[i] = pixels[i];
    return make_bmp(static_cast<uint32_t>(pixels.size()), 1, table, [](uint32_t x, uint32_t) { return x; });
}

// The planar file read back: palette index per pixel (top row first) and the palette.
struct Logo {
    // The index rows stay empty when decode_logo finds a wrong file size, so a test that asserts
    // the row count stops there.
    uint16_t width = 0, height = 0;
    std::vector<std::vector<uint8_t>> index;
    std::array<Rgb, 16> palette{};
};

// Uses EXPECT and early returns because gtest's ASSERT macros can't be used in a function that
// returns a value. Each size check is repeated as a plain condition so that no read goes past the
// end of the bytes.
Logo decode_logo(const Bytes& f) {
    Logo logo;
    EXPECT_GE(f.size(), 60u);
    if (f.size() < 60) return logo;
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "QRBM");
    logo.width = static_cast<uint16_t>(f[4] | f[5] << 8);
    logo.height = static_cast<uint16_t>(f[6] | f[7] << 8);
    uint32_t r = row_bytes(logo.width), plane = r / 4;
    // The 8-byte header and the rows come before the tag; the tag's 4 bytes and 16 entries of 3
    // bytes make the 52 that must end the file exactly.
    size_t tag = 8 + size_t{r} * logo.height;
    EXPECT_EQ(f.size(), tag + 52);
    if (f.size() != tag + 52) return logo;
    EXPECT_EQ(std::string(f.begin() + tag, f.begin() + tag + 4), "RGB ");
    for (size_t i = 0; i < 16; ++i) logo.palette[i] = {f[tag + 4 + 3 * i], f[tag + 5 + 3 * i], f[tag + 6 + 3 * i]};
    for (uint32_t y = 0; y < logo.height; ++y) {
        const uint8_t* row = &f[8 + size_t{y} * r];
        std::vector<uint8_t> line(logo.width);
        // Plane p supplies bit p of the index, with the leftmost pixel in a byte's highest bit.
        // Pixel 9 is read from byte 1 of each plane with mask 0x40.
        for (uint32_t x = 0; x < logo.width; ++x)
            for (uint32_t p = 0; p < 4; ++p)
                if (row[p * plane + x / 8] & (0x80 >> (x & 7))) line[x] |= static_cast<uint8_t>(1 << p);
        // Bits past the width in each plane's last byte stay 0.
        if (logo.width % 8) {
            // For width 12 the last byte of a plane holds 4 pixels, so the mask is 0xFF >> 4 =
            // 0x0F. Widths that are a multiple of 8 have no spare bits to check.
            for (uint32_t p = 0; p < 4; ++p)
                EXPECT_EQ(row[p * plane + plane - 1] & (0xFF >> (logo.width % 8)), 0) << "row " << y;
        }
        logo.index.push_back(line);
    }
    return logo;
}

class LogoConvert : public ::testing::Test {
protected:

    // Converts the bytes; the target's bytes, or nothing when refused.
    bool convert(const Bytes& bmp, uint16_t reserve_epa, uint16_t reserve_black_white, Bytes& out) {
        EXPECT_EQ(file_write_new(source, bmp.data(), bmp.size()), FileMade::done);
        return convert_file(source, reserve_epa, reserve_black_white, out);
    }
    bool convert_file(const std::string& from, uint16_t reserve_epa, uint16_t reserve_black_white, Bytes& out) {
        err.clear();
        file_remove(target);  // a target of an earlier conversion
        std::string text;
        Console con = console_capture(&text, &err);
        bool ok = convert_logo_bitmap(con, from, target, reserve_epa, reserve_black_white);
        EXPECT_TRUE(text.empty());
        out.clear();
        if (ok) EXPECT_TRUE(file_read_all(target, out));
        else EXPECT_FALSE(file_exists(target)) << "a refused source left a target";
        return ok;
    }
    Logo convert_ok(const Bytes& bmp, uint16_t reserve_epa, uint16_t reserve_black_white) {
        Bytes out;
        EXPECT_TRUE(convert(bmp, reserve_epa, reserve_black_white, out)) << err;
        return decode_logo(out);
    }

    // Members are initialised in the order declared, so the scratch folder must come before the
    // paths built from it.
    ScratchDir scratch;
    std::string dir = scratch.path, source = dir + "/LOGO.BMP", target = dir + "/QuarnBmp.bmp", err;
};

TEST_F(LogoConvert, SizeFollowsWidthAndHeight) {
    struct Case {
        uint32_t width, height;
        size_t size;
    };
    // Each size is 8 + R x height + 52, where R is the row length: for 640 x 480 that is 320 x 480
    // + 60 = 153,660.
    const Case cases[] = {
        {640, 480, 153660},           // R = 320
        {12, 3, 8 + 8 * 3 + 52},      // R = 8: two bytes a plane
        {20, 0, 60},                  // no rows: the tag follows the header
        {1, 1, 8 + 4 + 52},
        {8, 2, 8 + 8 + 52},
        {LOGO_MAX_WIDTH, 1, 8 + LOGO_MAX_ROW_BYTES + 52},
    };
    ColourTable table{BLACK, WHITE};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Bytes out;
        // A checkerboard with nothing reserved, so whichever colour the bottom-left pixel has
        // becomes entry 0. With an even height that is white: for 8 x 2 the pixel at (0, 1) has
        // table index 1, and the expected indices are flipped to match.
        ASSERT_TRUE(convert(make_bmp(c.width, c.height, table, [](uint32_t x, uint32_t y) { return (x ^ y) & 1; }), 1, 1,
                            out))
            << err;
        EXPECT_EQ(out.size(), c.size);
        Logo logo = decode_logo(out);
        EXPECT_EQ(logo.width, c.width);
        EXPECT_EQ(logo.height, c.height);
        // The first pixel met is the bottom-left one.
        for (uint32_t y = 0; y < logo.index.size(); ++y)
            for (uint32_t x = 0; x < logo.width; ++x)
                ASSERT_EQ(logo.index[y][x], ((x ^ y ^ (c.height - 1)) & 1)) << x << "," << y;
    }
}

TEST_F(LogoConvert, TwelvePixelRowKeepsFourPlanesOfTwoBytes) {
    ColourTable table{};
    // Entries 0 to 3 all reduce to the same six-bit colour, yet must get separate palette entries,
    // because matching uses the full bytes.
    for (uint8_t i = 0; i < 16; ++i) table[i] = {i, i, i, 0};
    Bytes out;
    ASSERT_TRUE(convert(make_bmp(12, 1, table, [](uint32_t x, uint32_t) { return x; }), 1, 1, out)) << err;
    // Pixel x takes entry x; the second byte of each plane holds pixels 8 to 11
    // in its high bits and zeros below.
    const Bytes row{0x55, 0x50, 0x33, 0x30, 0x0F, 0x00, 0x00, 0xF0};
    ASSERT_EQ(out.size(), 8u + 8 + 52);
    // Plane 0 holds the odd pixels, 01010101 0101, hence 0x55 0x50; plane 3 holds pixels 8 to 11
    // only, hence 0x00 0xF0.
    EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 16), row);
}

TEST_F(LogoConvert, ReservedEntriesByFlags) {
    // One row drawn in black, white, blue, red, grey.
    struct Case {
        uint16_t reserve_epa, reserve_black_white;
        std::array<uint8_t, 5> index;
    };
    // A flag of 0 reserves and 1 leaves the entries free. The first flag governs grey at 7 and
    // blue at 9, the second black at 0 and white at 15. With flags 0,1 black, white and red are
    // new colours and take 0, 1 and 2, while blue and grey go to their fixed places.
    const Case cases[] = {
        {0, 0, {0, 15, 9, 1, 7}},  // all four reserved: red is the first new colour
        {1, 1, {0, 1, 2, 3, 4}},   // nothing reserved: order of first use
        {1, 0, {0, 15, 1, 2, 3}},
        {0, 1, {0, 1, 9, 2, 7}},
    };
    const std::array<Rgb, 5> rgb{{{0, 0, 0}, {0x3F, 0x3F, 0x3F}, {0x3F, 0, 0}, {0, 0, 0x3F}, {0x20, 0x20, 0x20}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.reserve_epa << "," << c.reserve_black_white);
        Logo logo = convert_ok(bmp_row({BLACK, WHITE, BLUE, RED, GREY}), c.reserve_epa, c.reserve_black_white);
        ASSERT_EQ(logo.index.size(), 1u);
        std::array<Rgb, 16> palette;
        // Every entry the row doesn't use must read as untaken. This holds for all four cases
        // because the row draws each reserved colour, so no reserved entry is left out of the
        // expected palette.
        palette.fill(UNTAKEN);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(logo.index[0][i], c.index[i]) << "pixel " << i;
            palette[c.index[i]] = rgb[i];
        }
        EXPECT_EQ(logo.palette, palette);
    }
}

TEST_F(LogoConvert, ReservedEntryUnusedKeepsItsColour) {
    Logo logo = convert_ok(bmp_row({RED}), 0, 0);
    // Red takes entry 1, as entry 0 is held for black even though no pixel is black.
    EXPECT_EQ(logo.index[0][0], 1);
    EXPECT_EQ(logo.palette[7], (Rgb{0x20, 0x20, 0x20}));
    EXPECT_EQ(logo.palette[9], (Rgb{0x3F, 0, 0}));
    EXPECT_EQ(logo.palette[0], (Rgb{0, 0, 0}));
    // One new colour takes one entry, so the next free one is untouched. White's entry 15 isn't
    // checked, since it would look the same as an untaken one.
    EXPECT_EQ(logo.palette[2], UNTAKEN);
}

TEST_F(LogoConvert, PaletteOrderStartsAtTheBottomRow) {
    ColourTable table{RED, BLUE};
    // Top row red, bottom row blue: blue is met first.
    Logo logo = convert_ok(make_bmp(2, 2, table, [](uint32_t, uint32_t y) { return y == 0 ? 0 : 1; }), 1, 1);
    ASSERT_EQ(logo.index.size(), 2u);
    EXPECT_EQ(logo.index[0], (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(logo.index[1], (std::vector<uint8_t>{0, 0}));
    // The first byte is blue, so this is the bottom row's colour.
    EXPECT_EQ(logo.palette[0], (Rgb{0x3F, 0, 0}));
}

TEST_F(LogoConvert, ColourMatchingIsOnAllFourBytes) {
    const Colour teal{0x10, 0x20, 0x30, 0x00};
    const Colour near_blue{0xFF, 0x00, 0x00, 0x01};
    const Colour all_ones{0xFF, 0xFF, 0xFF, 0xFF};  // the bytes of a free entry
    struct Case {
        const char* name;
        std::vector<Colour> pixels;
        uint16_t reserve_epa, reserve_black_white;
        std::vector<uint8_t> index;
    };
    // The near blue misses the reserved entry 9 by its last byte and takes 1 as a new colour,
    // while true blue still gets 9. The all-0xFF colour must take entry 0 and be found there again
    // by the third pixel, not be mistaken for a free entry.
    const Case cases[] = {
        // Two table entries with the same bytes share one palette entry.
        {"shared table entries", {teal, RED, teal}, 1, 1, {0, 1, 0}},
        {"differs in the fourth byte", {near_blue, BLUE}, 0, 0, {1, 9}},
        {"four 0xFF bytes", {all_ones, RED, all_ones}, 1, 1, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Logo logo = convert_ok(bmp_row(c.pixels), c.reserve_epa, c.reserve_black_white);
        ASSERT_EQ(logo.index.size(), 1u);
        EXPECT_EQ(logo.index[0], c.index);
    }
    // Distinct colour-table indices, same colour: one entry taken, the rest untaken.
    ColourTable table{};
    // Here the bitmap itself holds the colour twice, and the pixels use indices 3 and 5; a palette
    // built by table index would take two entries.
    table[3] = teal;
    table[5] = teal;
    Logo logo = convert_ok(make_bmp(2, 1, table, [](uint32_t x, uint32_t) { return x ? 5 : 3; }), 1, 1);
    EXPECT_EQ(logo.index[0], (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(logo.palette[1], UNTAKEN);
}

// A colour beyond the free entries is refused, naming the count and a
// command that makes a bitmap of as many colours as the logo holds; a
// picture of exactly that many, or with the reserved colours besides, goes in.
TEST_F(LogoConvert, ColoursBeyondTheFreeEntriesAreRefused) {
    using namespace bitmap_forms;
    const Form true_colour{"24-bit", 24, RGB, 40, false, false};
    // One row of n colours of no reserved entry, then the reserved ones.
    auto row = [&](size_t n, const std::vector<Rgb>& reserved) {
        Picture p;
        for (uint8_t i = 0; i < n; ++i) p.pixels.push_back({0x40, 0x40, static_cast<uint8_t>(i + 1)});
        p.pixels.insert(p.pixels.end(), reserved.begin(), reserved.end());
        p.width = static_cast<uint32_t>(p.pixels.size());
        p.height = 1;
        return bitmap_of(p, true_colour);
    };
    const std::vector<Rgb> black_white = {{0, 0, 0}, {0xFF, 0xFF, 0xFF}};
    const std::vector<Rgb> all_four = {{0, 0, 0}, {0xFF, 0xFF, 0xFF}, {0x80, 0x80, 0x80}, {0, 0, 0xFF}};
    struct Case {
        uint16_t reserve_epa, reserve_black_white;
        const char* logo;
        size_t holds;
        std::vector<Rgb> reserved;
    };
    const Case cases[] = {{0, 0, "EPA logo", 12, all_four}, {1, 0, "logo", 14, black_white}, {1, 1, "logo", 16, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holds);
        Bytes out;
        EXPECT_TRUE(convert(row(c.holds, c.reserved), c.reserve_epa, c.reserve_black_white, out)) << err;
        EXPECT_EQ(err, "");
        EXPECT_FALSE(convert(row(c.holds + 1, {}), c.reserve_epa, c.reserve_black_white, out));
        EXPECT_EQ(err, source + " has " + std::to_string(c.holds + 1) + " colours; this " + c.logo + " holds " +
                           std::to_string(c.holds) + " (for example: convert " + dir + "/LOGO.png -colors " +
                           std::to_string(c.holds) + " -type Palette BMP3:" + source + ")\n");
    }
}

TEST_F(LogoConvert, PixelOffsetBeyondOneByteIsHonoured) {
    ColourTable table{BLACK, WHITE, RED};
    auto pixels = [](uint32_t x, uint32_t y) { return (x + y) % 3; };
    Bytes near, far;
    ASSERT_TRUE(convert(make_bmp(9, 4, table, pixels), 1, 1, near));
    // If only the low byte of the offset were used, the data would be sought at 0xA2 = 162, inside
    // the zero-filled gap, and the two results would differ.
    ASSERT_TRUE(convert(make_bmp(9, 4, table, pixels, 300), 1, 1, far));  // data at 418 = 0x1A2
    EXPECT_EQ(near, far);
}

TEST_F(LogoConvert, RefusesWhatItCannotConvert) {
    const Bytes good = make_bmp(4, 2, ColourTable{BLACK, WHITE}, [](uint32_t x, uint32_t) { return x & 1; });
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"no BM", [](Bytes& b) { b[0] = 'X'; }, " is not a bitmap with a 40-byte or later information header\n"},
        {"shorter than the headers", [](Bytes& b) { b.resize(40); },
         " is not a bitmap with a 40-byte or later information header\n"},
        {"core header", [](Bytes& b) { put32(b, 14, 12); }, " is not a bitmap with a 40-byte or later information header\n"},
        {"OS/2 header", [](Bytes& b) { put32(b, 14, 64); }, " is not a bitmap with a 40-byte or later information header\n"},
        {"2 bits", [](Bytes& b) { put16(b, 28, 2); }, " has 2 bits per pixel (1, 4, 8, 16, 24 and 32 are read)\n"},
        {"RLE8 at 4 bits", [](Bytes& b) { put32(b, 30, 1); },
         " is compressed in a way this tool does not read (compression 1 at 4 bits per pixel)\n"},
        {"JPEG", [](Bytes& b) { put32(b, 30, 4); },
         " is compressed in a way this tool does not read (compression 4 at 4 bits per pixel)\n"},
        {"top-down RLE4", [](Bytes& b) { put32(b, 30, 2); put32(b, 22, static_cast<uint32_t>(-2)); },
         " is a top-down compressed bitmap, which the format does not allow\n"},
        {"too wide", [](Bytes& b) { put32(b, 18, LOGO_MAX_WIDTH + 1); }, " is wider than 5152 pixels\n"},
        {"width past 16 bits", [](Bytes& b) { put32(b, 18, 0x10004); }, " is wider than 5152 pixels\n"},
        {"height past 16 bits", [](Bytes& b) { put32(b, 22, 0x10002); }, " is higher than 65535 rows\n"},
        {"top-down, height past 16 bits", [](Bytes& b) { put32(b, 22, static_cast<uint32_t>(-0x10002)); },
         " is higher than 65535 rows\n"},
        {"height of -2^31", [](Bytes& b) { put32(b, 22, 0x80000000u); }, " is higher than 65535 rows\n"},
        {"planes past any unpack", [](Bytes& b) { put32(b, 18, 5152); put32(b, 22, 6600); },
         " makes a logo of 17001600 bytes, more than a component may unpack to (16777216)\n"},
        {"offset in the header", [](Bytes& b) { put32(b, 10, 20); }, " has its pixel data inside its header\n"},
        {"offset past the end", [](Bytes& b) { put32(b, 10, static_cast<uint32_t>(b.size() + 1)); },
         " has pixel data outside the file\n"},
        {"offset near 4 GB", [](Bytes& b) { put32(b, 10, 0xFFFFFFF0); }, " has pixel data outside the file\n"},
        {"last row cut short", [](Bytes& b) { b.pop_back(); }, " has pixel data outside the file\n"},
        {"rows past the end", [](Bytes& b) { put32(b, 22, 3); }, " has pixel data outside the file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bmp = good, out;
        c.damage(bmp);
        EXPECT_FALSE(convert(bmp, 1, 1, out));
        EXPECT_EQ(err, source + c.message);
    }
}

TEST_F(LogoConvert, MissingSourceOrTargetFolder) {
    Bytes out;
    EXPECT_FALSE(convert_file(dir + "/NONE.BMP", 1, 1, out));
    EXPECT_EQ(err, dir + "/NONE.BMP can't be read\n");

    Bytes bmp = bmp_row({RED});
    ASSERT_EQ(file_write_new(source, bmp.data(), bmp.size()), FileMade::done);
    std::string text;
    err.clear();
    Console con = console_capture(&text, &err);
    // Called directly because convert_file uses the fixture's own target path, whose folder
    // exists. The source is readable here, so the only message is about the target.
    EXPECT_FALSE(convert_logo_bitmap(con, source, dir + "/none/QuarnBmp.bmp", 1, 1));
    EXPECT_EQ(err, dir + "/none/QuarnBmp.bmp can't be created\n");
}

// Pixels as ImageMagick's "txt:" enumeration reports them, by (x, y) from the top left.
std::map<std::pair<int, int>, std::array<int, 3>> read_enumeration(const std::string& path, int& width, int& height) {
    std::map<std::pair<int, int>, std::array<int, 3>> pixels;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // Width and height are set only if the first line matches; the caller starts them at 0.
    EXPECT_EQ(std::sscanf(line.c_str(), "# ImageMagick pixel enumeration: %d,%d,", &width, &height), 2) << line;
    while (std::getline(in, line)) {
        int x, y, r, g, b;
        // Lines that don't give all five numbers are passed over; the caller notices the loss by
        // comparing the pixel count with width x height.
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d)", &x, &y, &r, &g, &b) == 5) pixels[{x, y}] = {r, g, b};
    }
    return pixels;
}

TEST_F(LogoConvert, ImageMagickBitmapsDecodeToTheirPixels) {
    const std::string fixtures = std::string(TARVEN_SOURCE_DIR) + "/tests/ops/fixtures/";
    for (const char* name : {"rose35x23", "plasma13x7", "three20x3"}) {
        SCOPED_TRACE(name);
        int width = 0, height = 0;
        auto expected = read_enumeration(fixtures + name + ".txt", width, height);
        ASSERT_EQ(expected.size(), size_t(width) * height);
        Bytes out;
        // The fixture is read where it lies, and only the target goes to the scratch folder.
        // Nothing is reserved, so all 16 entries are free for the bitmap's colours.
        ASSERT_TRUE(convert_file(fixtures + name + ".bmp", 1, 1, out)) << err;
        Logo logo = decode_logo(out);
        ASSERT_EQ(logo.width, width);
        ASSERT_EQ(logo.height, height);
        // Each pixel's entry holds its colour (6 bits a channel), and distinct
        // colours never share an entry.
        std::map<std::array<int, 3>, uint8_t> entry_of;
        for (const auto& [at, rgb] : expected) {
            uint8_t index = logo.index[at.second][at.first];
            // The enumeration gives red, green, blue in 8 bits and the palette blue, green, red in
            // 6: (255, 128, 0) is expected as {0, 32, 63}.
            Rgb want{static_cast<uint8_t>(rgb[2] >> 2), static_cast<uint8_t>(rgb[1] >> 2), static_cast<uint8_t>(rgb[0] >> 2)};
            ASSERT_EQ(logo.palette[index], want) << at.first << "," << at.second;
            // emplace leaves an existing entry alone, so a colour seen before is compared with the
            // index of its first pixel.
            auto [it, fresh] = entry_of.emplace(rgb, index);
            ASSERT_EQ(it->second, index) << "two entries for one colour at " << at.first << "," << at.second;
        }
        // Counts the colours behind each index, to catch two colours that differ only in their low
        // two bits being merged; the palette comparison above can't see that.
        std::map<uint8_t, int> uses;
        for (const auto& [rgb, index] : entry_of) ++uses[index];
        for (const auto& [index, count] : uses) EXPECT_EQ(count, 1) << "entry " << int(index) << " shared";
    }
}

TEST_F(LogoConvert, ImageMagickTwoColourBitmapIsTaken) {
    // ImageMagick writes a 1-bit bitmap when two colours suffice.
    Bytes out;
    ASSERT_TRUE(convert_file(std::string(TARVEN_SOURCE_DIR) + "/tests/ops/fixtures/mono2x2.bmp", 1, 1, out)) << err;
    Logo logo = decode_logo(out);
    ASSERT_EQ(logo.index.size(), 2u);
    EXPECT_EQ(logo.index[0], (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(logo.index[1], (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(logo.palette[0], (Rgb{0, 0, 0}));
}

}  // namespace
