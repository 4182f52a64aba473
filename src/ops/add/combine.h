// Combining a prepared component into the chain: slot bookkeeping with the
// duplicate test, replacement of a component of the same kind, and the append
// at the end of the chain (or, for "/KBC", the block's insertion).
#pragma once

#include <cstdint>

#include "ops/add/addin.h"
#include "ops/operation.h"

// Walks the chain and puts `addin` in. The image changes only when the new
// component (or block) is in: a refusal, for whatever reason and at whatever
// step, leaves the image as it was, the component it would have replaced included.
OpResult combine_component(RunContext& run, OptionContext& opt, const AddIn& addin);

// The no-room message; the option fails with its error bit.
OpResult report_no_room(RunContext& run, uint32_t over);
