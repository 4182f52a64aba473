// The image's two checksum bytes: where they lie and which block the second
// one sums, as the boot-block record gives them; how they stand; and how an
// edit or --fix-checksum sets them. Byte A (checksum_offset) is the sum of
// the bytes before it, byte A + 1 that of its block (ImageGeometry::page).
// The later layout has a third, G, right after its first element; there the
// boot code checks all three (C1 is byte A, C2 byte A + 1), and every edit
// sets each from its rule.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "image/image_state.h"

// File offset of byte A for the record's decompression-block offset: the last
// two bytes of the 4 KB page of the last 64 KB in which the block starts
// (also for the offset 0xFFFF, which says there is none).
uint32_t checksum_offset_of(uint32_t boot_base, uint32_t decompression_at);

// The block byte a + 1 sums, from the record's decompression-block offset
// and its block size of n KB, and whether the byte held its sum as read.
PageBlock checksum_page_block(const ImageState& image, uint32_t boot_base, uint32_t decompression_at, uint8_t n,
                              uint32_t a);

// The value of the second checksum byte, at a + 1, as the boot block checks
// it: the sum of the bytes from `start` to a, byte a included (the block of
// ImageGeometry::page). `file` holds at least a + 1 bytes, and start <= a.
uint8_t checksum_page_sum(const uint8_t* file, uint32_t start, uint32_t a);

// The two bytes as they stand and as the checksum fix would leave them.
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

// The later layout's byte G as it stands: the 8-bit sum of the first
// element's stored bytes (its header through its trailing byte).
struct GByteState {
    uint32_t offset = 0;  // G; the element's bytes are from..offset-1
    uint32_t from = 0;
    uint8_t stored = 0;
    uint8_t expected = 0;
    bool ok() const { return stored == expected; }
};
// None but for the later layout whose first element ends inside its area.
std::optional<GByteState> g_byte_state(const ImageState& image);

// How the JSON and the verify report name the form: "record block" or "4 KB page".
const char* page_form_name(PageForm form);

// After an edit: byte A becomes the sum of bytes 0..A-1. Byte A+1, when it
// held the sum of its block (`page`) as the image was read, is set from the
// edited block again (an edit may change bytes inside it); else it moves by
// the same amount as byte A, so the difference of the two stays what it was.
// Nothing happens when the two bytes do not lie in the image.
void checksum_fix(std::vector<uint8_t>& file, uint32_t a, const PageBlock& page);

// Both bytes from scratch (--fix-checksum): A the sum of bytes 0..A-1, then
// A+1 the sum of its block, A included. Nothing else changes; nothing at all
// when the two bytes do not lie in the image.
void checksum_set(std::vector<uint8_t>& file, uint32_t a, const PageBlock& page);

// After an edit, in the image's layout: the halves' fix above (when the
// record gives byte A); in the later layout G, C1 and C2 each from its rule,
// in that order (C1 sums G, and C2 sums C1).
void checksum_after_edit(std::vector<uint8_t>& file, const ImageGeometry& g);
// --fix-checksum: every checksum byte the layout has, from its rule.
void checksum_set_all(std::vector<uint8_t>& file, const ImageGeometry& g);
