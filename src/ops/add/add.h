// The add path: prepare the add-in file, then combine it into the chain.
#pragma once

#include "ops/operation.h"

OpResult add_component(RunContext& run, OptionContext& opt);
