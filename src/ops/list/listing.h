// The "/d" listing: component table, space report and micro code section.
#pragma once

#include "ops/operation.h"

OpResult list_components(RunContext& run, OptionContext& opt);
