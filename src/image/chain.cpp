// What stands in the chain at a window position, read through the window.
#include "image/chain.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "image/kbc.h"
#include "image/window.h"
#include "lzh/member.h"

namespace {

// Header bytes needed to tell an end marker (the packed_size field) from a component.
constexpr uint32_t MARKER_BYTES = HDR_PACKED_SIZE + 4;

}  // namespace

HeaderView header_view(const ImageState& image, uint32_t p) {
    HeaderView v;
    const ImageGeometry& g = image.geometry;
    if (is_later(g)) {
        // A flat chain's header is read in the image, as far as the area goes.
        uint64_t end = g.later.area_end;
        size_t here = p < end ? static_cast<size_t>(std::min<uint64_t>(MAX_HEADER, end - p)) : 0;
        v.available = image_read(image, p, v.bytes.data(), here);
        return v;
    }
    if (p >= WINDOW_SIZE) return v;
    size_t here = std::min<size_t>(MAX_HEADER, WINDOW_SIZE - p);
    std::memcpy(v.bytes.data(), window_bytes(image) + p, here);
    v.available = here;
    if (here < MAX_HEADER && runs_on(g, image.half_state))
        v.available += image_read(image, half_file_offset(g, HalfState::second), v.bytes.data() + here, MAX_HEADER - here);
    return v;
}

// The later layout's chain ends at the first element position whose first
// byte is FFh, whatever follows it; it holds no keyboard block, and an
// element may be as large as its area.
Element classify_later(const ImageState& image, uint32_t p) {
    Element e;
    const LaterGeometry& l = image.geometry.later;
    if (p >= l.area_end) return e;
    // The first element is the system BIOS the probe found there.
    if (p != l.chain_start && image_byte(image, p) == 0xFF) {
        e.kind = ElementKind::end_of_chain;
        return e;
    }
    HeaderView v = header_view(image, p);
    const uint8_t* h = v.bytes.data();
    if (v.available < MARKER_BYTES) return e;
    uint64_t size = uint64_t{h[HDR_SIZE]} + le32(h + HDR_PACKED_SIZE) + 3;
    e.size = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    bool header_fits = v.available >= HDR_NAME && v.available >= size_t{h[HDR_SIZE]} + 2 &&
                       v.available >= HDR_NAME + h[HDR_NAME_LENGTH];
    if (method_known(method_of(h)) && header_fits && size <= area_size(image.geometry)) e.kind = ElementKind::component;
    return e;
}

Element classify_element(const ImageState& image, uint32_t p) {
    if (is_later(image.geometry)) return classify_later(image, p);
    Element e;
    if (p == 0) {
        uint32_t length = kbc_block_length(window_bytes(image), WINDOW_SIZE);
        if (length != 0) {
            e.kind = ElementKind::kbc;
            e.size = length;
            return e;
        }
    }
    HeaderView v = header_view(image, p);
    const uint8_t* h = v.bytes.data();
    if (v.available < MARKER_BYTES) return e;
    if (le32(h + HDR_PACKED_SIZE) == 0xFFFFFFFFu) {
        e.kind = ElementKind::end_of_chain;
        return e;
    }
    uint64_t size = uint64_t{h[HDR_SIZE]} + le32(h + HDR_PACKED_SIZE) + 3;
    e.size = static_cast<uint32_t>(size);
    bool method = method_known(method_of(h));
    // The whole header, name included, must be there to be read.
    bool header_fits = v.available >= HDR_NAME && v.available >= size_t{h[HDR_SIZE]} + 2 &&
                       v.available >= HDR_NAME + h[HDR_NAME_LENGTH];
    if (method && header_fits && size <= MAX_ELEMENT_SIZE) e.kind = ElementKind::component;
    return e;
}

uint16_t component_id_at(const ImageState& image, uint32_t p) {
    return le16(header_view(image, p).bytes.data() + HDR_COMPONENT_ID);
}

std::string name_at(const ImageState& image, uint32_t p) {
    HeaderView v = header_view(image, p);
    size_t n = v.bytes[HDR_NAME_LENGTH];
    size_t here = v.available > HDR_NAME ? std::min(n, v.available - HDR_NAME) : 0;
    return std::string(reinterpret_cast<const char*>(v.bytes.data() + HDR_NAME), here);
}

uint64_t area_limit(const ImageGeometry& g, HalfState half) {
    if (is_later(g)) return g.later.area_end;
    return runs_on(g, half) ? 2 * uint64_t{g.area_end} : g.area_end;
}

bool chain_bytes(const ImageState& image, HalfState half, uint64_t from, uint64_t count, std::vector<uint8_t>& bytes) {
    const ImageGeometry& g = image.geometry;
    bytes.clear();
    if (is_later(g)) {
        const uint64_t end = g.later.area_end;
        if (from > end || count > end - from) return false;
        bytes.resize(static_cast<size_t>(count));
        bytes.resize(image_read(image, from, bytes.data(), bytes.size()));
        return bytes.size() == count;
    }
    const bool on = runs_on(g, half);
    // Read from the window's place: a first half that runs on ends at the
    // window's end (a second half means area_end >= WINDOW_SIZE).
    const uint64_t boundary = WINDOW_SIZE;
    uint64_t reach = on ? 2 * boundary : boundary;
    if (from > reach || count > reach - from) return false;
    bytes.resize(static_cast<size_t>(count));
    size_t here = static_cast<size_t>(from < boundary ? std::min(count, boundary - from) : 0);
    size_t got = image_read(image, half_file_offset(g, half) + from, bytes.data(), here);
    if (got == here && here < count)
        got += image_read(image, half_file_offset(g, HalfState::second) + (from + here - boundary), bytes.data() + here,
                          count - here);
    bytes.resize(got);
    return got == count;
}

void chain_write_at(ImageState& image, uint32_t p, const uint8_t* bytes, size_t n) {
    const ImageGeometry& g = image.geometry;
    if (is_later(g)) {
        image_write(image, p, bytes, n);
        return;
    }
    const bool crosses = runs_on(g, image.half_state) && uint64_t{p} + n >= g.area_end;
    const size_t here = crosses ? g.area_end - p : n;
    std::memcpy(window_for_writing(image) + p, bytes, here);
    if (!crosses) return;
    window_store(image);
    window_load(image, HalfState::second);
    std::memcpy(window_for_writing(image), bytes + here, n - here);
}
