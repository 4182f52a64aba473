// The layout of EPA-family components as the readers name it: in the JSON
// documents ("form") and on the verify's lines.
#pragma once

#include <optional>
#include <string>

#include "common/json_writer.h"
#include "image/chain_model.h"
#include "image/member_check.h"
#include "ops/convert/epa_element.h"
#include "ops/convert/epa_layout.h"

// What the layout's sizes say is wrong with the data: a picture of more
// cells than the board draws, planar data with bytes after its palette; ""
// when nothing.
std::string epa_layout_fault(const EpaLayout& layout, size_t data_size);

// "cells 17x6", "planar 136x84", "icon" or "raw" (ASCII: the JSON documents carry texts as bytes).
std::string epa_layout_text(const EpaLayout& layout);

// The member "form" of an EPA element's object: the layout's name, or null
// when its data could not be read. Nothing for other elements.
void json_epa_form(JsonWriter& w, const ModelElement& e, const std::optional<EpaLayout>& layout);
