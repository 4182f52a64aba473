// Release and extract of a component or the keyboard-controller block.
#pragma once

#include <cstdint>
#include <optional>

#include "ops/operation.h"
#include "ops/work_files.h"

// Where a component lies: window position and stored size.
struct ComponentSpan {
    uint32_t p = 0;
    uint32_t s = 0;
};

// The first component whose component_id is `target`, walking from the start
// of the chain with the window as the option found it; the second half is
// loaded when the walk crosses into it. The end of the chain, any element
// that is not a component and a component whose bytes run past the area all
// end the walk: not found.
std::optional<ComponentSpan> find_component(ImageState& image, uint16_t target);

// The option followed by "release" or "extract" (opt.keyword).
OpResult release_or_extract(RunContext& run, OptionContext& opt);
