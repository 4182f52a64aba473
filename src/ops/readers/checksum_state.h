// The two checksum bytes as they stand and as the checksum fix would leave them.
#pragma once

#include <cstdint>
#include <optional>

#include "image/image_state.h"

struct ChecksumState {
    uint32_t offset = 0;    // file offset of the first checksum byte
    uint8_t stored = 0;     // the byte there now
    uint8_t expected = 0;   // the byte the fix would write: the sum of bytes 0 .. offset-1
    // The second byte, at offset + 1, as the boot block checks it: the sum
    // of the block the record gives (page_start to offset), as it stands.
    uint8_t page_stored = 0;
    uint8_t page_expected = 0;
    PageForm page_form = PageForm::page_4k;
    uint32_t page_start = 0;
    bool ok() const { return stored == expected; }
    bool page_ok() const { return page_stored == page_expected; }
};

// None without the boot-block record, or when the two bytes lie outside the file.
std::optional<ChecksumState> checksum_state(const ImageState& image);

// How the JSON and the verify report name the form: "record block" or "4 KB page".
const char* page_form_name(PageForm form);
