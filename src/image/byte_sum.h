// The sum of a run of bytes modulo 256: the image's checksum byte is one.
#pragma once

#include <cstddef>
#include <cstdint>

uint8_t byte_sum(const uint8_t* p, size_t n);

// The value of the second checksum byte, at a + 1, as the boot block checks
// it: the sum of the bytes from `start` to a, byte a included (the block of
// ImageGeometry::page). `file` holds at least a + 1 bytes, and start <= a.
uint8_t checksum_page_sum(const uint8_t* file, uint32_t start, uint32_t a);
