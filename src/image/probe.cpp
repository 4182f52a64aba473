// Probing the image once: boot-block record, decompression signature,
// compressed-area bounds, checksum position, and the first window load.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>

#include "image/boot_record.h"
#include "image/checksum.h"
#include "image/image_state.h"
#include "image/window.h"
#include "lzh/member.h"

namespace {

constexpr uint32_t BOOT_READ_AT = 0x14000;
constexpr uint32_t BOOT_READ_SIZE = 0xC000;
constexpr uint32_t LOGO_FLAG_AT = 0x1E05A;
constexpr uint32_t SIGNATURE_BASE = 0x1C000;
// Real images carry their maker's word between these two texts; boards check
// the text, so it is recognised by its form and never rewritten.
constexpr char SIGNATURE_LEAD[] = "= ";
constexpr char SIGNATURE_TAIL[] = " Decompression Bios =";
constexpr size_t SIGNATURE_WORD_MAX = 12;

// The first record signature in n bytes at p, or null. Its first byte is rare
// in images: looked for alone, many bytes at a time, it finds the candidates
// faster than a general search does.
const uint8_t* find_record(const uint8_t* p, size_t n) {
    const uint8_t* end = p + n;
    for (const uint8_t* at = p; static_cast<size_t>(end - at) >= RECORD_SIGNATURE_LENGTH; ++at) {
        at = static_cast<const uint8_t*>(std::memchr(at, RECORD_SIGNATURE[0], end - at - RECORD_SIGNATURE_LENGTH + 1));
        if (!at) return nullptr;
        if (std::memcmp(at, RECORD_SIGNATURE, RECORD_SIGNATURE_LENGTH) == 0) return at;
    }
    return nullptr;
}

bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The signature text at file offset `at` (without its zero byte), or empty.
std::string signature_at_offset(const ImageState& image, uint64_t at) {
    constexpr size_t lead = sizeof SIGNATURE_LEAD - 1, tail = sizeof SIGNATURE_TAIL - 1;
    uint8_t text[lead + SIGNATURE_WORD_MAX + tail + 1] = {};
    size_t got = image_read(image, at, text, sizeof text);
    if (got < lead || std::memcmp(text, SIGNATURE_LEAD, lead) != 0) return {};
    size_t word = 0;
    while (lead + word < got && word < SIGNATURE_WORD_MAX && is_letter(text[lead + word])) ++word;
    size_t end = lead + word + tail;
    if (word == 0 || end >= got || std::memcmp(text + lead + word, SIGNATURE_TAIL, tail) != 0 || text[end] != 0) return {};
    return std::string(reinterpret_cast<const char*>(text), end);
}

// The later layout: sizes, the last 128 KB, and the first member's id.
constexpr uint32_t LATER_SIZES[] = {0x40000, 0x60000, 0x80000};
constexpr uint32_t LATER_TAIL_SIZE = 0x20000;
constexpr uint32_t LATER_BOUNDARY = 0x10000;
constexpr uint16_t SYSTEM_BIOS_ID = 0x5000;

// A member header at file offset `at` (its method one the codec reads), and
// its component id.
bool member_at(const ImageState& image, uint64_t at, uint16_t& id) {
    uint8_t h[HDR_COMPONENT_ID + 2] = {};
    if (image_read(image, at, h, sizeof h) != sizeof h || !method_known(method_of(h))) return false;
    id = le16(h + HDR_COMPONENT_ID);
    return true;
}

// Where the later layout's area may end at most: below the decompression
// block, the record and checksum byte A, when they lie past the chain's
// start. A record whose area end reaches further (a damaged one) would let
// an edit write over them.
uint32_t later_area_limit(const LaterGeometry& l, std::initializer_list<uint64_t> places) {
    uint64_t limit = l.area_end;
    for (uint64_t at : places)
        if (at > l.chain_start && at < limit) limit = at;
    return static_cast<uint32_t>(limit);
}

// Tells an image of the later layout by its size, its boot-block record (the
// first in the last 128 KB, with D's low nibble 0 or 0xE) and its first
// member, which must be the system BIOS; fills `g` when it is one.
bool probe_later(const ImageState& image, ImageGeometry& g) {
    const uint64_t size = image.file.size();
    if (std::find(std::begin(LATER_SIZES), std::end(LATER_SIZES), size) == std::end(LATER_SIZES)) return false;
    const uint32_t tail = static_cast<uint32_t>(size) - LATER_TAIL_SIZE;
    const uint8_t* last = image.file.data() + tail;
    const uint8_t* hit = find_record(last, LATER_TAIL_SIZE);
    if (!hit) return false;
    const uint32_t record_at = tail + static_cast<uint32_t>(hit - last);
    const uint32_t fields_at = record_at + RECORD_SIGNATURE_LENGTH;
    BootBlockRecord r = boot_block_record(image.file.data() + fields_at, size - fields_at);
    const uint32_t d = r.decompression_at, w = r.area_end;

    LaterGeometry l;
    l.tail = tail;
    uint32_t signature_at = 0;
    switch (d & 0xF) {
    case 0x0:
        l.record = RecordStyle::plain;
        l.chain_start = 0;
        l.area_end = tail + 0x10000 + w;
        signature_at = tail + 0x10000 + d;
        break;
    case 0xE: {
        l.record = RecordStyle::flagged;
        l.area_end = tail + (w & 0xFFF0);
        signature_at = tail + (d & 0xFFF0);
        uint16_t id = 0;
        uint32_t start = 0;
        while (start < tail && !member_at(image, start, id)) start += LATER_BOUNDARY;
        if (start >= tail) return false;
        l.chain_start = start;
        break;
    }
    default: return false;
    }
    uint16_t id = 0;
    if (!member_at(image, l.chain_start, id) || id != SYSTEM_BIOS_ID) return false;

    const uint32_t a = checksum_offset_of(tail, d);
    const bool plain = l.record == RecordStyle::plain;
    const uint32_t cut = later_area_limit(l, {signature_at, record_at, plain ? a : uint64_t{0}});
    if (cut != l.area_end) {
        l.area_end_overlap = l.area_end;
        l.area_end = cut;
    }
    if (l.area_end > size) l.area_end = static_cast<uint32_t>(size);
    uint8_t head[HDR_PACKED_SIZE + 4] = {};
    image_read(image, l.chain_start, head, sizeof head);
    const uint64_t g_at = uint64_t{l.chain_start} + head[HDR_SIZE] + le32(head + HDR_PACKED_SIZE) + 3u;
    if (g_at < l.area_end) l.g_offset = static_cast<uint32_t>(g_at);

    g = ImageGeometry{};
    g.layout = LayoutKind::later;
    g.later = l;
    g.boot_base = tail;
    g.area_end = 0;
    g.walk_start = 0;
    g.window_origin = 0;
    g.free_end = 0;
    g.old_format = r.old_format;
    g.logo_flag = image_byte(image, uint64_t{tail} + LOGO_FLAG_AT) & 1;
    g.signature = signature_at_offset(image, signature_at);
    g.has_decompression_block = g.signature.empty() ? 0 : 1;
    if (plain) {
        // C2 sums the record block on every later image seen.
        g.checksum_offset = a;
        g.page.form = PageForm::record_block;
        g.page.start = tail + 0x10000 + (d & 0xFFF0);
        g.page.held = image_byte(image, uint64_t{a} + 1) == checksum_page_sum(image.file.data(), g.page.start, a);
    }
    return true;
}

}  // namespace

ImageGeometry probe_image(ImageState& image) {
    ImageGeometry g;
    if (probe_later(image, g)) {
        image.geometry = g;
        // The window plays no part in this layout; it is only made definite.
        image.window.fill(0xFF);
        image.half_state = HalfState::only;
        return image.geometry;
    }
    g.boot_base = image.file.size() == IMAGE_256K ? 0x20000 : 0;

    // The boot block is looked at where it lies in the file. Its record may sit
    // in the last bytes read; fields past them read as 0.
    const uint64_t boot_at = uint64_t{g.boot_base} + BOOT_READ_AT;
    const size_t boot_got =
        boot_at < image.file.size() ? static_cast<size_t>(std::min<uint64_t>(BOOT_READ_SIZE, image.file.size() - boot_at)) : 0;
    const uint8_t* boot = image.file.data() + (boot_got ? boot_at : 0);
    g.logo_flag = image_byte(image, g.boot_base + LOGO_FLAG_AT) & 1;

    uint32_t decompression_at = 0xFFFF;
    std::optional<uint32_t> record_at;  // file offset of "*BBSS*"
    g.area_end = 0xB000;
    // Start positions 0 to BOOT_READ_SIZE - 7: the last six bytes read hold no record.
    size_t searched = std::min<size_t>(boot_got, BOOT_READ_SIZE - 1);
    if (const uint8_t* hit = searched ? find_record(boot, searched) : nullptr) {
        size_t fields_at = static_cast<size_t>(hit - boot) + RECORD_SIGNATURE_LENGTH;
        record_at = static_cast<uint32_t>(boot_at + fields_at - RECORD_SIGNATURE_LENGTH);
        BootBlockRecord r = boot_block_record(boot + fields_at, boot_got - fields_at);
        decompression_at = r.decompression_at;
        g.area_end = r.area_end;
        g.old_format = r.old_format;
        g.checksum_offset = checksum_offset_of(g.boot_base, decompression_at);
        g.page = checksum_page_block(image, g.boot_base, decompression_at, r.block_kb, *g.checksum_offset);
    }

    uint32_t sig_at = decompression_at == 0xFFFF ? g.boot_base + SIGNATURE_BASE : g.boot_base + 0x10000 + decompression_at;
    g.signature = signature_at_offset(image, sig_at);
    const bool signature = !g.signature.empty();

    if (signature && g.boot_base == 0x20000) {
        g.area_end = 0x10000;
        g.walk_start = 0;
        g.window_origin = 0;
        g.has_decompression_block = 1;
    } else if (signature) {
        uint8_t head[16] = {};
        image_read(image, 0, head, sizeof head);
        // The system BIOS runs on into the half the window holds. The extent is
        // 32-bit as stored; a walk start beyond the window finds nothing there.
        uint32_t extent = head[HDR_SIZE] + le32(head + HDR_PACKED_SIZE) + 3u;
        g.walk_start = extent > 0x10000 ? extent - 0xFFFF : 0;
        g.window_origin = 0x10000;
        g.has_decompression_block = 1;
        // The area lies in the half that also holds the decompression block:
        // an area end past its start (a damaged record) would let a release
        // erase it, and the record too when that lies below it, and the image
        // would read as another layout. The area then ends below both.
        uint32_t block = sig_at - g.window_origin;
        if (g.area_end > block) {
            g.area_end_overlap = g.area_end;
            g.area_end = block;
            if (record_at && *record_at >= g.window_origin && *record_at - g.window_origin < g.area_end)
                g.area_end = *record_at - g.window_origin;
        }
    } else {
        g.area_end = 0x8000;
        g.walk_start = 0;
        g.window_origin = 0;
        g.has_decompression_block = 0;
    }

    image.geometry = g;
    window_load(image, initial_half(g));
    image.geometry.free_end = free_end_find(image);
    return image.geometry;
}
