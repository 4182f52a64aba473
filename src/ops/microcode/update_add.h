// "/cpucode add FILE": one update into the plain micro code component, by
// its key (processor signature and flags): a newer revision replaces the old
// one in its place, a new key goes after the last update.
#pragma once

#include <string>
#include <vector>

#include "ops/operation.h"

OpResult microcode_add(RunContext& run, OptionContext& opt);

// "/cpucode remove SIG[:FLAGS]": every update of the key goes; the last one
// takes the component along.
OpResult microcode_remove(RunContext& run, OptionContext& opt);

// "/cpucode extract" with --update=SIG[:FLAGS]: the newest update of the key
// from the component's unpacked contents (plain or indexed) into `out`.
// False, with a message naming the component as `name`, when there is none,
// the key is no hex, or several flags need naming.
bool microcode_pick_update(Console& con, const std::vector<uint8_t>& contents, const std::string& key_text,
                           const std::string& name, std::vector<uint8_t>& out);
