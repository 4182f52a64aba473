// The default files of the add options that stand alone: which file each
// option looks for and how it becomes the component.
#pragma once

#include "ops/add/addin.h"
#include "ops/operation.h"

// Whether the option's missing default file is named in "Not found %s file !!!".
bool names_missing_file(int option);

// Prepares the option's default file and loads the component into `addin`.
OpResult prepare_default(RunContext& run, OptionContext& opt, AddIn& addin);
