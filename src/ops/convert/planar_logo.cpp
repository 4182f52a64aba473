// Recognising the planar logo form by its tag and its frame.
#include "ops/convert/planar_logo.h"

#include <cstring>

#include "lzh/member.h"

bool is_logo_tag(const uint8_t* data, size_t size) {
    auto letter = [](uint8_t c) { return c >= 'A' && c <= 'Z'; };
    return size >= 4 && letter(data[0]) && letter(data[1]) && data[2] == 'B' && data[3] == 'M';
}

size_t planar_logo_size(const uint8_t* data, size_t size) {
    if (size < PLANAR_LOGO_HEADER || !is_logo_tag(data, size)) return 0;
    uint64_t w = le16(data + 4), h = le16(data + 6);
    uint64_t rows = (w + 7) / 8 * 4 * h;  // at most 32 KB x 64 K: no overflow in 64 bits
    uint64_t whole = PLANAR_LOGO_HEADER + rows + PLANAR_LOGO_TRAILER;
    if (size < whole || std::memcmp(data + PLANAR_LOGO_HEADER + rows, "RGB ", 4) != 0) return 0;
    return static_cast<size_t>(whole);
}
