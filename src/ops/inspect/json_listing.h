// The "/d" listing as one JSON document on standard output (--json): the
// same elements, space figures and micro code entries as the 80-column
// listing, as values.
#pragma once

#include "ops/inspect/chain_model.h"
#include "ops/inspect/json_writer.h"
#include "ops/operation.h"

OpResult list_components_json(RunContext& run, OptionContext& opt);

// Pieces the other JSON documents share.
void json_layout(JsonWriter& w, const ImageGeometry& g);
// The members of one element's object (without its braces).
void json_element_fields(JsonWriter& w, const ModelElement& e);
// The chain's end kind as named in the documents.
const char* chain_end_name(ChainEndKind kind);
