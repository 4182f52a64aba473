// The component chain seen through the window: what stands at a window
// position, its header and its stored bytes across the half boundary. The
// walk from element to element is chain_walk.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image_state.h"

enum class ElementKind : uint8_t { kbc, component, end_of_chain, unrecognised };

struct Element {
    ElementKind kind = ElementKind::unrecognised;
    uint32_t size = 0;  // stored size: header_size + packed_size + 3, or the block length
};

// A component larger than the whole compressed area cannot be real.
constexpr uint64_t MAX_ELEMENT_SIZE = 2 * uint64_t{WINDOW_SIZE};

// What stands at window position p (a file offset in the later layout, which
// is read in the image). Anything whose header would reach past the window,
// or whose size is beyond the area, is unrecognised; the later layout's
// chain ends at a position whose first byte is FFh.
Element classify_element(const ImageState& image, uint32_t p);

// The longest header: 2 bytes, then up to 255 counted bytes.
constexpr size_t MAX_HEADER = 2 + 255;

// A copy of the header bytes at window position p. In the first half of a
// two-half image a header can run on into the second half (a removal can leave
// an element beginning in the last bytes of the first half); those bytes come
// from the image, which holds the second half while the window holds the first.
// `available` says how many bytes there are; the rest read as 0.
struct HeaderView {
    std::array<uint8_t, MAX_HEADER> bytes{};
    size_t available = 0;
};
HeaderView header_view(const ImageState& image, uint32_t p);

// Header fields of the component at window position p (p classified as a component).
uint16_t component_id_at(const ImageState& image, uint32_t p);
std::string name_at(const ImageState& image, uint32_t p);

// How far the stored bytes of an element met in half `half` may reach, as a
// window position: area_end, and on to the end of the second half from the
// first half of a two-half image.
uint64_t area_limit(const ImageGeometry& g, HalfState half);

// The `count` bytes from window position `from` on, as a walk in half `half`
// meets them: in that half, and from the first half of a two-half image on
// past its end into the second half. Read from the image, which holds every
// half as last stored (a caller that changed the window stores it first);
// the window stays as it is. False when they do not all lie in the half's
// 64 KB and the half after it (`bytes` empty), or in the file (`bytes` ends
// where the file does).
bool chain_bytes(const ImageState& image, HalfState half, uint64_t from, uint64_t count, std::vector<uint8_t>& bytes);

// Writes n bytes into the chain at window position p of the half the window
// holds. From the first half of a two-half image, bytes that reach area_end
// go on at the start of the second half: the first half is stored and the
// window is left holding the second. The caller has made sure they fit.
void chain_write_at(ImageState& image, uint32_t p, const uint8_t* bytes, size_t n);
