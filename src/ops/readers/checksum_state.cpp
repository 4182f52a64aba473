// Reading the checksum bytes of the image.
#include "ops/readers/checksum_state.h"

#include "image/byte_sum.h"

std::optional<ChecksumState> checksum_state(const ImageState& image) {
    const std::optional<uint32_t>& at = image.geometry.checksum_offset;
    if (!at || uint64_t{*at} + 2 > image.file.size()) return std::nullopt;
    ChecksumState c;
    c.offset = *at;
    c.expected = byte_sum(image.file.data(), *at);
    c.stored = image.file[*at];
    c.page_form = image.geometry.page.form;
    c.page_start = image.geometry.page.start;
    c.page_expected = checksum_page_sum(image.file.data(), c.page_start, *at);
    c.page_stored = image.file[*at + 1];
    return c;
}

const char* page_form_name(PageForm form) { return form == PageForm::record_block ? "record block" : "4 KB page"; }
