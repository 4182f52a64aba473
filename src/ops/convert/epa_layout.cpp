// Telling the EPA layouts apart by their sizes.
#include "ops/convert/epa_layout.h"

#include <algorithm>

#include "lzh/member.h"
#include "ops/convert/planar_logo.h"

EpaLayout epa_layout_of(const uint8_t* data, size_t size) {
    if (size >= EPA_CELLS_HEADER) {
        uint32_t w = data[0], h = data[1];
        // A 2 x 1 picture takes 2 + 15 x 2 + 70 = 102 bytes. Without the zero checks, 72 bytes
        // starting with 0 would pass as cells.
        if (w >= 1 && h >= 1 && size == epa_cells_size(w * h)) return {FolderForm::cells, w, h, size};
    }
    if (size_t whole = planar_logo_size(data, size)) return {FolderForm::planar, le16(data + 4), le16(data + 6), whole};
    if (size == EPA_ICON_BYTES) return {FolderForm::icon, 0, 0, size};
    return {};
}

bool epa_icon_of(const uint8_t* data, size_t size, EpaIcon& icon) {
    FolderForm form = epa_layout_of(data, size).form;
    if (form != FolderForm::cells && form != FolderForm::icon) return false;
    // Both accepted forms end with the icon and hold at least 70 bytes, so the subtraction stays
    // within the data.
    std::copy(data + size - EPA_ICON_BYTES, data + size, icon.begin());
    return true;
}
