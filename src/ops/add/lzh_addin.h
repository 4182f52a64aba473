// Add-in files that are LZH archives. A packed member laid out as this tool's
// packer lays out a component goes into the chain as it is; an archive made
// by another archiver is read (header levels 0, 1 and 2), its first member's
// packed data checked by unpacking it in memory, and given the component
// header the packer writes for the option. A stored (-lh0-) member, this
// tool's own or another's, is packed again as -lh5-.
#pragma once

#include <string>
#include <vector>

#include "lzh/archive.h"
#include "ops/add/component_file.h"
#include "ops/operation.h"
#include "platform/files.h"

struct LzhAddInLoad {
    LoadResult result = LoadResult::missing;
    bool rewritten = false;      // a foreign member got a new header, or a stored one was packed again
    std::vector<uint8_t> plain;  // its unpacked bytes (rewritten only)
};

// Loads an add-in file that looks like an LZH archive, read as `read`, into
// addin.component: the packer's own packed members unchanged
// (component_take), foreign ones with a new header for the option's
// load_address, stored ones packed into the work file after a line on
// standard error. Refusals print one highlighted "CAUTION: ..." line naming
// `file`.
LzhAddInLoad lzh_addin_load(RunContext& run, OptionContext& opt, const std::string& file, const WholeFile& read,
                            AddIn& addin);
