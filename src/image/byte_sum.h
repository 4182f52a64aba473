// The sum of a run of bytes modulo 256: the image's checksum byte is one.
#pragma once

#include <cstddef>
#include <cstdint>

uint8_t byte_sum(const uint8_t* p, size_t n);

// The value of the second checksum byte, at a + 1, as the boot block checks
// it: the sum of the first 0xFFF bytes of the 4 KB page that ends with the
// two checksum bytes (a + 2 - 0x1000 to a). `file` holds at least a + 1
// bytes, and a is at least 0xFFE (checksum_offset always is).
uint8_t checksum_page_sum(const uint8_t* file, uint32_t a);
