// The EPA character layout: telling the layouts apart, bitmap to cells with
// its colour rules and refusals, cells to bitmap, and the round trip.
#include <gtest/gtest.h>

#include <string>

#include "epa_fixtures.h"
#include "ops/convert/epa_convert.h"
#include "ops/convert/epa_layout.h"

namespace {

using namespace epa_fixture;

EpaIcon as_icon(const Bytes& b) {
    EpaIcon icon{};
    std::copy(b.begin(), b.end(), icon.begin());
    return icon;
}

EpaCellsResult to_cells(const Bytes& bmp, const Bytes& icon = icon_bytes(3)) {
    return epa_cells_from_bitmap(bmp.data(), bmp.size(), "EPA.BMP", as_icon(icon));
}

Bytes to_bitmap(const Bytes& cells) { return epa_bitmap_from_cells(cells.data(), cells.size()); }

TEST(EpaLayout, TellsTheLayoutsApartBySize) {
    Bytes planar(8 + 16 * 2 + 52, 0);  // 32 x 2: R = 16, with a tag of another board than QRBM
    std::copy_n("ZVBM", 4, planar.begin());
    planar[4] = 32;
    planar[6] = 2;
    std::copy_n("RGB ", 4, planar.begin() + 8 + 32);
    Bytes planar_longer = planar;
    planar_longer.push_back(0);
    // The tag is two letters A-Z and "BM": anything else is no planar logo.
    Bytes lower_tag = planar, digit_tag = planar, no_bm = planar;
    lower_tag[1] = 'v';
    digit_tag[0] = '1';
    no_bm[3] = 'P';
    Bytes cells = logo_17x6(icon_bytes(1));
    Bytes cells_short(cells.begin(), cells.end() - 1);
    Bytes zero_width = cells;
    zero_width[0] = 0;
    struct Case {
        const char* what;
        Bytes data;
        FolderForm form;
        uint32_t width, height;
    } cases[] = {
        {"17 x 6 cells", cells, FolderForm::cells, 17, 6},
        {"cells a byte short", cells_short, FolderForm::raw, 0, 0},
        {"no cells across", zero_width, FolderForm::raw, 0, 0},
        {"planar", planar, FolderForm::planar, 32, 2},
        {"planar with more after the palette", planar_longer, FolderForm::planar, 32, 2},
        {"planar frame, tag in lower case", lower_tag, FolderForm::raw, 0, 0},
        {"planar frame, tag with a digit", digit_tag, FolderForm::raw, 0, 0},
        {"planar frame, tag not ending in BM", no_bm, FolderForm::raw, 0, 0},
        {"the icon alone", icon_bytes(2), FolderForm::icon, 0, 0},
        {"nothing", {}, FolderForm::raw, 0, 0},
        {"text", Bytes(500, 'a'), FolderForm::raw, 0, 0},
    };
    for (const Case& c : cases) {
        EpaLayout l = epa_layout_of(c.data.data(), c.data.size());
        EXPECT_EQ(l.form, c.form) << c.what;
        EXPECT_EQ(l.width, c.width) << c.what;
        EXPECT_EQ(l.height, c.height) << c.what;
    }
    EXPECT_EQ(cells.size(), 1602u);
    EXPECT_EQ(epa_layout_of(planar_longer.data(), planar_longer.size()).size, planar.size());
}

TEST(EpaCells, CellsToBitmapToCellsIsByteIdentical) {
    for (const Bytes& cells : {logo_17x6(icon_bytes(9)), chart_10x4(icon_bytes(4))}) {
        Bytes bmp = to_bitmap(cells);
        ASSERT_EQ(bmp.size(), 118u + size_t{cells[0]} * 8 / 2 * cells[1] * 14);
        EpaCellsResult back = to_cells(bmp, Bytes(cells.end() - 70, cells.end()));
        ASSERT_TRUE(back.ok) << back.refusal;
        EXPECT_EQ(back.cells, cells);
        EXPECT_EQ(back.notes.mixed_cells, 0u);
    }
}

// The bitmap is drawn as the board draws the cells: top line first, bit 7
// leftmost, set bits in the foreground, the rest in the background.
TEST(EpaCells, BitmapShowsTheAttributeColoursAndGlyphBits) {
    Glyph corner{};
    corner[0] = 0x80;   // top left pixel of cell 0
    corner[13] = 0x01;  // bottom right pixel
    Bytes cells = cells_data(2, 1, {{0x1E, corner}, {0x4F, Glyph{}}}, icon_bytes(0));
    Bytes bmp = to_bitmap(cells);
    ASSERT_EQ(bmp.size(), 118u + 8 * 14);
    EXPECT_EQ(bmp[18], 16);  // 16 x 14 pixels
    EXPECT_EQ(bmp[22], 14);
    EXPECT_EQ(bmp[28], 4);
    // Colour 6, brown, in the table as blue, green, red.
    EXPECT_EQ((Bytes{bmp.begin() + 54 + 24, bmp.begin() + 54 + 28}), (Bytes{0, 85, 170, 0}));
    auto pixel = [&](uint32_t x, uint32_t y) {
        uint8_t pair = bmp[118 + (13 - y) * 8 + x / 2];
        return (x & 1) ? (pair & 0x0F) : (pair >> 4);
    };
    EXPECT_EQ(pixel(0, 0), 0xE);
    EXPECT_EQ(pixel(1, 0), 0x1);
    EXPECT_EQ(pixel(7, 13), 0xE);
    EXPECT_EQ(pixel(6, 13), 0x1);
    EXPECT_EQ(pixel(8, 0), 0x4);  // cell 1: all background
    EXPECT_EQ(pixel(15, 13), 0x4);
    EXPECT_TRUE(to_bitmap(icon_bytes(1)).empty());
}

// One cell on a ring of `ring` colour, drawn in colour `fg` where `on`, in the
// bitmap's own colour table.
Bytes one_cell(const std::vector<Colour>& table, uint8_t ring, const std::function<uint8_t(uint32_t, uint32_t)>& inside) {
    return bitmap(8, 14, table, [&](uint32_t x, uint32_t y) {
        return (x == 0 || y == 0 || x == 7 || y == 13) ? ring : inside(x, y);
    });
}

TEST(EpaCells, ColoursMapToTheNearestTextModeColour) {
    struct Case {
        Colour colour;
        uint8_t text;
    } cases[] = {
        {{160, 90, 10}, 6},    // brown, not red or grey
        {{250, 250, 90}, 14},  // yellow
        {{100, 100, 100}, 8},  // dark grey
        {{0, 0, 200}, 1},      // blue
        {{128, 128, 128}, 7},  // halfway: light grey beats dark grey
        {{40, 40, 40}, 0},
    };
    for (const Case& c : cases) {
        Bytes bmp = one_cell({{0, 0, 0}, c.colour}, 0, [](uint32_t, uint32_t y) { return y == 5 ? 1 : 0; });
        EpaCellsResult r = to_cells(bmp);
        ASSERT_TRUE(r.ok) << r.refusal;
        // A colour that maps to black leaves a blank cell: light grey on black.
        EXPECT_EQ(r.cells[2], c.text == 0 ? 0x07 : c.text) << int{c.colour[0]} << "," << int{c.colour[1]};
    }
}

// Three colours in a cell: the most frequent other than the background is
// the foreground, a third colour takes the nearer of the two.
TEST(EpaCells, AThirdColourTakesTheNearerOfTheTwo) {
    // Black ring, white strokes (most), a light grey line (nearer white) and
    // a dark blue line (nearer black) in cell 0; cell 1 plain white on black.
    Bytes bmp = bitmap(16, 14, text_colours(), [](uint32_t x, uint32_t y) -> uint8_t {
        if (x == 0 || y == 0 || x == 15 || y == 13) return 0;
        if (x >= 8) return y == 6 ? 15 : 0;
        if (y == 3) return 7;
        if (y == 4) return 1;
        return y >= 6 && y <= 11 ? 15 : 0;
    });
    EpaCellsResult r = to_cells(bmp);
    ASSERT_TRUE(r.ok) << r.refusal;
    EXPECT_EQ(r.notes.mixed_cells, 1u);
    EXPECT_EQ(r.notes.changed_pixels, 14u);  // pixels 1-7 of lines 3 and 4
    EXPECT_EQ(r.cells[2], 0x0F);
    const uint8_t* glyph = &r.cells[2 + 2];
    EXPECT_EQ(glyph[3], 0x7F);  // grey: drawn white
    EXPECT_EQ(glyph[4], 0x00);  // dark blue: drawn black
    EXPECT_EQ(glyph[6], 0x7F);
}

// On a bright background a dark foreground changes places with it and the
// glyph is inverted; a bright foreground keeps its place on the dark twin.
TEST(EpaCells, BrightBackgroundSwapsOrTakesItsDarkTwin) {
    Bytes bmp = bitmap(24, 14, text_colours(), [](uint32_t x, uint32_t y) -> uint8_t {
        if (x == 0 || y == 0 || x == 23 || y == 13 || y != 5) return 9;  // bright blue
        return x < 8 ? 4 : x < 16 ? 14 : 9;                             // red, yellow, nothing
    });
    EpaCellsResult r = to_cells(bmp);
    ASSERT_TRUE(r.ok) << r.refusal;
    // Red cell: red background, bright blue foreground, glyph inverted.
    EXPECT_EQ(r.cells[2], 0x49);
    EXPECT_EQ(r.cells[2 + 3 + 0], 0xFF);
    EXPECT_EQ(r.cells[2 + 3 + 5], 0x80);  // only the ring pixel at x 0 stays blue
    // Yellow cell: kept on dark blue.
    EXPECT_EQ(r.cells[3], 0x1E);
    EXPECT_EQ(r.cells[2 + 3 + 14 + 5], 0xFF);
    // Blank cell: takes the row's most common foreground (red and yellow tie:
    // the lower number), so it is swapped too and shows all bright blue.
    EXPECT_EQ(r.cells[4], 0x49);
    EXPECT_EQ(r.cells[2 + 3 + 28 + 5], 0xFF);
    EXPECT_EQ(r.notes.dark_twin_cells, 1u);
    EXPECT_EQ(r.notes.background, 9);
}

TEST(EpaCells, TheIconIsCopiedAfterTheCells) {
    Bytes icon = icon_bytes(77);
    EpaCellsResult r = to_cells(to_bitmap(chart_10x4(icon_bytes(1))), icon);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Bytes(r.cells.end() - 70, r.cells.end()), icon);
}

TEST(EpaCells, Refusals) {
    auto plain = [](uint32_t w, uint32_t h) { return bitmap(w, h, text_colours(), [](uint32_t, uint32_t) { return 0; }); };
    Bytes not_bmp = plain(8, 14);
    not_bmp[0] = 'X';
    Bytes two_bit = plain(8, 14);
    two_bit[28] = 2;
    Bytes jpeg = plain(8, 14);
    jpeg[30] = 4;
    Bytes cut_short = plain(16, 14);
    cut_short.resize(cut_short.size() - 1);
    Bytes inside_header = plain(8, 14);
    inside_header[10] = 20;
    const std::string e = "EPA.BMP is ";
    struct Case {
        Bytes bmp;
        std::string refusal;
    } cases[] = {
        {not_bmp, "EPA.BMP is not a bitmap with a 40-byte or later information header"},
        {Bytes(30, 'B'), "EPA.BMP is not a bitmap with a 40-byte or later information header"},
        {two_bit, "EPA.BMP has 2 bits per pixel (1, 4, 8, 16, 24 and 32 are read)"},
        {jpeg, "EPA.BMP is compressed in a way this tool does not read (compression 4 at 4 bits per pixel)"},
        {plain(130, 84), e + "130\u00D784: the character layout takes 8\u00D714 cells, e.g. 136\u00D784"},
        {plain(136, 80), e + "136\u00D780: the character layout takes 8\u00D714 cells, e.g. 136\u00D784"},
        {plain(0, 14), e + "0\u00D714: the character layout takes 8\u00D714 cells, e.g. 8\u00D714"},
        {plain(168, 14), e + "168\u00D714: the character layout takes at most 20 cells across and 128 in all, not 21\u00D71"},
        {plain(160, 98), e + "160\u00D798: the character layout takes at most 20 cells across and 128 in all, not 20\u00D77"},
        {cut_short, "EPA.BMP has pixel data outside the file"},
        {inside_header, "EPA.BMP has its pixel data inside its header"},
    };
    for (const Case& c : cases) {
        EpaCellsResult r = to_cells(c.bmp);
        EXPECT_FALSE(r.ok) << c.refusal;
        EXPECT_EQ(r.refusal, c.refusal);
        EXPECT_TRUE(r.cells.empty());
    }
    // The largest pictures the board takes.
    EXPECT_TRUE(to_cells(plain(160, 84)).ok);
    EXPECT_TRUE(to_cells(plain(8, 14 * 128)).ok);
}

}  // namespace
