// Chain walk over the window.
#include "image/chain.h"

#include <algorithm>
#include <cstring>

#include "image/kbc.h"
#include "lzh/member.h"

namespace {

// Header bytes needed to tell an end marker (the packed_size field) from a component.
constexpr uint32_t MARKER_BYTES = HDR_PACKED_SIZE + 4;

const uint8_t* at(const ImageState& image, uint32_t p) { return image.window.data() + p; }

}  // namespace

Element classify_element(const ImageState& image, uint32_t p) {
    Element e;
    if (p == 0) {
        uint32_t length = kbc_block_length(image.window.data(), WINDOW_SIZE);
        if (length != 0) {
            e.kind = ElementKind::kbc;
            e.size = length;
            return e;
        }
    }
    if (uint64_t{p} + MARKER_BYTES > WINDOW_SIZE) return e;
    const uint8_t* h = at(image, p);
    if (le32(h + HDR_PACKED_SIZE) == 0xFFFFFFFFu) {
        e.kind = ElementKind::end_of_chain;
        return e;
    }
    uint64_t size = uint64_t{h[HDR_SIZE]} + le32(h + HDR_PACKED_SIZE) + 3;
    e.size = static_cast<uint32_t>(size);
    bool method = std::memcmp(h + HDR_METHOD, "-lh5-", 5) == 0 || std::memcmp(h + HDR_METHOD, "-lh0-", 5) == 0;
    // The fixed fields must lie in the window. In the first half of a two-half
    // image the rest of the header may run on into the second half, as the
    // component does (an element begins up to 64 bytes before the boundary and
    // its name can be longer); anywhere else the whole header must lie in the window.
    bool runs_on = has_second_half(image.geometry) && image.half_state < 2;
    bool header_fits = uint64_t{p} + HDR_NAME <= WINDOW_SIZE &&
                       (runs_on || (uint64_t{p} + h[HDR_SIZE] + 2 <= WINDOW_SIZE &&
                                    uint64_t{p} + HDR_NAME + h[HDR_NAME_LENGTH] <= WINDOW_SIZE));
    if (method && header_fits && size <= MAX_ELEMENT_SIZE) e.kind = ElementKind::component;
    return e;
}

uint8_t header_size_at(const ImageState& image, uint32_t p) { return at(image, p)[HDR_SIZE]; }
uint32_t packed_size_at(const ImageState& image, uint32_t p) { return le32(at(image, p) + HDR_PACKED_SIZE); }
uint32_t original_size_at(const ImageState& image, uint32_t p) { return le32(at(image, p) + HDR_ORIGINAL_SIZE); }
uint16_t load_offset_at(const ImageState& image, uint32_t p) { return le16(at(image, p) + HDR_LOAD_OFFSET); }
uint16_t component_id_at(const ImageState& image, uint32_t p) { return le16(at(image, p) + HDR_COMPONENT_ID); }

std::string name_at(const ImageState& image, uint32_t p) {
    const uint8_t* h = at(image, p);
    size_t n = h[HDR_NAME_LENGTH];
    uint64_t from = uint64_t{p} + HDR_NAME;
    size_t here = static_cast<size_t>(std::min<uint64_t>(n, WINDOW_SIZE - std::min<uint64_t>(WINDOW_SIZE, from)));
    std::string name(reinterpret_cast<const char*>(h + HDR_NAME), here);
    // The end of a name that runs on into the second half (see classify_element)
    // is there in the image; the window holds the first half.
    const ImageGeometry& g = image.geometry;
    if (here < n && has_second_half(g) && image.half_state < 2) {
        name.resize(n);
        size_t got = image_read(image, half_file_offset(g, 2), reinterpret_cast<uint8_t*>(name.data()) + here, n - here);
        name.resize(here + got);
    }
    return name;
}

bool method_is_stored(const ImageState& image, uint32_t p) {
    return std::memcmp(at(image, p) + HDR_METHOD, "-lh0-", 5) == 0;
}

void header_sum_fix(ImageState& image, uint32_t p) {
    uint8_t* h = image.window.data() + p;
    size_t n = h[HDR_SIZE];
    if (uint64_t{p} + 2 + n > WINDOW_SIZE) return;
    h[HDR_SUM] = header_checksum(h + HDR_METHOD, n);
}

Advance walk_advance(ImageState& image, uint32_t& p, uint32_t s) {
    const ImageGeometry& g = image.geometry;
    uint64_t next = uint64_t{p} + s;
    if (next >= g.area_end && image.half_state < 2 && has_second_half(g)) {
        uint64_t in_second = next - g.area_end;
        window_load(image, 2);
        if (in_second >= g.area_end) return Advance::margin;
        p = static_cast<uint32_t>(in_second);
        return Advance::next;
    }
    // In the first half of a two-half image the chain goes on behind the
    // margin: a removal can leave an element beginning in the last 64 bytes,
    // its header running on into the second half. Elsewhere the margin ends it.
    bool runs_on = has_second_half(g) && image.half_state < 2;
    if ((!runs_on && next + CHAIN_MARGIN >= g.area_end) || next >= WINDOW_SIZE) return Advance::margin;
    p = static_cast<uint32_t>(next);
    return Advance::next;
}
