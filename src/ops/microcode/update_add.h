// "/cpucode add FILE": one update into the plain micro code component, by
// its key (processor signature and flags): a newer revision replaces the old
// one in its place, a new key goes after the last update.
#pragma once

#include "ops/operation.h"

OpResult microcode_add(RunContext& run, OptionContext& opt);

// "/cpucode remove SIG[:FLAGS]": every update of the key goes; the last one
// takes the component along.
OpResult microcode_remove(RunContext& run, OptionContext& opt);
