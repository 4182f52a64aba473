// The micro code component the micro code commands read: the chain's last
// one, as the listing's take-out does, and its contents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/chain_model.h"
#include "lzh/codec.h"
#include "platform/console.h"

// The chain's last micro code component in `model`; null when it has none.
const ModelElement* microcode_component_of(const ChainModel& model);

// The component's contents from the stored bytes the model holds: a stored
// member's bytes after its header as they stand, a packed one unpacked; no
// more than its original size. False with the reason in `failure`.
bool microcode_component_contents(Codec& codec, Console& con, const ModelElement& e, std::vector<uint8_t>& bytes,
                                  std::string& failure);
