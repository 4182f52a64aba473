// --extract-all=DIR: the unpacked bytes of every element into DIR, one file
// each (the system BIOS and the keyboard block included), with
// DIR/manifest.json. The image is only read; no work file is made.
#pragma once

#include "ops/operation.h"

enum class ExtractAllOutcome {
    all_written,  // every element written and verified
    some_failed,  // an element could not be unpacked (left out) or did not verify, or a file could not be written
    refused,      // not an image of the family, or DIR holds files (without --force), is no folder or
                  // can't be made: nothing written
};

ExtractAllOutcome extract_all(RunContext& run, const std::string& folder);
