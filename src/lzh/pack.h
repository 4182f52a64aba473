// The -lh5- packer and its driver: one file into a one-member archive (the work file).
#pragma once

#include <cstdint>
#include <string>

#include "lzh/constants.h"
#include "lzh/member.h"
#include "platform/console.h"

// Match finder, block encoder and pack-driver state. The large buffers are
// obtained once per run and reused by every later pack.
struct Encoder {
    // (filled in by the encoder implementation)
    std::string temp_name;  // temporary output of the pack in progress, "" when none
};

// Packs `source` into the work file `work_name` (normally "bios.rom"), storing
// `stored_name` (or the source name when null) in the header and taking the
// component id and load offset from `load_address` ("4080:0"). With `show`,
// prints "Adding %s " and the ratio on the console and progress dots on stderr.
// Returns false (after "Can't open %s" on stderr) when the source can't be
// opened; fatal errors throw CodecFatal.
bool pack_file(CodecCore& core, Encoder& encoder, Console& con, const std::string& source, bool show,
               const std::string* stored_name, const std::string& load_address, const std::string& work_name);

// Closes and deletes the temporary output of an unfinished pack. main() calls it
// on every way out of the run.
void pack_exit_cleanup(CodecCore& core, Encoder& encoder);
