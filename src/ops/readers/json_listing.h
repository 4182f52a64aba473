// The JSON listing's pieces that the other JSON documents share.
#pragma once

#include <optional>

#include "common/json_writer.h"
#include "image/chain_model.h"
#include "image/checksum.h"

// The layout object: its kind ("halves" or "later") and the places the probe found.
// `at`: where the image starts in its file, when it was cut out of a larger one.
void json_layout(JsonWriter& w, const ImageGeometry& g, const ChainModel& m, std::optional<uint64_t> at = std::nullopt);
// The members of one element's object (without its braces).
void json_element_fields(JsonWriter& w, const ModelElement& e);
// The checksum object ({offset, stored, expected, ok}, the same for the
// second byte with the form and start of its block), null when there is none;
// in the later layout first G's members (g_offset, g_from, g_stored,
// g_expected, g_ok) and whether the record style's rule is known.
void json_checksum_value(JsonWriter& w, const ImageGeometry& geometry, const std::optional<ChecksumState>& c,
                         const std::optional<GByteState>& g);
// The element kind and the chain's end kind as named in the documents.
const char* kind_name(ModelKind kind);
const char* chain_end_name(ChainEndKind kind);
