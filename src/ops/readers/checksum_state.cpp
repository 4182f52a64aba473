// Reading the checksum bytes of the image.
#include "ops/readers/checksum_state.h"

#include "image/byte_sum.h"

std::optional<ChecksumState> checksum_state(const ImageState& image) {
    const std::optional<uint32_t>& at = image.geometry.checksum_offset;
    // Added in 64 bits so that an offset near 0xFFFFFFFF can't wrap to a small number; past this
    // test both checksum bytes can be read.
    if (!at || uint64_t{*at} + 2 > image.file.size()) return std::nullopt;
    ChecksumState c;
    c.offset = *at;
    c.expected = byte_sum(image.file.data(), *at);
    c.stored = image.file[*at];
    c.page_expected = checksum_page_sum(image.file.data(), *at);
    c.page_stored = image.file[*at + 1];
    return c;
}
