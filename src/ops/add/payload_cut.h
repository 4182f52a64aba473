// Cutting an executable down to its load image, and appending the DSDT to
// the ACPI table file.
#pragma once

#include <string>
#include <vector>

#include "ops/work_files.h"
#include "platform/console.h"
#include "platform/files.h"

// Cuts the load image of a default executable (everything from 16 times the
// header-size word at offset 8), read as `exe`, into bin_file. False when
// there is nothing to pack: the executable can't be opened ("%s file open
// error !!!\n" with exe_file) or is empty. A file that is no executable gives
// an empty bin_file when `empty_when_plain`, else leaves an existing
// bin_file as it is.
bool payload_cut(Console& con, const std::string& exe_file, const WholeFile& exe, const std::string& bin_file,
                 bool empty_when_plain);
// Writes the load image of an executable add-in, read as `exe`, as the new
// file `target`; the add-in file itself is not touched. False when it can't
// be written or the add-in's read failed (what was read stands there all
// the same).
bool executable_cut(const WholeFile& exe, const std::string& target);
// The load image of an executable's bytes, as the cuts above take it:
// everything from 16 times the header-size word at offset 8.
std::vector<uint8_t> load_image_of(const std::vector<uint8_t>& exe);
// Appends the whole of "DSDT.AML" to a non-empty table file (normally
// "ACPITBL.BIN"); without either nothing changes.
void acpi_merge(const std::string& table = ACPI_TABLE_FILE);
