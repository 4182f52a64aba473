// "/cpucode FILE": the whole micro code component replaced by FILE, as any
// add does, with a warning when that drops updates the old component held or
// gives the board none; under --strict either warning fails the option.
#pragma once

#include "ops/operation.h"

OpResult microcode_replace_whole(RunContext& run, OptionContext& opt);
