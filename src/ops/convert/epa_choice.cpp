// Choosing the layout and the icon of an EPA add from the image's own EPA
// components.
#include "ops/convert/epa_choice.h"

#include <algorithm>
#include <vector>

#include "image/chain_model.h"
#include "image/member_check.h"
#include "ops/convert/epa_element.h"

namespace {

// An EPA-family component's data, when it unpacks whole and sound.
struct EpaData {
    uint16_t component_id = 0;
    std::vector<uint8_t> bytes;
    EpaLayout layout;
};

std::vector<EpaData> epa_components(RunContext& run) {
    ChainModel model = chain_model_build(run.image);
    std::vector<EpaData> found;
    UnpackBudget budget;
    for (const ModelElement& e : model.elements) {
        if (!epa_element(e)) continue;
        MemberData data = member_data(run.codec, run.con, e, budget);
        // Damaged data says nothing about the board's layout: it has none.
        if (std::optional<EpaLayout> layout = epa_element_layout(e, data))
            found.push_back({e.component_id, std::move(data.bytes), *layout});
    }
    return found;
}

}  // namespace

EpaAddPlan epa_add_plan(RunContext& run, uint16_t component_id) {
    EpaAddPlan plan;
    EpaFormChoice choice = run.settings.epa_form;
    if (choice == EpaFormChoice::planar) return plan;
    std::vector<EpaData> found = epa_components(run);
    const EpaData* replaced = nullptr;
    for (const EpaData& d : found)
        if (d.component_id == component_id) {
            replaced = &d;
            break;
        }
    if (choice == EpaFormChoice::by_image &&
        (!replaced || replaced->layout.form != FolderForm::cells))
        return plan;
    plan.form = FolderForm::cells;
    if (run.settings.epa_icon.size() == plan.icon.size()) {
        std::copy(run.settings.epa_icon.begin(), run.settings.epa_icon.end(), plan.icon.begin());
        plan.icon_found = true;
        return plan;
    }
    if (replaced) plan.icon_found = epa_icon_of(replaced->bytes.data(), replaced->bytes.size(), plan.icon);
    for (const EpaData& d : found) {
        if (plan.icon_found) break;
        plan.icon_found = epa_icon_of(d.bytes.data(), d.bytes.size(), plan.icon);
    }
    return plan;
}
