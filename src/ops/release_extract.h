// Release and extract of a component or the keyboard-controller block.
#pragma once

#include "ops/operation.h"

OpResult release_or_extract(RunContext& run, OptionContext& opt);
