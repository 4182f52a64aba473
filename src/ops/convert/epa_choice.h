// What an EPA add with a bitmap makes: the layout, chosen by the component
// it replaces or by --epa-form, and for the character layout the icon bytes.
#pragma once

#include <cstdint>

#include "ops/convert/epa_layout.h"
#include "ops/operation.h"

struct EpaAddPlan {
    FolderForm form = FolderForm::planar;  // cells or planar
    EpaIcon icon{};                  // for cells: the replaced component's, else any of the image's, else zeros
    bool icon_found = false;
};

// Reads the image's EPA-family components (the window is left as it was).
EpaAddPlan epa_add_plan(RunContext& run, uint16_t component_id);
