// Reading the checksum bytes of the image.
#include "ops/readers/checksum_state.h"

std::optional<ChecksumState> checksum_state(const ImageState& image) {
    const std::optional<uint32_t>& at = image.geometry.checksum_offset;
    if (!at || uint64_t{*at} + 2 > image.file.size()) return std::nullopt;
    ChecksumState c;
    c.offset = *at;
    // A wide sum, cut to 8 bits once: the compiler turns this loop into vector adds.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < *at; ++i) sum += image.file[i];
    c.expected = static_cast<uint8_t>(sum);
    c.stored = image.file[*at];
    return c;
}
