// EPA layouts named by the readers.
#include "ops/readers/epa_forms.h"

std::string epa_layout_fault(const EpaLayout& layout, size_t data_size) {
    if (layout.form == FolderForm::cells &&
        (layout.width > EPA_MAX_COLUMNS || layout.width * layout.height > EPA_MAX_CELLS))
        return std::to_string(layout.width) + "x" + std::to_string(layout.height) + " cells: the board draws at most " + std::to_string(EPA_MAX_COLUMNS) +
               " across and " + std::to_string(EPA_MAX_CELLS) + " in all, the rest wraps";
    if (layout.form == FolderForm::planar && data_size > layout.size)
        return "planar data of " + std::to_string(layout.size) + " bytes has " + std::to_string(data_size - layout.size) +
               " more after its palette";
    return "";
}

std::string epa_layout_text(const EpaLayout& layout) {
    std::string text = folder_form_name(layout.form);
    if (layout.form == FolderForm::cells || layout.form == FolderForm::planar)
        text += " " + std::to_string(layout.width) + "x" + std::to_string(layout.height);
    return text;
}

void json_epa_form(JsonWriter& w, const ModelElement& e, const std::optional<EpaLayout>& layout) {
    if (!epa_element(e)) return;
    if (layout) {
        json_text_member(w, "form", folder_form_name(layout->form));
    } else {
        json_key(w, "form");
        json_null(w);
    }
}
