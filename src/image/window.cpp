// File access of the in-memory image and the window's loads and stores.
#include <algorithm>
#include <cstring>

#include "image/window.h"

// Nothing to move is no call to memcpy: an empty destination may have no
// address at all (an empty vector's data()).
size_t image_read(const ImageState& image, uint64_t offset, uint8_t* dst, size_t n) {
    if (n == 0 || offset >= image.file.size()) return 0;
    size_t k = static_cast<size_t>(std::min<uint64_t>(n, image.file.size() - offset));
    std::memcpy(dst, image.file.data() + offset, k);
    return k;
}

size_t image_write(ImageState& image, uint64_t offset, const uint8_t* src, size_t n) {
    if (n == 0 || offset >= image.file.size()) return 0;
    size_t k = static_cast<size_t>(std::min<uint64_t>(n, image.file.size() - offset));
    std::memcpy(image.file.data() + offset, src, k);
    return k;
}

size_t image_write_through(ImageState& image, uint64_t offset, const uint8_t* src, size_t n) {
    const size_t k = image_write(image, offset, src, n);
    // No half is ever loaded in the later layout; a window in place reads the file.
    if (is_later(image.geometry) || image.window_in_place) return k;
    const uint64_t half = half_file_offset(image.geometry, image.half_state);
    for (size_t i = 0; i < k; ++i)
        if (offset + i >= half && offset + i < half + WINDOW_SIZE) image.window[offset + i - half] = src[i];
    return k;
}

uint8_t image_byte(const ImageState& image, uint64_t offset, uint8_t missing) {
    return offset < image.file.size() ? image.file[offset] : missing;
}

uint32_t half_file_offset(const ImageGeometry& g, HalfState half) {
    if (is_later(g)) return 0;  // positions of the flat chain are file offsets
    if (g.boot_base == 0) return half == HalfState::only ? 0 : 0x10000;
    return half == HalfState::second ? 0x10000 : 0;
}

uint32_t area_size(const ImageGeometry& g) {
    if (is_later(g)) return g.later.area_end > g.later.chain_start ? g.later.area_end - g.later.chain_start : 0;
    return has_second_half(g) ? 2 * g.area_end : g.area_end;
}

// The later layout is read and written in the image itself: no half is
// ever loaded, and the window never goes back into the file.
void window_load(ImageState& image, HalfState half_state) {
    if (is_later(image.geometry)) {
        image.half_state = HalfState::only;
        return;
    }
    uint32_t at = half_file_offset(image.geometry, half_state);
    image.half_state = half_state;
    if (image.window_in_place && uint64_t{at} + WINDOW_SIZE <= image.file.size()) return;
    image.window_in_place = false;
    uint8_t* w = image.window.data();
    // A short file leaves erased flash in the part of the window it lacks.
    size_t got = image_read(image, at, w, WINDOW_TRANSFER);
    std::memset(w + got, 0xFF, WINDOW_TRANSFER - got);
    got = image_read(image, at + WINDOW_TRANSFER, w + WINDOW_TRANSFER, WINDOW_TRANSFER);
    std::memset(w + WINDOW_TRANSFER + got, 0xFF, WINDOW_TRANSFER - got);
}

const uint8_t* window_bytes(const ImageState& image) {
    if (!image.window_in_place) return image.window.data();
    return image.file.data() + half_file_offset(image.geometry, image.half_state);
}

uint8_t* window_for_writing(ImageState& image) {
    if (image.window_in_place) {
        std::memcpy(image.window.data(), window_bytes(image), WINDOW_SIZE);
        image.window_in_place = false;
    }
    return image.window.data();
}

void window_store(ImageState& image) {
    // A window in place holds nothing the file does not.
    if (is_later(image.geometry) || image.window_in_place) return;
    uint32_t at = half_file_offset(image.geometry, image.half_state);
    image_write(image, at, image.window.data(), WINDOW_TRANSFER);
    image_write(image, at + WINDOW_TRANSFER, image.window.data() + WINDOW_TRANSFER, WINDOW_TRANSFER);
}

void window_restart(ImageState& image) {
    window_store(image);
    const HalfState first = initial_half(image.geometry);
    if (image.half_state != first) window_load(image, first);
}
