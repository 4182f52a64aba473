// An EPA element's layout, read only from data that unpacked whole and sound.
#include "ops/convert/epa_element.h"

bool epa_element(const ModelElement& e) { return e.kind == ModelKind::component && is_epa_component(e.component_id); }

std::optional<EpaLayout> epa_element_layout(const ModelElement& e, const MemberData& data) {
    if (!epa_element(e) || !data.unpacked || data.crc != e.crc16 || data.bytes.size() != e.original_size)
        return std::nullopt;
    return epa_layout_of(data.bytes.data(), data.bytes.size());
}
