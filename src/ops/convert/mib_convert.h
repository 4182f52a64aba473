// Converts a text file into the "-MIB-" document: a header, the text cut into
// zero-ended lines of at most 78 columns at even offsets, and a line table.
#pragma once

#include <string>

#include "platform/console.h"

// Writes the "-MIB-" document; false when the source can't be opened or the target can't be created.
bool mib_convert(Console& con, const std::string& source, const std::string& target);
