// The sum of a run of bytes modulo 256: the image's checksum byte is one.
#pragma once

#include <cstddef>
#include <cstdint>

uint8_t byte_sum(const uint8_t* p, size_t n);
