// Keyboard-controller block recognition.
#include "image/kbc.h"

#include <algorithm>

uint32_t kbc_block_length(const uint8_t* p, size_t available) {
    static constexpr uint8_t MARK[5] = {0xE3, 0x8E, 0x1C, 0x71, 0x16};
    if (available < 13) return 0;
    for (int i = 0; i < 5; ++i)
        if (p[4 + i] != MARK[i]) return 0;
    size_t n = p[12];
    if (n + 2 >= available) return 0;  // too short to hold its end mark and size
    if (p[n] != 0x33 || p[n + 1] != 0xCC) return 0;
    return 256u * p[n + 2] + static_cast<uint32_t>(n) + 8;
}

uint32_t kbc_file_check(Console& con, const uint8_t* data, size_t size) {
    uint32_t length = kbc_block_length(data, std::min(size, KBC_FILE_PROBE));
    if (length == 0) console_message(con, "This file not Keyboard Control ROM\n");
    return length;
}
