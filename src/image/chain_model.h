// The image's elements as one list: the chain walked once, the way the "/d"
// listing shows it, with the system BIOS first. The listing, the readers,
// the add path's choices of a logo tag and an EPA layout, and the build read
// this list; none of them walks the chain itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/image_state.h"

enum class ModelKind : uint8_t { system_bios, component, kbc, unrecognised };

struct ModelElement {
    ModelKind kind = ModelKind::component;
    unsigned index = 0;          // the listing's row number (0: the system BIOS), not cut to 8 bits
    std::string item;            // the listing's item label, 16 characters with its padding
    // Header fields as the listing reads them (0 past what there is to read);
    // for the keyboard block only the sizes mean anything.
    uint8_t header_size = 0;
    uint8_t header_sum = 0;
    std::string method;          // the five method bytes as they stand
    uint32_t packed_size = 0;
    uint32_t original_size = 0;
    uint16_t load_offset = 0;
    uint16_t component_id = 0;
    std::string name;            // name_length bytes, as far as the longest header reaches
    uint16_t crc16 = 0;          // the stored header value
    uint32_t stored_size = 0;    // header_size + packed_size + 3, or the block length
    uint32_t shown_size = 0;     // the stored size the listing shows: the share for the system BIOS
    std::string shown_name;      // the name the listing shows: the system BIOS's read whole from the file
    uint64_t file_offset = 0;    // where it begins in the file
    std::optional<HalfState> half;  // the half the walk met it in; none for the system BIOS
    // Where its stored bytes may reach: the end of the compressed area seen
    // from where it begins (the file's end for the system BIOS).
    uint64_t limit_file_offset = 0;
    std::vector<uint8_t> stored; // its stored bytes, as far as they lie in the area (limit)
};

enum class ChainEndKind : uint8_t {
    end_marker,    // an end-of-chain marker
    margin,        // the next element would begin in the last 64 bytes of the area
    area_end,      // the last element reached the end of the area
    unrecognised,  // the walk stopped at an element that is no component
};

struct ChainEnd {
    ChainEndKind kind = ChainEndKind::end_marker;
    uint64_t file_offset = 0;  // the marker, the stop position, or the unrecognised element
};

struct ChainModel {
    std::vector<ModelElement> elements;
    ChainEnd end;
    uint64_t area_file_end = 0;  // file offset where the compressed area (of its last half) ends
    uint64_t free_file_end = 0;  // file offset where its free space ends (code at the area's end stays)
    // The later layout: the FFh bytes from the chain's end on, up to the
    // first that is not (stray bytes after the end are no free space).
    uint64_t free_run = 0;
    // The listing's figures: the system BIOS share and the running total,
    // in the listing's 32-bit arithmetic.
    uint32_t bios_share = 0;
    uint32_t total = 0;
};

// The listing's three space figures, unabridged: the compressed space, the
// space the elements take (the running total) and what remains of it.
struct SpaceFigures {
    int64_t total = 0;
    int64_t used = 0;
    int64_t remain = 0;
};
SpaceFigures space_figures(const ChainModel& model, const ImageGeometry& g);

// Whether the walk copies each element's stored bytes (the readers unpack
// them) or leaves `stored` empty (the text listing shows headers only, and
// copying up to 128 KB would be most of its work).
enum class ModelBytes : uint8_t { stored, none };

// Walks the chain from the option's start (the window as the driver leaves
// it for an option) and leaves the window on the half it began with.
ChainModel chain_model_build(ImageState& image, ModelBytes bytes = ModelBytes::stored);

// The listing's item label without its padding ("VGA ROM[1]", "System BIOS").
std::string item_label(const ModelElement& element);

// "" when the image is of this BIOS family (128 KB or 256 KB, with a boot-block
// record, the decompression signature or a chain that begins with a component
// or the keyboard block); otherwise the one-line reason it is not.
std::string family_problem(const ImageState& image, const ChainModel& model);
// The part of it a file's size alone decides: "" for the size of an image of the family.
std::string family_size_problem(uint64_t size);
