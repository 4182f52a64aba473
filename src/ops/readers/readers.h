// The inspection readers: what the room offers the driver. Each reads the
// image through one walk of the chain (chain_model.h) and the in-memory
// member reader (member_check.h); none changes the image or leaves a work file.
#pragma once

#include <string>

#include "ops/operation.h"

// --json with "/d": the listing as one JSON document on standard output,
// with the same elements, space figures and micro code entries as the
// 80-column listing.
OpResult list_components_json(RunContext& run, OptionContext& opt);

// --verify: every check that can be made without the original files: each
// element's header sum, place in the area, trailing byte, unpacked size and
// CRC-16; the chain's end and the erased space after it; the checksum bytes.
// A text report (one line per element, the end and the checksum, a summary)
// or, with --json, one JSON document. True when nothing failed (warnings do
// not fail).
bool verify_image(RunContext& run);

enum class ExtractAllOutcome {
    all_written,  // every element written and verified
    some_failed,  // an element could not be unpacked (left out) or did not verify, or a file could not be written
    refused,      // not an image of the family, or DIR holds files (without --force), is no folder or
                  // can't be made: nothing written
};

// --extract-all=DIR: the unpacked bytes of every element into DIR, one file
// each (the system BIOS and the keyboard block included; logos as bitmaps),
// the image itself as DIR/base.bin and DIR/manifest.json (format 1) last;
// with --json the manifest goes to standard output too.
ExtractAllOutcome extract_all(RunContext& run, const std::string& folder);

// The name an element written as a bitmap gets: its safe name, with ".bmp"
// added unless it has that extension already.
std::string bitmap_file_name(const std::string& name);
