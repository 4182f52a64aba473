// The layouts an EPA-family component's data can be in, told apart by their
// sizes (and the planar form's tag): the character cells, the planar logo,
// the icon on its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ops/convert/component_kinds.h"

// Character layout: W, H, then W x H attribute bytes, W x H glyphs of 8 x 14
// pixels (14 bytes, top line first, bit 7 leftmost), then the icon.
constexpr uint32_t EPA_CELL_WIDTH = 8;     // pixels of one glyph line
constexpr uint32_t EPA_CELL_HEIGHT = 14;   // lines of one glyph
constexpr size_t EPA_GLYPH_BYTES = EPA_CELL_HEIGHT;
constexpr size_t EPA_CELLS_HEADER = 2;
constexpr size_t EPA_ICON_BYTES = 5 * EPA_GLYPH_BYTES;  // five glyphs the board puts left of the first two lines
// The board draws cell i with character 0x80 + i from column 60: wider or
// longer pictures wrap and run into the normal characters.
constexpr uint32_t EPA_MAX_COLUMNS = 20;
constexpr uint32_t EPA_MAX_CELLS = 128;

using EpaIcon = std::array<uint8_t, EPA_ICON_BYTES>;

struct EpaLayout {
    FolderForm form = FolderForm::raw;  // cells, planar, icon or raw
    uint32_t width = 0;   // cells across (cells) or pixels (planar); 0 for icon and raw
    uint32_t height = 0;  // cells down (cells) or rows (planar)
    size_t size = 0;      // the bytes the layout takes: less than the data's for planar data with more after it
};

// The character layout when the data's size is exactly that for its first
// two bytes, else the planar form when it begins with a logo tag and "RGB "
// and the palette follow its rows, else the 70-byte icon; otherwise raw.
EpaLayout epa_layout_of(const uint8_t* data, size_t size);

// 2 + 15 x N + 70.
constexpr size_t epa_cells_size(uint32_t cells) { return EPA_CELLS_HEADER + (EPA_GLYPH_BYTES + 1) * size_t{cells} + EPA_ICON_BYTES; }

// The icon a component of these forms holds: the last 70 bytes of the
// character layout, or the whole of an icon component. False for the others.
bool epa_icon_of(const uint8_t* data, size_t size, EpaIcon& icon);
