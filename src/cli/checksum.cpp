// Checksum fix over the in-memory image.
#include "cli/checksum.h"

#include "image/byte_sum.h"

void checksum_fix(std::vector<uint8_t>& file, uint32_t a) {
    if (uint64_t{a} + 1 >= file.size()) return;
    uint8_t s = byte_sum(file.data(), a);
    uint8_t old_a = file[a], old_b = file[a + 1];
    file[a] = s;
    file[a + 1] = static_cast<uint8_t>(s - old_a + old_b);
}

void checksum_set(std::vector<uint8_t>& file, uint32_t a) {
    if (uint64_t{a} + 1 >= file.size() || a + 2 < 0x1000) return;
    file[a] = byte_sum(file.data(), a);
    file[a + 1] = checksum_page_sum(file.data(), a);
}
