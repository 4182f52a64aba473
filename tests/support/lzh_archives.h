// LZH archives as other archivers lay them out (header levels 0, 1 and 2,
// extended headers), built byte by byte for the archive reader's tests, the
// add-in tests and the archive fuzz target's seeds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

// What a member carries whatever its header.
struct Payload {
    std::string method;  // "-lh5-"
    Bytes data;          // the packed data
    uint32_t original = 0;
    uint16_t crc = 0;
};

using Ext = std::pair<uint8_t, Bytes>;  // an extended header: type and data

void put16(Bytes& b, size_t at, uint32_t v);
void append(Bytes& b, const Bytes& s);
void append(Bytes& b, const std::string& s);
// Sum modulo 256 of the bytes from `from` on.
uint8_t sum(const Bytes& b, size_t from);

// `extension` is a level-0 extension area after the CRC.
Bytes level0(const Payload& p, const std::string& name, const Bytes& extension = {});
// With `header_crc` an extended header of type 0 comes first and holds the
// CRC of all header bytes.
Bytes level1(const Payload& p, const std::string& name, std::vector<Ext> exts, bool header_crc = false,
             uint8_t os_id = 'M');
// Level 2 always carries the header CRC; `pad` adds a byte after the
// extended headers, as writers do when the size's low byte would be 0.
Bytes level2(const Payload& p, std::vector<Ext> exts, bool pad = false);

Bytes name_ext(const std::string& name);
// The archive with its end-of-archive byte.
Bytes with_end(Bytes b);
