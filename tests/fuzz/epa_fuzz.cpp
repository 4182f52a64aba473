// Fuzz target: the EPA character-layout converter, both ways.
//
// Input layout: [1 byte] bit 0 picks what the rest is:
//   0  a bitmap file of any form the bitmap reader takes, converted to cells
//      with a fixed icon. A conversion that succeeds gives data in the
//      character layout of the bitmap's size in cells, within the board's
//      limits, ending in the icon, the same data the 4-bit bitmap of the
//      same pixels gives; a refusal gives no data and a one-line reason
//      that names the bitmap.
//   1  an EPA component's data. In the character layout it becomes a bitmap
//      of (8 x W) x (14 x H) pixels, which converts back to cells of the same
//      size when the board takes that many, and is refused otherwise; in any
//      other layout it gives no bitmap.
#include <algorithm>
#include <string>
#include <vector>

#include "bitmap_twin.h"
#include "fuzz_target.h"
#include "lzh/member.h"
#include "ops/convert/epa_convert.h"
#include "ops/convert/epa_layout.h"

namespace {

EpaIcon test_icon() {
    EpaIcon icon{};
    for (size_t i = 0; i < icon.size(); ++i) icon[i] = static_cast<uint8_t>(0xA5 ^ i);
    return icon;
}

void bitmap_to_cells(const uint8_t* data, size_t size) {
    const EpaIcon icon = test_icon();
    EpaCellsResult r = epa_cells_from_bitmap(data, size, "F.BMP", icon);
    if (!r.ok) {
        fuzz_require(r.cells.empty(), "a refusal gives no data");
        fuzz_require(r.refusal.rfind("F.BMP ", 0) == 0, "a refusal names the bitmap");
        fuzz_require(r.refusal.find('\n') == std::string::npos, "a refusal is one line");
        return;
    }
    EpaLayout l = epa_layout_of(r.cells.data(), r.cells.size());
    fuzz_require(l.form == FolderForm::cells, "the result is in the character layout");
    std::optional<BitmapPicture> picture = read_picture(data, size);
    fuzz_require(picture.has_value(), "a converted bitmap reads, with at most 16 colours");
    fuzz_require(l.width * EPA_CELL_WIDTH == picture->width && l.height * EPA_CELL_HEIGHT == picture->height,
                 "one cell per 8 x 14 pixels");
    const std::vector<uint8_t> twin = four_bit_twin(*picture);
    EpaCellsResult same = epa_cells_from_bitmap(twin.data(), twin.size(), "F.BMP", icon);
    fuzz_require(same.ok && same.cells == r.cells, "the 4-bit bitmap of the same pixels gives the same cells");
    fuzz_require(l.width <= EPA_MAX_COLUMNS && l.width * l.height <= EPA_MAX_CELLS, "within the board's limits");
    fuzz_require(std::equal(icon.begin(), icon.end(), r.cells.end() - EPA_ICON_BYTES), "the icon at the end");
    fuzz_require(r.notes.changed_pixels <= r.notes.mixed_cells * EPA_CELL_WIDTH * EPA_CELL_HEIGHT,
                 "changed pixels lie in the mixed cells");
    fuzz_require(r.notes.dark_twin_cells == 0 || r.notes.background >= 8, "a dark twin only for a bright background");
    for (size_t i = 0; i < size_t{l.width} * l.height; ++i)
        fuzz_require(r.cells[EPA_CELLS_HEADER + i] < 0x80, "no attribute with a bright background");
}

void cells_to_bitmap(const uint8_t* data, size_t size) {
    EpaLayout l = epa_layout_of(data, size);
    std::vector<uint8_t> bmp = epa_bitmap_from_cells(data, size);
    if (l.form != FolderForm::cells) {
        fuzz_require(bmp.empty(), "no bitmap from another layout");
        return;
    }
    uint32_t w = l.width * EPA_CELL_WIDTH, h = l.height * EPA_CELL_HEIGHT;
    fuzz_require(bmp.size() == 118 + size_t{w} / 2 * h, "the bitmap's size");
    EpaIcon icon{};
    std::copy(data + size - EPA_ICON_BYTES, data + size, icon.begin());
    EpaCellsResult back = epa_cells_from_bitmap(bmp.data(), bmp.size(), "F.BMP", icon);
    bool fits = l.width <= EPA_MAX_COLUMNS && l.width * l.height <= EPA_MAX_CELLS;
    fuzz_require(back.ok == fits, "the bitmap converts back exactly when the board takes it");
    if (fits) {
        EpaLayout again = epa_layout_of(back.cells.data(), back.cells.size());
        fuzz_require(again.width == l.width && again.height == l.height, "the same cells back");
        fuzz_require(std::equal(back.cells.end() - EPA_ICON_BYTES, back.cells.end(), data + size - EPA_ICON_BYTES),
                     "the same icon back");
    }
}

}  // namespace

TARVEN_FUZZ_TARGET(epa_fuzz) {
    if (size == 0) return 0;
    if (data[0] & 1) cells_to_bitmap(data + 1, size - 1);
    else bitmap_to_cells(data + 1, size - 1);
    return 0;
}
