// Updates that carry an extended signature table: one update's code for
// several processors, each entry a signature, flags and checksum. The
// images take 2048-byte updates without the table, so such an update is
// given as one 2048-byte copy per signature it names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"

// Replaces each update of `bytes` (updates back to back, as a file holds
// them) that has an extended signature table after 2000 bytes of data by a
// 2048-byte copy for its own signature and one for each entry of the table:
// the signature and flags of the entry in the header, the total size 2048,
// the checksum that makes the copy's words sum to 0. Other bytes are left
// as they are, for the reader of updates to judge. False (and said why,
// naming the file as `name`) when a table is not sound: a size that does
// not fit, a table or an entry whose checksum is wrong.
bool split_extended_tables(Console& con, const std::string& name, std::vector<uint8_t>& bytes);
