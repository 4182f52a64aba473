// The 16-colour bitmap's headers, written.
#include "ops/convert/bmp16.h"

#include "lzh/member.h"

// Sizes a zeroed buffer for headers, colour table and pixels, then sets only the fields that
// aren't zero.
std::vector<uint8_t> bmp16_make(uint32_t width, uint32_t height, uint32_t image_bytes) {
    std::vector<uint8_t> b(BMP_PIXELS_AT + size_t{image_bytes}, 0);
    b[0] = 'B';
    b[1] = 'M';
    put_le32(&b[2], static_cast<uint32_t>(b.size()));
    put_le32(&b[10], BMP_PIXELS_AT);
    put_le32(&b[14], BMP_INFO_SIZE);
    put_le32(&b[18], width);
    // Stored as a positive number, the height means bottom row first.
    put_le32(&b[22], height);
    put_le16(&b[26], 1);
    put_le16(&b[28], 4);
    put_le32(&b[34], image_bytes);
    put_le32(&b[46], 16);
    return b;
}

