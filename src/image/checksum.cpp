// The checksum bytes: their place and block from the record, their state,
// and the fix after an edit.
#include "image/checksum.h"

#include "image/byte_sum.h"

namespace {

constexpr uint32_t PAGE_SIZE = 0x1000;

}  // namespace

uint32_t checksum_offset_of(uint32_t boot_base, uint32_t decompression_at) {
    return (decompression_at & 0xF000) + boot_base + 0x10000 + 0xFFE;
}

// The record's N KB from the start of the decompression block's 16-byte line
// count only when they end exactly at a + 1 (the block is then that start to
// a); otherwise the 4 KB page. N is at most 4 when it fits, as a lies at the
// end of the decompression block's 4 KB page.
PageBlock checksum_page_block(const ImageState& image, uint32_t boot_base, uint32_t decompression_at, uint8_t n,
                              uint32_t a) {
    PageBlock page;
    const uint64_t line = uint64_t{boot_base} + 0x10000 + (decompression_at & 0xFFF0);
    if (n >= 1 && line + n * 1024ull - 1 == uint64_t{a} + 1) {
        page.form = PageForm::record_block;
        page.start = static_cast<uint32_t>(line);
    } else {
        page.start = a + 2 - PAGE_SIZE;
    }
    page.held = uint64_t{a} + 1 < image.file.size() &&
                image.file[a + 1] == checksum_page_sum(image.file.data(), page.start, a);
    return page;
}

uint8_t checksum_page_sum(const uint8_t* file, uint32_t start, uint32_t a) { return byte_sum(file + start, a + 1 - start); }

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

void checksum_fix(std::vector<uint8_t>& file, uint32_t a, const PageBlock& page) {
    if (uint64_t{a} + 1 >= file.size() || page.start > a) return;
    uint8_t s = byte_sum(file.data(), a);
    uint8_t old_a = file[a], old_b = file[a + 1];
    file[a] = s;
    file[a + 1] = page.held ? checksum_page_sum(file.data(), page.start, a) : static_cast<uint8_t>(s - old_a + old_b);
}

void checksum_set(std::vector<uint8_t>& file, uint32_t a, const PageBlock& page) {
    if (uint64_t{a} + 1 >= file.size() || page.start > a) return;
    file[a] = byte_sum(file.data(), a);
    file[a + 1] = checksum_page_sum(file.data(), page.start, a);
}

std::optional<GByteState> g_byte_state(const ImageState& image) {
    const ImageGeometry& g = image.geometry;
    if (!is_later(g) || !g.later.g_offset || *g.later.g_offset >= image.file.size()) return std::nullopt;
    GByteState s;
    s.offset = *g.later.g_offset;
    s.from = g.later.chain_start;
    s.stored = image.file[s.offset];
    s.expected = byte_sum(image.file.data() + s.from, s.offset - s.from);
    return s;
}

namespace {

void set_g(std::vector<uint8_t>& file, const ImageGeometry& g) {
    if (!g.later.g_offset || *g.later.g_offset >= file.size()) return;
    const uint32_t at = *g.later.g_offset, from = g.later.chain_start;
    file[at] = byte_sum(file.data() + from, at - from);
}

}  // namespace

void checksum_after_edit(std::vector<uint8_t>& file, const ImageGeometry& g) {
    if (is_later(g)) {
        checksum_set_all(file, g);
        return;
    }
    if (g.checksum_offset) checksum_fix(file, *g.checksum_offset, g.page);
}

void checksum_set_all(std::vector<uint8_t>& file, const ImageGeometry& g) {
    if (is_later(g)) set_g(file, g);
    if (g.checksum_offset) checksum_set(file, *g.checksum_offset, g.page);
}
