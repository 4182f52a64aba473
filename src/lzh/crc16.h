// CRC-16/ARC (reflected polynomial 0xA001) by slicing-by-8: eight bytes per
// step through tables made at compile time, shared by packer and unpacker.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using Crc16Tables = std::array<std::array<uint16_t, 256>, 8>;

constexpr Crc16Tables crc16_tables_make() {
    Crc16Tables t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = i;
        for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xA001u : r >> 1;
        t[0][i] = static_cast<uint16_t>(r);
    }
    // t[k][i]: the CRC change of byte i followed by k zero bytes.
    for (unsigned k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
}

inline constexpr Crc16Tables CRC16_TABLES = crc16_tables_make();

inline uint16_t crc16_update(uint16_t crc, const uint8_t* p, size_t n) {
    const auto& t = CRC16_TABLES;
    unsigned c = crc;
    for (; n >= 8; n -= 8, p += 8) {
        c ^= static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8;
        c = t[7][c & 0xFF] ^ t[6][c >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^
            t[0][p[7]];
    }
    for (; n > 0; --n) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return static_cast<uint16_t>(c);
}
