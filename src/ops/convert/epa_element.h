// The chain's EPA-family elements and the layout of their data, for the add
// path's choice and for the readers, which name it; and the EPA kinds' folder way.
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

// The EPA kinds' folder way: the data, read for its layout only when it
// unpacked whole and sound (else "form" is null), written in the form of
// its layout: "planar" as the bitmap it draws, "cells" as the bitmap it
// draws when adding that bitmap back gives the same bytes (`data` replaced,
// the icon kept in hex for the manifest), "icon" and "raw" as they are.
FolderWritten epa_folder_write(const ModelElement& e, MemberData& data);
// The bytes of the "cells" and "planar" forms of EPA data: character data
// that does not build back is written as it is; planar data of another
// layout has none.
std::optional<std::vector<uint8_t>> epa_cells_folder_bytes(const std::vector<uint8_t>& data);
std::optional<std::vector<uint8_t>> epa_planar_folder_bytes(const std::vector<uint8_t>& data);
// The build adds a changed "cells" file in that layout again, with the icon
// its manifest keeps, as "/epa FILE" onto base.bin would make it from the
// component it replaces (which the build has taken out); a "planar" one
// planar again, whatever --epa-form says.
void epa_cells_add_settings(const std::vector<uint8_t>& icon, RunSettings& settings);
void epa_planar_add_settings(const std::vector<uint8_t>& icon, RunSettings& settings);
