// Release and extract of a component or the keyboard-controller block.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ops/operation.h"
#include "ops/work_files.h"

// Where a component lies: window position and stored size, in the half the
// window holds; and its stored bytes.
struct ComponentSpan {
    uint32_t p = 0;  // a file offset in the later layout's flat chain
    uint32_t s = 0;
    std::vector<uint8_t> stored;
    bool system_bios = false;  // the later layout's first element: extracted, never released
};

// The first component whose component_id is `target`, walking from the start
// of the chain with the window as the option found it (the lookup's walk:
// no margin), and left on the half it lies in. The end of the chain, any
// element that is not a component and a component whose bytes run past the
// area all end the walk: not found.
std::optional<ComponentSpan> find_component(ImageState& image, uint16_t target);

// The option followed by "release" or "extract" (opt.keyword).
OpResult release_or_extract(RunContext& run, OptionContext& opt);
