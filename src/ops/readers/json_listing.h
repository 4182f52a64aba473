// The JSON listing's pieces that the other JSON documents share.
#pragma once

#include <optional>

#include "common/json_writer.h"
#include "image/chain_model.h"
#include "image/checksum.h"

void json_layout(JsonWriter& w, const ImageGeometry& g);
// The members of one element's object (without its braces).
void json_element_fields(JsonWriter& w, const ModelElement& e);
// The checksum object ({offset, stored, expected, ok}, the same for the
// second byte with the form and start of its block), null when there is none.
void json_checksum_value(JsonWriter& w, const std::optional<ChecksumState>& c);
// The element kind and the chain's end kind as named in the documents.
const char* kind_name(ModelKind kind);
const char* chain_end_name(ChainEndKind kind);
