// One walk of the chain into a list of elements, as the listing walks it.
#include "image/chain_model.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "image/chain_walk.h"
#include "image/identifiers.h"
#include "lzh/member.h"

namespace {

constexpr uint32_t SYSTEM_BIOS_MIN_SHARE = 0x10000;
// The space of a 256 KB image: both halves of the area, beside the system BIOS share.
constexpr uint32_t TWO_HALF_AREA = 0x20000;

// Header fields from a copy of the element's first bytes (zeros past what
// could be read), the way the listing reads them.
void take_header(ModelElement& e, const HeaderView& v) {
    const std::array<uint8_t, MAX_HEADER>& h = v.bytes;
    const size_t available = v.available;
    e.header_size = h[HDR_SIZE];
    e.header_sum = h[HDR_SUM];
    e.method.assign(reinterpret_cast<const char*>(h.data() + HDR_METHOD), 5);
    e.packed_size = le32(h.data() + HDR_PACKED_SIZE);
    e.original_size = le32(h.data() + HDR_ORIGINAL_SIZE);
    e.load_offset = le16(h.data() + HDR_LOAD_OFFSET);
    e.component_id = le16(h.data() + HDR_COMPONENT_ID);
    size_t n = h[HDR_NAME_LENGTH];
    size_t here = available > HDR_NAME ? std::min(n, available - HDR_NAME) : 0;
    e.name.assign(reinterpret_cast<const char*>(h.data() + HDR_NAME), here);
    // Where the unpacker finds it: from header_size, not from name_length.
    size_t crc_at = e.header_size >= 3 ? size_t{e.header_size} - 3 : 0;
    e.crc16 = e.header_size >= 5 ? le16(h.data() + crc_at) : 0;
    e.stored_size = static_cast<uint32_t>(uint64_t{e.header_size} + e.packed_size + 3);
}

// The system BIOS member at boot_base, read from the file as the listing
// reads it (the name it shows whole, not cut at its 48-byte block).
ModelElement system_bios(const ImageState& image, ModelBytes bytes) {
    ModelElement e;
    e.kind = ModelKind::system_bios;
    e.item = "System BIOS     ";
    e.file_offset = image.geometry.boot_base;
    e.limit_file_offset = image.file.size();
    HeaderView v;
    v.available = image_read(image, e.file_offset, v.bytes.data(), v.bytes.size());
    take_header(e, v);
    // That name may reach past the copy of the longest header.
    e.shown_name.assign(v.bytes[HDR_NAME_LENGTH], '\0');
    e.shown_name.resize(image_read(image, e.file_offset + HDR_NAME, reinterpret_cast<uint8_t*>(e.shown_name.data()),
                                   e.shown_name.size()));
    e.shown_size = e.stored_size <= 0xFFFF ? SYSTEM_BIOS_MIN_SHARE : e.stored_size + 1;
    if (bytes == ModelBytes::none) return e;
    uint64_t room = e.limit_file_offset > e.file_offset ? e.limit_file_offset - e.file_offset : 0;
    e.stored.resize(static_cast<size_t>(std::min<uint64_t>(e.stored_size, room)));
    image_read(image, e.file_offset, e.stored.data(), e.stored.size());
    return e;
}

// How many bytes from `from` on, up to `to`, are FFh before the first that is not.
uint64_t erased_run(const ImageState& image, uint64_t from, uint64_t to) {
    uint64_t at = from;
    while (at < to && image_byte(image, at, 0) == 0xFF) ++at;
    return at - from;
}

// The file offset where the stored bytes of an element met in `half` must end.
uint64_t area_file_limit(const ImageGeometry& g, HalfState half) { return half_file_offset(g, half) + area_limit(g, half); }

}  // namespace

ChainModel chain_model_build(ImageState& image, ModelBytes bytes) {
    const ImageGeometry& g = image.geometry;
    ChainModel model;
    model.area_file_end = area_file_limit(g, image.half_state);
    model.free_file_end = model.area_file_end - (g.area_end - free_end_of(g));

    if (image.half_state == HalfState::first) {
        model.elements.push_back(system_bios(image, bytes));
        model.bios_share = model.elements.back().shown_size;
        model.total = model.bios_share;
    }
    ChainWalk w = chain_walk_begin(image, LISTING_WALK);
    for (;; chain_walk_next(w)) {
        if (w.end == WalkEnd::end_marker) {
            model.end = {ChainEndKind::end_marker, walk_file_offset(w)};
            if (is_later(g)) model.free_run = erased_run(image, model.end.file_offset, model.area_file_end);
            break;
        }
        if (w.end == WalkEnd::margin || w.end == WalkEnd::area_end) {
            // Where the next element would have begun, in file terms.
            model.end = {w.end == WalkEnd::area_end ? ChainEndKind::area_end : ChainEndKind::margin, walk_file_offset(w)};
            break;
        }
        ModelElement e;
        // The later layout's walk meets the system BIOS as its element 0.
        const bool first_of_flat = walk_at_system_bios(w);
        e.index = is_later(g) ? w.index : w.index + 1;
        e.file_offset = walk_file_offset(w);
        if (!first_of_flat) e.half = walk_half(w);
        e.limit_file_offset = walk_area_file_end(w);
        if (w.element.kind == ElementKind::kbc) {
            e.kind = ModelKind::kbc;
            e.item = "Keyboard ROM    ";
            e.stored_size = w.element.size;
            e.original_size = w.element.size;
        } else {
            take_header(e, walk_header(w));
            e.kind = w.element.kind == ElementKind::component ? ModelKind::component : ModelKind::unrecognised;
            e.item = item_name(e.component_id, e.load_offset, g.layout);
        }
        e.shown_size = e.stored_size;
        e.shown_name = e.name;
        if (first_of_flat) {
            // The listing's row 0, read or not; it counts G, so that the rows
            // add up to the chain's length.
            e.kind = ModelKind::system_bios;
            e.item = "System BIOS     ";
            e.shown_size = e.stored_size + 1;
            model.bios_share = e.shown_size;
        }
        if (e.kind != ModelKind::unrecognised && bytes == ModelBytes::stored) e.stored = walk_stored_bytes(w);
        model.total += e.shown_size;
        model.elements.push_back(std::move(e));
        if (w.end == WalkEnd::unrecognised) {
            model.end = {ChainEndKind::unrecognised, walk_file_offset(w)};
            break;
        }
    }
    chain_walk_finish(w);
    return model;
}

SpaceFigures space_figures(const ChainModel& m, const ImageGeometry& g) {
    SpaceFigures f;
    f.used = m.total;
    if (is_later(g)) {
        f.total = area_size(g);
        f.remain = static_cast<int64_t>(m.free_run);
    } else if (g.boot_base == 0x20000) {
        f.total = int64_t{m.bios_share} + TWO_HALF_AREA;
        f.remain = int64_t{TWO_HALF_AREA} - (int64_t{m.total} - m.bios_share);
    } else {
        f.total = int64_t{g.area_end} + 0x10000;
        f.remain = f.total - m.total;
    }
    return f;
}

std::string item_label(const ModelElement& element) {
    std::string label = element.item;
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
}

std::string family_size_problem(uint64_t size) {
    if (size == IMAGE_MIN_SIZE || size == IMAGE_256K) return "";
    char text[160];
    std::snprintf(text, sizeof text, "it holds %llu bytes, not the 131072 or 262144 of a 128 KB or 256 KB image",
                  static_cast<unsigned long long>(size));
    return text;
}

std::string family_problem(const ImageState& image, const ChainModel& model) {
    // The probe took it for the later layout by its size, record and first member.
    if (is_later(image.geometry)) return "";
    std::string by_size = family_size_problem(image.file.size());
    if (!by_size.empty()) return by_size;
    const ImageGeometry& g = image.geometry;
    if (g.checksum_offset || g.has_decompression_block) return "";
    bool readable_start = false;
    for (const ModelElement& e : model.elements)
        if (e.kind != ModelKind::system_bios) {
            readable_start = e.kind != ModelKind::unrecognised;
            break;
        }
    // Erased flash alone (an end marker first) holds nothing to boot from.
    if (readable_start) return "";
    return "it has no boot-block record, no decompression block and no component chain";
}
