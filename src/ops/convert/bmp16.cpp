// The 16-colour bitmap's headers, written and checked.
#include "ops/convert/bmp16.h"

#include "lzh/member.h"

// Builds and checks the same header layout: the zero fill already leaves the compression field at
// 0, as bmp16_refusal demands. `image_bytes` must include row padding; 112 of them make a file of
// 118 + 112 = 230 bytes.
std::vector<uint8_t> bmp16_make(uint32_t width, uint32_t height, uint32_t image_bytes) {
    std::vector<uint8_t> b(BMP_PIXELS_AT + size_t{image_bytes}, 0);
    b[0] = 'B';
    b[1] = 'M';
    put_le32(&b[2], static_cast<uint32_t>(b.size()));
    put_le32(&b[10], BMP_PIXELS_AT);
    put_le32(&b[14], BMP_INFO_SIZE);
    put_le32(&b[18], width);
    put_le32(&b[22], height);
    put_le16(&b[26], 1);
    put_le16(&b[28], 4);
    put_le32(&b[34], image_bytes);
    put_le32(&b[46], 16);
    return b;
}

const char* bmp16_refusal(const uint8_t* b, size_t size) {
    // The size test comes first and covers the fixed offsets read below.
    if (size < BMP_HEADERS || b[0] != 'B' || b[1] != 'M' || le32(b + 14) != BMP_INFO_SIZE)
        return "is not a bitmap with a 40-byte information header";
    if (le16(b + 28) != 4) return "is not a 16-colour bitmap";
    if (le32(b + 30) != 0) return "is a compressed bitmap";
    return nullptr;
}
