// CRC-16/ARC (reflected polynomial 0xA001, start 0) bit by bit: the tests' one
// reference for the CRCs that member headers carry, apart from the codec's tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline uint16_t reference_crc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

inline uint16_t reference_crc16(const std::vector<uint8_t>& bytes) { return reference_crc16(bytes.data(), bytes.size()); }
