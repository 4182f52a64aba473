// An EPA element's layout, read only from data that unpacked whole and sound.
#include "ops/convert/epa_element.h"

#include "ops/convert/epa_convert.h"
#include "ops/convert/logo_bitmap.h"

namespace {

std::string hex_text(const uint8_t* bytes, size_t n) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        // The high nibble goes first, so 0x3C becomes "3C".
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace

bool epa_element(const ModelElement& e) { return e.kind == ModelKind::component && is_epa_component(e.component_id); }

std::optional<EpaLayout> epa_element_layout(const ModelElement& e, const MemberData& data) {
    // Checksum and size must both match the element's record, because epa_layout_of goes largely
    // by size and would misjudge truncated data.
    if (!epa_element(e) || !data.unpacked || data.crc != e.crc16 || data.bytes.size() != e.original_size)
        return std::nullopt;
    return epa_layout_of(data.bytes.data(), data.bytes.size());
}

FolderWritten epa_folder_write(const ModelElement& e, MemberData& data) {
    FolderWritten f;
    std::optional<EpaLayout> layout = epa_element_layout(e, data);
    if (!layout) return f;
    f.form = layout->form;
    if (layout->form == FolderForm::planar) {
        // The planar bitmap goes into f.bitmap and data.bytes stays as it was, whereas the cells
        // branch below replaces data.bytes itself.
        f.bitmap = logo_bitmap(data.bytes, true);
        // Planar data with more after its palette, or a palette the bitmap
        // would not bring back, is written as it is.
        if (!f.bitmap) f.form = FolderForm::raw;
    }
    if (layout->form == FolderForm::cells) {
        std::vector<uint8_t> bmp = epa_bitmap_that_builds_back(data.bytes.data(), data.bytes.size());
        // When the bitmap would not build back, the form stays cells with the original bytes and
        // no icon text.
        if (!bmp.empty()) {
            // The icon is the layout's last 70 bytes, giving 140 hex digits; it must be read
            // before the move below overwrites data.bytes.
            f.icon = hex_text(data.bytes.data() + data.bytes.size() - EPA_ICON_BYTES, EPA_ICON_BYTES);
            data.bytes = std::move(bmp);
        }
    }
    return f;
}

std::optional<std::vector<uint8_t>> epa_cells_folder_bytes(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bitmap = epa_bitmap_that_builds_back(data.data(), data.size());
    // Falls back to the data itself, so unlike the planar form this one has a value for any input.
    return bitmap.empty() ? data : bitmap;
}

std::optional<std::vector<uint8_t>> epa_planar_folder_bytes(const std::vector<uint8_t>& data) {
    return logo_bitmap(data, true);
}

void epa_cells_add_settings(const std::vector<uint8_t>& icon, RunSettings& s) {
    s.epa_form = EpaFormChoice::cells;
    s.epa_icon = icon;
}

// The icon is ignored, as the planar layout has no place for one.
void epa_planar_add_settings(const std::vector<uint8_t>&, RunSettings& s) { s.epa_form = EpaFormChoice::planar; }
