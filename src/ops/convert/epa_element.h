// The chain's EPA-family elements and the layout of their data, for the add
// path's choice and for the readers, which name it.
#pragma once

#include <optional>

#include "image/chain_model.h"
#include "image/member_check.h"
#include "ops/convert/epa_layout.h"

// True for a component of the EPA ids: the one kind whose data the readers
// look into for its layout.
bool epa_element(const ModelElement& e);

// The layout of an EPA element's unpacked data; none for other elements and
// for data that did not unpack whole and sound.
std::optional<EpaLayout> epa_element_layout(const ModelElement& e, const MemberData& data);
