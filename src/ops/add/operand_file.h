// The add-in named on the command line: sniffed, converted or cut, packed,
// and checked when it is an option ROM.
#pragma once

#include <string>

#include "ops/add/addin.h"
#include "ops/operation.h"

// Prepares the file `name` and loads the component into `addin`; for "/isa"
// it reads the address argument first.
OpResult prepare_operand(RunContext& run, OptionContext& opt, const std::string& name, AddIn& addin);
