// Bitmap to character cells and back. The cells are found in three passes:
// the background from the picture's outer ring, then each cell's foreground
// and glyph, then the attribute bytes, which blank cells and a bright
// background still change.
#include "ops/convert/epa_convert.h"

#include <algorithm>
#include <array>

#include "lzh/member.h"
#include "ops/convert/bitmap_read.h"
#include "ops/convert/bmp16.h"
#include "ops/convert/logo_pictures.h"
#include "platform/files.h"

namespace {

constexpr size_t TEXT_COLOURS = EPA_CELLS_COLOURS;
constexpr uint8_t BRIGHT = 8;  // colours 8-15 are the bright forms of 0-7
constexpr uint8_t LIGHT_GREY = 7;
constexpr const char* TIMES = "\u00D7";

using Rgb = std::array<uint8_t, 3>;
// The text-mode colours, red, green, blue.
constexpr std::array<Rgb, TEXT_COLOURS> TEXT_RGB{{
    {0, 0, 0}, {0, 0, 170}, {0, 170, 0}, {0, 170, 170},
    {170, 0, 0}, {170, 0, 170}, {170, 85, 0}, {170, 170, 170},
    {85, 85, 85}, {85, 85, 255}, {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
}};

using Counts = std::array<uint32_t, TEXT_COLOURS>;

uint32_t distance(const Rgb& a, const Rgb& b) {
    uint32_t d = 0;
    for (size_t k = 0; k < 3; ++k) {
        int diff = int{a[k]} - int{b[k]};
        d += static_cast<uint32_t>(diff * diff);
    }
    return d;
}

// The nearest text-mode colour; a tie goes to the lower number.
uint8_t nearest_text_colour(const Rgb& rgb) {
    uint8_t best = 0;
    for (uint8_t c = 1; c < TEXT_COLOURS; ++c)
        if (distance(rgb, TEXT_RGB[c]) < distance(rgb, TEXT_RGB[best])) best = c;
    return best;
}

// The most frequent colour of the counts apart from `except` (TEXT_COLOURS:
// none); a tie goes to the lower number. TEXT_COLOURS when nothing counted.
uint8_t most_frequent(const Counts& counts, size_t except = TEXT_COLOURS) {
    uint8_t best = TEXT_COLOURS;
    for (uint8_t c = 0; c < TEXT_COLOURS; ++c)
        if (c != except && counts[c] != 0 && (best == TEXT_COLOURS || counts[c] > counts[best])) best = c;
    return best;
}

// "W×H" of the sizes in the refusals.
std::string by(uint64_t a, uint64_t b) { return std::to_string(a) + TIMES + std::to_string(b); }

// A bitmap's pixels as text-mode colours, top row first.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// Reads the bitmap into `picture`: "" when it is one the character layout
// takes, else the refusal. Nothing past `size` is read.
std::string read_picture(const uint8_t* b, size_t size, const std::string& name, Picture& picture) {
    BitmapHeader header;
    std::string refusal = bitmap_header(b, size, header);
    if (!refusal.empty()) return name + " " + refusal;
    uint64_t w = header.width, h = header.height;
    if (w == 0 || h == 0 || w % EPA_CELL_WIDTH != 0 || h % EPA_CELL_HEIGHT != 0) {
        uint64_t good_w = std::max<uint64_t>(EPA_CELL_WIDTH, (w + EPA_CELL_WIDTH - 1) / EPA_CELL_WIDTH * EPA_CELL_WIDTH);
        uint64_t good_h = std::max<uint64_t>(EPA_CELL_HEIGHT, (h + EPA_CELL_HEIGHT - 1) / EPA_CELL_HEIGHT * EPA_CELL_HEIGHT);
        return name + " is " + by(w, h) + ": the character layout takes " + by(EPA_CELL_WIDTH, EPA_CELL_HEIGHT) +
               " cells, e.g. " + by(good_w, good_h);
    }
    uint64_t columns = w / EPA_CELL_WIDTH, rows = h / EPA_CELL_HEIGHT;
    if (columns > EPA_MAX_COLUMNS || columns * rows > EPA_MAX_CELLS)
        return name + " is " + by(w, h) + ": the character layout takes at most " + std::to_string(EPA_MAX_COLUMNS) +
               " cells across and " + std::to_string(EPA_MAX_CELLS) + " in all, not " + by(columns, rows);
    BitmapPicture read;
    refusal = bitmap_pixels(b, size, header, read);
    if (!refusal.empty()) return name + " " + refusal;
    // Each colour becomes a text-mode colour: a picture of more than there
    // are was not made for the layout.
    if (read.colour_count > TEXT_COLOURS) return too_many_colours(name, read.colour_count, TEXT_COLOURS, "EPA logo");

    std::array<uint8_t, TEXT_COLOURS> text_of{};
    for (size_t i = 0; i < read.colours.size(); ++i) {
        const BitmapColour& c = read.colours[i];
        text_of[i] = nearest_text_colour({c[2], c[1], c[0]});
    }
    picture.width = read.width;
    picture.height = read.height;
    picture.pixels.resize(read.pixels.size());
    for (size_t i = 0; i < read.pixels.size(); ++i) picture.pixels[i] = text_of[read.pixels[i]];
    return "";
}

// The most frequent colour of the outer ring of pixels.
uint8_t ring_background(const Picture& p) {
    Counts counts{};
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            if (y == 0 || y == p.height - 1 || x == 0 || x == p.width - 1) ++counts[p.pixels[y * p.width + x]];
    return most_frequent(counts);
}

struct Cell {
    uint8_t foreground = TEXT_COLOURS;  // TEXT_COLOURS: a blank cell, all background
    std::array<uint8_t, EPA_GLYPH_BYTES> glyph{};
};

// A cell's foreground is its most frequent colour but the background; a pixel
// of a third colour takes the nearer of the two (the background on a tie).
Cell read_cell(const Picture& p, uint32_t cx, uint32_t cy, uint8_t background, EpaCellsNotes& notes) {
    Counts counts{};
    auto pixel = [&](uint32_t x, uint32_t y) {
        return p.pixels[(cy * EPA_CELL_HEIGHT + y) * p.width + cx * EPA_CELL_WIDTH + x];
    };
    for (uint32_t y = 0; y < EPA_CELL_HEIGHT; ++y)
        for (uint32_t x = 0; x < EPA_CELL_WIDTH; ++x) ++counts[pixel(x, y)];
    Cell cell;
    cell.foreground = most_frequent(counts, background);
    if (cell.foreground == TEXT_COLOURS) return cell;
    uint32_t others = 0;
    for (uint8_t c = 0; c < TEXT_COLOURS; ++c)
        if (c != background && c != cell.foreground) others += counts[c];
    if (others != 0) {
        ++notes.mixed_cells;
        notes.changed_pixels += others;
    }
    const Rgb& fg = TEXT_RGB[cell.foreground];
    const Rgb& bg = TEXT_RGB[background];
    for (uint32_t y = 0; y < EPA_CELL_HEIGHT; ++y)
        for (uint32_t x = 0; x < EPA_CELL_WIDTH; ++x) {
            uint8_t c = pixel(x, y);
            bool on = c == cell.foreground ||
                      (c != background && distance(TEXT_RGB[c], fg) < distance(TEXT_RGB[c], bg));
            if (on) cell.glyph[y] |= static_cast<uint8_t>(0x80 >> x);
        }
    return cell;
}

}  // namespace

EpaCellsResult epa_cells_from_bitmap(const uint8_t* bitmap, size_t size, const std::string& name, const EpaIcon& icon) {
    EpaCellsResult result;
    Picture picture;
    result.refusal = read_picture(bitmap, size, name, picture);
    if (!result.refusal.empty()) return result;
    uint32_t columns = picture.width / EPA_CELL_WIDTH, rows = picture.height / EPA_CELL_HEIGHT;
    uint32_t n = columns * rows;
    EpaCellsNotes& notes = result.notes;
    uint8_t background = ring_background(picture);
    notes.background = background;

    std::vector<Cell> cells;
    cells.reserve(n);
    Counts everywhere{};
    for (uint32_t cy = 0; cy < rows; ++cy)
        for (uint32_t cx = 0; cx < columns; ++cx) {
            cells.push_back(read_cell(picture, cx, cy, background, notes));
            if (cells.back().foreground != TEXT_COLOURS) ++everywhere[cells.back().foreground];
        }
    // A blank cell takes its row's most common foreground, as the cells of
    // real components do; a row of blank cells the picture's, else light grey.
    uint8_t picture_foreground = most_frequent(everywhere);
    if (picture_foreground == TEXT_COLOURS) picture_foreground = LIGHT_GREY;
    for (uint32_t cy = 0; cy < rows; ++cy) {
        Counts in_row{};
        for (uint32_t cx = 0; cx < columns; ++cx)
            if (cells[cy * columns + cx].foreground != TEXT_COLOURS) ++in_row[cells[cy * columns + cx].foreground];
        uint8_t row_foreground = most_frequent(in_row);
        if (row_foreground == TEXT_COLOURS) row_foreground = picture_foreground;
        for (uint32_t cx = 0; cx < columns; ++cx)
            if (cells[cy * columns + cx].foreground == TEXT_COLOURS) cells[cy * columns + cx].foreground = row_foreground;
    }

    std::vector<uint8_t>& out = result.cells;
    out.assign(epa_cells_size(n), 0);
    out[0] = static_cast<uint8_t>(columns);
    out[1] = static_cast<uint8_t>(rows);
    for (uint32_t i = 0; i < n; ++i) {
        Cell& cell = cells[i];
        uint8_t fg = cell.foreground, bg = background;
        // A bright background may make the cell blink: a dark foreground
        // changes places with it (the glyph inverted), a bright one can't.
        if (bg >= BRIGHT && fg < BRIGHT) {
            std::swap(fg, bg);
            for (uint8_t& line : cell.glyph) line = static_cast<uint8_t>(~line);
        } else if (bg >= BRIGHT) {
            bg = static_cast<uint8_t>(bg - BRIGHT);
            ++notes.dark_twin_cells;
        }
        out[EPA_CELLS_HEADER + i] = static_cast<uint8_t>(bg << 4 | fg);
        std::copy(cell.glyph.begin(), cell.glyph.end(), out.begin() + EPA_CELLS_HEADER + n + EPA_GLYPH_BYTES * i);
    }
    std::copy(icon.begin(), icon.end(), out.end() - EPA_ICON_BYTES);
    result.ok = true;
    return result;
}

std::vector<uint8_t> epa_bitmap_from_cells(const uint8_t* data, size_t size) {
    EpaLayout layout = epa_layout_of(data, size);
    if (layout.form != FolderForm::cells) return {};
    uint32_t columns = layout.width, n = layout.width * layout.height;
    uint32_t w = columns * EPA_CELL_WIDTH, h = layout.height * EPA_CELL_HEIGHT;
    uint32_t row_bytes = w / 2;  // 4 per cell: no padding
    std::vector<uint8_t> b = bmp16_make(w, h, row_bytes * h);
    for (size_t c = 0; c < TEXT_COLOURS; ++c)
        for (size_t k = 0; k < 3; ++k) b[BMP_HEADERS + 4 * c + k] = TEXT_RGB[c][2 - k];  // blue, green, red
    const uint8_t* attributes = data + EPA_CELLS_HEADER;
    const uint8_t* glyphs = attributes + n;
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = &b[BMP_PIXELS_AT + size_t{h - 1 - y} * row_bytes];  // bottom row first
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t i = (y / EPA_CELL_HEIGHT) * columns + x / EPA_CELL_WIDTH;
            bool on = glyphs[EPA_GLYPH_BYTES * i + y % EPA_CELL_HEIGHT] & (0x80 >> (x % EPA_CELL_WIDTH));
            uint8_t colour = on ? (attributes[i] & 0x0F) : (attributes[i] >> 4);
            row[x / 2] |= (x & 1) ? colour : static_cast<uint8_t>(colour << 4);
        }
    }
    return b;
}

std::vector<uint8_t> epa_bitmap_that_builds_back(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bmp = epa_bitmap_from_cells(data, size);
    if (bmp.empty()) return bmp;
    EpaIcon icon{};
    std::copy(data + size - EPA_ICON_BYTES, data + size, icon.begin());
    EpaCellsResult back = epa_cells_from_bitmap(bmp.data(), bmp.size(), "", icon);
    if (!back.ok || back.cells.size() != size || !std::equal(back.cells.begin(), back.cells.end(), data)) return {};
    return bmp;
}

bool convert_epa_bitmap(Console& con, const std::string& source, const std::string& target, const EpaIcon& icon) {
    std::vector<uint8_t> bitmap;
    if (!file_read_all(source, bitmap)) {
        console_error_printf(con, "%s can't be read\n", source.c_str());
        return false;
    }
    return convert_epa_bitmap(con, bitmap, source, target, icon);
}

bool convert_epa_bitmap(Console& con, const std::vector<uint8_t>& bitmap, const std::string& source,
                        const std::string& target, const EpaIcon& icon) {
    EpaCellsResult made = epa_cells_from_bitmap(bitmap.data(), bitmap.size(), source, icon);
    if (!made.ok) {
        console_error_printf(con, "%s\n", made.refusal.c_str());
        return false;
    }
    if (file_write_new(target, made.cells.data(), made.cells.size()) != FileMade::done) {
        console_error_printf(con, "%s can't be written\n", target.c_str());
        return false;
    }
    const EpaCellsNotes& notes = made.notes;
    if (notes.mixed_cells != 0)
        console_error_printf(con, "%u %s more than 2 colours: %u %s changed\n", notes.mixed_cells,
                             notes.mixed_cells == 1 ? "cell holds" : "cells hold", notes.changed_pixels,
                             notes.changed_pixels == 1 ? "pixel" : "pixels");
    if (notes.dark_twin_cells != 0)
        console_error_printf(con, "%u %s a bright foreground on the bright background %u: drawn on its dark form %u\n",
                             notes.dark_twin_cells, notes.dark_twin_cells == 1 ? "cell has" : "cells have",
                             notes.background, notes.background - BRIGHT);
    return true;
}
