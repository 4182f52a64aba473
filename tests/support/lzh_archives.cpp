// Building other archivers' LZH archives (see lzh_archives.h).
#include "lzh_archives.h"

#include "reference_crc16.h"

namespace {

// Appends the low byte first, as the header fields are little-endian; add32 builds on this by
// sending its low half first.
void add16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void add32(Bytes& b, uint32_t v) {
    add16(b, v & 0xFFFF);
    add16(b, v >> 16);
}
// The fields every level shares up to the level byte; the time and date of a
// generic archive stand where a component keeps its load offset and id.
Bytes common_fields(const Payload& p, uint32_t packed, uint8_t level) {
    // Two bytes held open for the level functions: levels 0 and 1 put the header size and sum
    // there, level 2 a 16-bit total size. With a five-character method the result is 21 bytes
    // long.
    Bytes h = {0, 0};
    append(h, p.method);
    add32(h, packed);
    add32(h, p.original);
    add32(h, 0x5D963E22);  // 2026-12-22 07:49:44
    h.push_back(0x20);
    h.push_back(level);
    return h;
}

// Extended headers, each followed by the size of the next (0 after the last).
Bytes chain_of(const std::vector<Ext>& exts) {
    Bytes b;
    for (size_t i = 0; i < exts.size(); ++i) {
        b.push_back(exts[i].first);
        append(b, exts[i].second);
        // The 3 covers the type byte and the two size bytes. For data of 2 and 5 bytes, the first
        // header ends with 8 and the second with 0. The first header's own size is not in the
        // chain: the caller writes it before.
        add16(b, i + 1 < exts.size() ? exts[i + 1].second.size() + 3 : 0);
    }
    return b;
}

}  // namespace

// Overwrites two bytes that must already exist; the vector does not grow.
void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void append(Bytes& b, const Bytes& s) { b.insert(b.end(), s.begin(), s.end()); }
void append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

uint8_t sum(const Bytes& b, size_t from) {
    unsigned s = 0;
    for (size_t i = from; i < b.size(); ++i) s += b[i];
    return static_cast<uint8_t>(s);
}

Bytes level0(const Payload& p, const std::string& name, const Bytes& extension) {
    Bytes h = common_fields(p, static_cast<uint32_t>(p.data.size()), 0);
    h.push_back(static_cast<uint8_t>(name.size()));
    append(h, name);
    add16(h, p.crc);
    append(h, extension);
    // Size and sum leave out these first two bytes, and are set once the header is complete but
    // before the data is appended.
    h[0] = static_cast<uint8_t>(h.size() - 2);
    h[1] = sum(h, 2);
    append(h, p.data);
    return h;
}

Bytes level1(const Payload& p, const std::string& name, std::vector<Ext> exts, bool header_crc, uint8_t os_id) {
    // The CRC's two bytes start as zeros and are filled in once the header is whole.
    if (header_crc) exts.insert(exts.begin(), Ext{0x00, {0, 0}});
    Bytes ext = chain_of(exts);
    // At level 1 the packed size counts the extended headers as well as the data, while the size
    // byte h[0] covers the base header only.
    Bytes h = common_fields(p, static_cast<uint32_t>(ext.size() + p.data.size()), 1);
    h.push_back(static_cast<uint8_t>(name.size()));
    append(h, name);
    add16(h, p.crc);
    h.push_back(os_id);
    add16(h, exts.empty() ? 0 : exts[0].second.size() + 3);
    h[0] = static_cast<uint8_t>(h.size() - 2);
    h[1] = sum(h, 2);
    size_t base = h.size();
    append(h, ext);
    // base is the type byte of the first extended header, so its CRC field starts one further on.
    // The CRC is taken while that field is still zero and before the data is added.
    if (header_crc) put16(h, base + 1, reference_crc16(h));
    append(h, p.data);
    return h;
}

Bytes level2(const Payload& p, std::vector<Ext> exts, bool pad) {
    exts.insert(exts.begin(), Ext{0x00, {0, 0}});
    Bytes h = common_fields(p, static_cast<uint32_t>(p.data.size()), 2);
    add16(h, p.crc);
    h.push_back('U');
    add16(h, exts[0].second.size() + 3);
    append(h, chain_of(exts));
    if (pad) h.push_back(0);
    // The total size includes the pad byte and must be in place before the CRC, which covers it.
    put16(h, 0, static_cast<uint32_t>(h.size()));
    // Offset 27 is 21 common bytes, the data CRC (2), the system byte (1), the first extended size
    // (2) and the type byte (1).
    put16(h, 27, reference_crc16(h));
    append(h, p.data);
    return h;
}

Bytes name_ext(const std::string& name) { return Bytes(name.begin(), name.end()); }

Bytes with_end(Bytes b) {
    b.push_back(0);
    return b;
}
