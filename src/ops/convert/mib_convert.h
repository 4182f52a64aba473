// Converts a text file into the "-MIB-" document: a header, the text cut into
// zero-ended lines of at most 78 columns at even offsets, and a line table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"

// Writes the "-MIB-" document; false when the source can't be opened or the target can't be created.
bool mib_convert(Console& con, const std::string& source, const std::string& target);
// The same for a text read already: `text` holds the bytes of the file
// `source`, which messages name.
bool mib_convert(Console& con, const std::vector<uint8_t>& text, const std::string& source,
                 const std::string& target);
// Whether the first bytes of a file of `size` bytes are those mib_convert
// writes: the fixed header, and the line table's end at the file's end.
bool mib_document_head(const uint8_t* head, size_t available, uint64_t size);
