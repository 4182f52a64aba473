// The add of an option that stands alone: its default file (default_table.h)
// cut, converted or packed as its rule says, and loaded.
#pragma once

#include "ops/add/addin.h"
#include "ops/operation.h"

// Prepares the option's default file and loads the component into `addin`.
OpResult prepare_default(RunContext& run, OptionContext& opt, AddIn& addin);
