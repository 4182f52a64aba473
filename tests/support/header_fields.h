// Header fields of the element at a window position, read through the
// chain's checked header view (0 past what there is to read): what the tests
// and fuzzers check the image's components by.
#pragma once

#include <cstdint>

#include "image/chain.h"
#include "lzh/member.h"

inline uint8_t header_size_at(const ImageState& image, uint32_t p) { return header_view(image, p).bytes[HDR_SIZE]; }
inline uint32_t packed_size_at(const ImageState& image, uint32_t p) {
    return le32(header_view(image, p).bytes.data() + HDR_PACKED_SIZE);
}
inline uint32_t original_size_at(const ImageState& image, uint32_t p) {
    return le32(header_view(image, p).bytes.data() + HDR_ORIGINAL_SIZE);
}
inline uint16_t load_offset_at(const ImageState& image, uint32_t p) {
    return le16(header_view(image, p).bytes.data() + HDR_LOAD_OFFSET);
}
