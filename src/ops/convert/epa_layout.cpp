// Telling the EPA layouts apart by their sizes.
#include "ops/convert/epa_layout.h"

#include <algorithm>

#include "lzh/member.h"
#include "ops/convert/planar_logo.h"

namespace {

constexpr uint16_t EPA_PATTERN_ID = 0x4002;
constexpr uint16_t EPA1_ID = 0x4010;
constexpr uint16_t EPA2_ID = 0x401A;
constexpr uint16_t EPA7_ID = 0x401F;

}  // namespace

bool is_epa_component(uint16_t component_id) {
    return component_id == EPA_PATTERN_ID || component_id == EPA1_ID ||
           (component_id >= EPA2_ID && component_id <= EPA7_ID);
}

EpaLayout epa_layout_of(const uint8_t* data, size_t size) {
    if (size >= EPA_CELLS_HEADER) {
        uint32_t w = data[0], h = data[1];
        if (w >= 1 && h >= 1 && size == epa_cells_size(w * h)) return {EpaForm::cells, w, h, size};
    }
    if (size_t whole = planar_logo_size(data, size)) return {EpaForm::planar, le16(data + 4), le16(data + 6), whole};
    if (size == EPA_ICON_BYTES) return {EpaForm::icon, 0, 0, size};
    return {};
}

const char* epa_form_name(EpaForm form) {
    switch (form) {
    case EpaForm::cells: return "cells";
    case EpaForm::planar: return "planar";
    case EpaForm::icon: return "icon";
    case EpaForm::raw: return "raw";
    }
    return "raw";
}

bool epa_icon_of(const uint8_t* data, size_t size, EpaIcon& icon) {
    EpaForm form = epa_layout_of(data, size).form;
    if (form != EpaForm::cells && form != EpaForm::icon) return false;
    std::copy(data + size - EPA_ICON_BYTES, data + size, icon.begin());
    return true;
}
