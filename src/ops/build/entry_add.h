// A changed or new file of the folder put into the built chain through the
// add path.
#pragma once

#include "image/image_state.h"
#include "ops/build/build_plan.h"
#include "ops/operation.h"

// Adds the entry's file to `image` as "tarven IMAGE OPTION [ADDRESS] FILE
// [ADDRESS]" from inside the folder would, then stores it under the entry's
// name (default: the file's own) and with the id and load offset it gives.
// False (after the reason on standard error) when the add refuses it.
bool add_entry(RunContext& run, ImageState& image, const Planned& p);
