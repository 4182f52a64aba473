// Combining a prepared component into the chain: slot bookkeeping with the
// duplicate test, replacement of a component of the same kind, and the append
// at the end of the chain (or, for "/KBC", the block's insertion).
#pragma once

#include <cstdint>
#include <optional>

#include "ops/add/addin.h"
#include "ops/operation.h"

// The figures of a combine that found no room, for a caller that words the
// refusal itself.
struct NoRoom {
    uint32_t over = 0;     // the Over of the combine's own message
    int64_t grows_by = 0;  // the new component's stored size less that of those it replaces
    int64_t free = 0;      // the bytes free at the chain's end before the add
};

// Walks the chain and puts `addin` in. The image changes only when the new
// component (or block) is in: a refusal, for whatever reason and at whatever
// step, leaves the image as it was, the component it would have replaced included.
// With `no_room`, a refusal for lack of room prints nothing and leaves its
// figures there (the option fails all the same).
OpResult combine_component(RunContext& run, OptionContext& opt, const AddIn& addin,
                           std::optional<NoRoom>* no_room = nullptr);

// The no-room message; the option fails with its error bit.
OpResult report_no_room(RunContext& run, uint32_t over);
