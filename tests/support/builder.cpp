// Image builder and independent chain check.
#include "builder.h"
#include "reference_crc16.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Builds synthetic flash images, and the members, microcode updates, ROMs and files that go into
// them, then reads the finished bytes back with code of its own so that tests can compare the two.
// build_image and build_later_image fill an image with 0xFF, place the elements at offsets derived
// from a layout, and write the checksums last, because these sum what was placed before.
// check_chain and check_later_chain start from the same layout and walk the chain through
// read_entry, recording what they find. Generated data comes from fixed seeds, so equal arguments
// give equal bytes.
constexpr char RECORD_SIGNATURE[] = "*BBSS*";

// Little-endian, through at(): a write past the end throws std::out_of_range and does not spoil
// neighbouring memory.
void put16(Bytes& b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.at(at + k) = static_cast<uint8_t>(v >> (8 * k));
}
uint16_t get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
uint32_t get32(const Bytes& b, size_t at) {
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24);
}

// Overwrites in place and does not grow the image, so offsets computed from the layout stay valid.
// An element that would pass the end throws before a byte is copied.
void place(Bytes& image, size_t at, const Bytes& what) {
    if (at + what.size() > image.size()) throw std::runtime_error("builder: element does not fit the image");
    std::memcpy(image.data() + at, what.data(), what.size());
}

// Sum modulo 256 of the bytes from `from` up to but not including `to`. Passing a checksum's own
// offset as `to` therefore leaves that checksum out of its sum.
uint8_t sum_of(const Bytes& image, uint32_t from, uint32_t to) {
    unsigned sum = 0;
    for (uint32_t i = from; i < to; ++i) sum += image.at(i);
    return static_cast<uint8_t>(sum);
}

uint32_t boot_base_of(uint32_t size) { return size == 0x40000 ? 0x20000 : 0; }

// Window start and area end (file offsets) of the chain, and where it begins.
struct Area {
    uint32_t start;  // first element
    uint32_t end;
};

// Without a signature the area is the first 0x8000 bytes, and a 256 KB image uses its lower half.
// Otherwise the start depends on the element at offset 0, so that element must already be in the
// image. If it is longer than 64 KB the chain starts one byte after its end: an extent of 0x12000
// gives 0x10000 + 0x2001 = 0x12001. A shorter one gives 0x10000. With 0xFF there instead of an
// element the 32-bit sum wraps to 0x101, which also gives 0x10000.
Area chain_area(const ImageLayout& l, const Bytes& image) {
    uint32_t base = boot_base_of(l.size);
    if (!l.signature) return {0, 0x8000};
    if (base == 0x20000) return {0, 0x20000};
    uint32_t extent = image.at(0) + get32(image, 7) + 3u;
    uint32_t walk_start = extent > 0x10000 ? extent - 0xFFFF : 0;
    return {0x10000 + walk_start, 0x10000u + l.area_end_field};
}

}  // namespace

uint32_t image_boot_base(const Bytes& image) { return boot_base_of(static_cast<uint32_t>(image.size())); }

// Offset of the first of two checksum bytes, which close the 4 KB page that decompression_at falls
// in. With decompression_at 0xC800 and a boot base of 0 this is 0xC000 + 0x10000 + 0xFFE =
// 0x1CFFE, and the second byte is at 0x1CFFF. A layout without a record has no such offset.
std::optional<uint32_t> image_checksum_offset(const ImageLayout& l) {
    if (!l.record) return std::nullopt;
    return (l.decompression_at & 0xF000u) + boot_base_of(l.size) + 0x10000 + 0xFFE;
}

namespace {

// The low four bits of decompression_at are dropped, so the block starts on a 16-byte boundary.
uint32_t record_block_start(const ImageLayout& l) {
    return boot_base_of(l.size) + 0x10000 + (l.decompression_at & 0xFFF0u);
}

}  // namespace

// Where the second checksum's sum begins. The record's block counts only if its length in KB ends
// it exactly on the second checksum byte. With decompression_at 0xC800 and a boot base of 0, 2 KB
// reach from 0x1C800 to 0x1CFFF, so the sum starts at 0x1C800; with 3 KB the end does not match
// and the whole page from 0x1C000 is summed.
std::optional<uint32_t> image_page_start(const ImageLayout& l) {
    std::optional<uint32_t> a = image_checksum_offset(l);
    if (!a) return std::nullopt;
    uint32_t s2 = record_block_start(l);
    if (l.record_kb >= 1 && s2 + l.record_kb * 1024u - 1 == *a + 1) return s2;
    return *a + 2 - 0x1000;
}

// The first checksum sums the image from offset 0, not just its own page, so a change anywhere
// below `a` shows here.
bool checksum_byte_matches(const Bytes& image, uint32_t a) { return image.at(a) == sum_of(image, 0, a); }
// The summed page includes the first checksum byte at `a`, so the second one depends on it and has
// to be computed after it.
bool checksum_page_matches(const Bytes& image, uint32_t a) {
    return image.at(a + 1) == sum_of(image, a + 2 - 0x1000, a + 1);
}
bool checksum_page_matches(const Bytes& image, uint32_t a, uint32_t page_start) {
    return image.at(a + 1) == sum_of(image, page_start, a + 1);
}
bool checksum_matches(const Bytes& image, uint32_t a) {
    return checksum_byte_matches(image, a) && checksum_page_matches(image, a);
}

// The order of the steps matters: the system BIOS goes in before chain_area measures it, and the
// checksums come after everything they cover. What no step writes stays 0xFF, the erased state
// that the chain check looks for after the last member.
Bytes build_image(const ImageLayout& l) {
    Bytes image(l.size, 0xFF);
    uint32_t base = boot_base_of(l.size);
    uint32_t last64 = base + 0x10000;

    if (!l.system_bios.empty()) place(image, base, l.system_bios);

    if (l.record) {
        size_t r = last64 + BUILDER_RECORD_AT;
        std::memcpy(image.data() + r, RECORD_SIGNATURE, 6);
        r += 6;
        put16(image, r + 2, l.decompression_at);
        put16(image, r + 6, l.area_end_field);
        uint16_t table = l.microcode_table ? l.microcode_table : (base ? 0xE000 : 0xD800);
        put16(image, r + 8, table);
        image.at(r + 20) = l.old_format ? 0xFF : 0x00;
        image.at(r + 0x18) = l.record_kb;
    }
    // A decompression_at of 0xFFFF puts the code at the fixed offset 0x1C000 from the boot base;
    // other values count from the last 64 KB.
    const uint32_t decompression = l.decompression_at == 0xFFFF ? base + 0x1C000 : base + 0x10000 + l.decompression_at;
    if (!l.code_before_decompression.empty())
        place(image, decompression - l.code_before_decompression.size(), l.code_before_decompression);
    if (l.signature) {
        uint32_t at = decompression;
        const std::string text = "= " + l.signature_word + " Decompression Bios =";
        Bytes sig(text.begin(), text.end());
        sig.push_back(0);
        place(image, at, sig);
    }
    // With updates present and no flag asked for, the byte is left alone, since an update may lie
    // over it.
    if (l.logo_flag || l.boot_microcode.empty()) image.at(base + 0x1E05A) = l.logo_flag ? 0x01 : 0x00;

    if (!l.boot_microcode.empty()) {
        uint16_t table = l.microcode_table ? l.microcode_table : (base ? 0xE000 : 0xD800);
        // With the default tables the first update lands at 0xD000 in the last 64 KB for both
        // sizes: 0xE000 - 0x1000 or 0xD800 - 0x800. Only the spacing differs, 0x800 or 0x1000.
        uint32_t first = table - (base ? 0x1000 : 0x800);
        uint32_t step = base ? 0x800 : 0x1000;
        for (size_t i = 0; i < l.boot_microcode.size(); ++i) place(image, last64 + first + i * step, l.boot_microcode[i]);
        // Set again after the updates, because one of them may have been copied over this byte. At
        // a boot base of 0 with the default table, the second 2 KB update covers 0x1E000 to
        // 0x1E7FF and so 0x1E05A. The OR leaves the update's other bits as they are.
        if (l.logo_flag) image.at(base + 0x1E05A) |= 0x01;
    }

    // Must follow the placing of the system BIOS, whose header chain_area reads for its length.
    Area area = chain_area(l, image);
    uint32_t at = area.start;
    if (!l.kbc.empty()) {
        place(image, at, l.kbc);
        at += static_cast<uint32_t>(l.kbc.size());
    }
    for (const Bytes& member : l.chain) {
        place(image, at, member);
        at += static_cast<uint32_t>(member.size());
    }
    // The chain and the code that closes the area share one space. place() checks only against the
    // image's end, so the area's own limit is tested here.
    if (at + l.area_end_code.size() > area.end) throw std::runtime_error("builder: chain runs past the compressed area");
    if (!l.area_end_code.empty()) place(image, area.end - l.area_end_code.size(), l.area_end_code);

    if (l.fix_checksum) {
        if (auto a = image_checksum_offset(l)) {
            // A given checksum_byte replaces the computed one, so a test can ask for a wrong first
            // checksum. The second is then summed over the byte really written and still matches.
            image.at(*a) = l.checksum_byte ? *l.checksum_byte : sum_of(image, 0, *a);
            uint32_t start = l.page_sum == ImageLayout::PageSum::page_4k        ? *a + 2 - 0x1000
                             : l.page_sum == ImageLayout::PageSum::record_block ? record_block_start(l)
                                                                                : *image_page_start(l);
            image.at(*a + 1) = sum_of(image, start, *a + 1);
        }
    }
    return image;
}

// An uncompressed LHA member with a level 1 header, its terminating zero byte included. The load
// offset and component id take the four bytes where LHA keeps the time stamp. For the name
// "one.rom" and 8192 bytes of data the first byte is 7 + 25 = 32, and the member is 32 + 8192 + 3
// = 8227 bytes long, the formula the chain walks use. A name may have at most 230 characters, or
// the length byte overflows.
Bytes stored_member(const std::string& name, const Bytes& data, uint16_t component_id, uint16_t load_offset) {
    size_t n = name.size();
    Bytes m(n + 27);
    m[0] = static_cast<uint8_t>(n + 25);
    std::memcpy(m.data() + 2, "-lh0-", 5);
    put32(m, 7, static_cast<uint32_t>(data.size()));
    put32(m, 11, static_cast<uint32_t>(data.size()));
    put16(m, 15, load_offset);
    put16(m, 17, component_id);
    m[19] = 0x20;
    m[20] = 0x01;
    m[21] = static_cast<uint8_t>(n);
    std::memcpy(m.data() + 22, name.data(), n);
    put16(m, 22 + n, reference_crc16(data));
    m[24 + n] = 0x20;
    put16(m, 25 + n, 0);
    // Summed once all header fields are filled in; the first two bytes, header length and this
    // sum, stay out of it.
    unsigned sum = 0;
    for (size_t i = 2; i < n + 27; ++i) sum += m[i];
    m[1] = static_cast<uint8_t>(sum);
    m.insert(m.end(), data.begin(), data.end());
    m.push_back(0x00);
    return m;
}

// A block whose length can be read from its own bytes, as check_chain does: byte 12 gives n, and
// the byte at n + 2 gives k. With n = 0x20 and k = 1 that is 256 + 32 + 8 = 296 bytes. An n of 13
// or more keeps the three bytes at n clear of the mark and of byte 12.
Bytes kbc_block(uint8_t n, uint8_t k, uint8_t fill) {
    size_t length = 256u * k + n + 8;
    Bytes b(length, fill);
    static const uint8_t mark[5] = {0xE3, 0x8E, 0x1C, 0x71, 0x16};
    std::memcpy(b.data() + 4, mark, 5);
    b[12] = n;
    b.at(n) = 0x33;
    b.at(n + 1) = 0xCC;
    b.at(n + 2) = k;
    return b;
}

// A 2048-byte update whose 32-bit words sum to 0 modulo 2^32. The body is seeded from revision and
// signature, so the same pair gives the same body.
Bytes microcode_update(uint32_t revision, uint32_t signature, uint8_t flags) {
    Bytes u = random_bytes(2048, revision * 131 + signature);
    put32(u, 0, 1);
    put32(u, 4, revision);
    put32(u, 8, 0x01012024);
    put32(u, 12, signature);
    put32(u, 20, 1);
    put32(u, 24, flags);
    for (;;) {
        put32(u, 16, 0);
        uint32_t sum = 0;
        for (size_t i = 0; i < 2048; i += 4) sum += get32(u, i);
        if (sum != 0) {
            put32(u, 16, 0u - sum);
            return u;
        }
        // The flip changes the word sum by one, so the second pass finds a sum other than zero and
        // the loop ends.
        u[100] ^= 1;  // a zero checksum field would not count as an update
    }
}

// Zeroes all that follows the 48-byte header so that the update packs well. The sum changes with
// that, so the old checksum is cleared before the new one is computed; otherwise it would count in
// its own sum.
Bytes compressible_microcode_update(uint32_t revision, uint32_t signature, uint8_t flags) {
    Bytes u = microcode_update(revision, signature, flags);
    std::fill(u.begin() + 48, u.end(), 0);
    put32(u, 16, 0);
    uint32_t sum = 0;
    for (size_t i = 0; i < u.size(); i += 4) sum += get32(u, i);
    put32(u, 16, 0u - sum);
    return u;
}

// Like microcode_update, but with the header fields chosen by the caller. The seed field gives
// updates of equal revision and signature different bodies. total_size has to be a multiple of 4,
// because the sum reads whole words.
Bytes microcode_update_of(const MicrocodeFields& fields) {
    Bytes u = random_bytes(fields.total_size, fields.revision * 131 + fields.signature + fields.seed * 7919);
    put32(u, 0, 1);
    put32(u, 4, fields.revision);
    put32(u, 8, fields.date);
    put32(u, 12, fields.signature);
    put32(u, 16, 0);
    put32(u, 20, fields.loader_revision);
    put32(u, 24, fields.flags);
    put32(u, 28, fields.data_size);
    put32(u, 32, fields.total_size);
    std::fill(u.begin() + 36, u.begin() + 48, 0);
    auto sum = [&] {
        uint32_t s = 0;
        for (size_t i = 0; i < u.size(); i += 4) s += get32(u, i);
        return s;
    };
    // With the checksum field at 0, taking the current sum S off the word at 48 brings the total
    // to 0, so the update is valid although its field is zero.
    if (fields.zero_checksum_field) put32(u, 48, get32(u, 48) - sum());  // the body makes up the sum
    else put32(u, 16, 0u - sum());
    // Done after the checksum is settled, so the flipped bit leaves the word sum off by 256.
    if (fields.bad_checksum) put32(u, 100, get32(u, 100) ^ 0x100);
    return u;
}

// An update with a table of further signature and flag pairs behind its first 2048 bytes: a
// 20-byte table header, then 12 bytes for each entry. Two entries give 2048 + 20 + 24 = 2092 bytes
// by default. A total_size other than 0 must hold the table and be a multiple of 4; room left over
// stays zero.
Bytes extended_microcode_update(const MicrocodeFields& fields, const std::vector<std::pair<uint32_t, uint32_t>>& entries,
                                uint32_t total_size) {
    MicrocodeFields main = fields;
    main.total_size = total_size ? total_size : 2048 + 20 + 12 * static_cast<uint32_t>(entries.size());
    main.data_size = 2000;
    Bytes u = microcode_update_of(main);  // its words sum to 0 with the table's room filled at random
    std::fill(u.begin() + 2048, u.end(), 0);
    put32(u, 2048, static_cast<uint32_t>(entries.size()));
    // Each entry's checksum keeps the sum of signature, flags and checksum
    // the header's, as the makers' files have it.
    uint32_t sum = 0;
    for (size_t i = 0; i < 2048; i += 4) sum += get32(u, i);
    // The checksum came from a sum over the whole update, random table bytes included. With those
    // gone, the first 2048 bytes have to sum to 0 alone, so their present sum is taken off the
    // field.
    put32(u, 16, get32(u, 16) - sum);
    const uint32_t triple = get32(u, 12) + get32(u, 24) + get32(u, 16);
    for (size_t k = 0; k < entries.size(); ++k) {
        const size_t e = 2048 + 20 + 12 * k;
        put32(u, e, entries[k].first);
        put32(u, e + 4, entries[k].second);
        // An entry whose signature is 3 higher than the header's, with the same flags, gets a
        // checksum 3 lower. Its three values can then stand in for the header's without changing
        // the sum.
        put32(u, e + 8, triple - entries[k].first - entries[k].second);
    }
    uint32_t table = 0;  // zeros after it when the total size leaves room
    for (size_t i = 2048; i < u.size(); i += 4) table += get32(u, i);
    // The table's checksum field is still 0 from the fill when the sum is taken, so the negated
    // sum makes the table's words add up to 0.
    put32(u, 2052, 0u - table);
    return u;
}

Bytes joined_updates(const std::vector<Bytes>& updates) {
    Bytes all;
    for (const Bytes& u : updates) all.insert(all.end(), u.begin(), u.end());
    return all;
}

// A table of 4-byte far pointers, offset word before segment word, followed by the updates at
// 2048-byte steps. The `unused` entries go on at the same step and point past the last update;
// then comes a terminator, 0xFFFF with segment 0. For a table_size of 0x1000 the second pointer is
// 4000:0800, linear 0x40800. The table must have room for 4 * (updates + unused + 1) bytes, and an
// update may not exceed 2048 bytes, since the copy below is unchecked.
Bytes indexed_microcode_component(const std::vector<Bytes>& updates, unsigned unused, size_t table_size) {
    Bytes c(table_size + updates.size() * 2048, 0);
    size_t at = 0;
    for (size_t i = 0; i <= updates.size() + unused; ++i, at += 4) {
        // The data's offset d lies at the linear address 0x3F000 + d, segment 0x4000.
        uint32_t offset = i < updates.size() + unused ? static_cast<uint32_t>(table_size + i * 2048 - 0x1000) : 0xFFFF;
        c[at] = static_cast<uint8_t>(offset);
        c[at + 1] = static_cast<uint8_t>(offset >> 8);
        c[at + 3] = i < updates.size() + unused ? 0x40 : 0x00;
    }
    for (size_t i = 0; i < updates.size(); ++i)
        std::copy(updates[i].begin(), updates[i].end(), c.begin() + static_cast<long>(table_size + i * 2048));
    return c;
}

// A xorshift generator on 32-bit arithmetic, so a seed gives the same bytes on any platform and a
// longer request starts with the bytes of a shorter one. The added 1 keeps seed 0 from starting at
// state 0, which the shifts would not leave.
Bytes random_bytes(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

// Steps through the sentence seven characters at a time and slips by one more every 61 bytes, so
// the data uses few distinct byte values without repeating in one short period. The sentence's
// terminating NUL is left out by the modulus.
Bytes text_bytes(size_t n) {
    static const char words[] = "the quick brown fox jumps over the lazy dog while the BIOS boots; ";
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(words[(i * 7 + i / 61) % (sizeof words - 1)]);
    return b;
}

// An 8-byte header, four bit planes, a marker and 48 palette bytes below 64. Only the first four
// characters of the tag survive, as width and height are written over bytes 4 to 7. Rows are
// rounded up to whole bytes: width 10 and height 2 give 2 * 4 * 2 = 16 plane bytes and 76 in all.
Bytes planar_logo_bytes(const std::string& tag, uint16_t width, uint16_t height) {
    Bytes b(tag.begin(), tag.end());
    b.resize(8, 0);
    put16(b, 4, width);
    put16(b, 6, height);
    const size_t planes = size_t{(width + 7u) / 8 * 4} * height;
    for (size_t i = 0; i < planes; ++i) b.push_back(static_cast<uint8_t>(i * 37 + i / 5));
    b.insert(b.end(), {'R', 'G', 'B', ' '});
    for (size_t i = 0; i < 48; ++i) b.push_back(static_cast<uint8_t>(i * 11 % 64));
    return b;
}

// The size byte counts 512-byte units, so size should be a multiple of 512 and at most 255 * 512.
// The header fields are written after the packable runs, which would otherwise overwrite them.
Bytes option_rom(uint16_t vendor, uint16_t device, size_t size, uint32_t seed) {
    Bytes rom = random_bytes(size, seed);
    // Runs of code-like bytes so the ROM packs.
    for (size_t i = 0; i < size; i += 64)
        for (size_t k = 0; k < 32 && i + k < size; ++k) rom[i + k] = static_cast<uint8_t>(0x90 + (k & 3));
    rom[0] = 0x55;
    rom[1] = 0xAA;
    rom[2] = static_cast<uint8_t>(size / 512);
    put16(rom, 0x18, 0x40);
    std::memcpy(rom.data() + 0x40, "PCIR", 4);
    put16(rom, 0x44, vendor);
    put16(rom, 0x46, device);
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < size; ++i) sum += rom[i];
    // Brings the byte sum of the whole ROM to 0 modulo 256: if the other bytes sum to 0x1234, the
    // last one is 0x100 - 0x34 = 0xCC.
    rom[size - 1] = static_cast<uint8_t>(0x100 - (sum & 0xFF));
    return rom;
}

namespace {

// The element at pos, read the walk's own way and added to the check:
// false when it is no member of a known method or runs past `end`.
bool read_entry(const Bytes& image, uint32_t pos, uint32_t end, ChainCheck& check, uint32_t& size) {
    ChainEntry e;
    e.file_offset = pos;
    e.method.assign(reinterpret_cast<const char*>(image.data() + pos + 2), 5);
    if (e.method != "-lh5-" && e.method != "-lh0-") return false;
    uint8_t hs = image[pos];
    // 64 bits: a damaged packed size must not wrap round into the area.
    uint64_t wide = uint64_t{hs} + get32(image, pos + 7) + 3u;
    if (pos + wide > end) return false;
    // The caller's size is set only once the element is known to fit, and the entry is added only
    // at the end, so a rejected element leaves no trace in the check.
    size = static_cast<uint32_t>(wide);
    e.load_offset = get16(image, pos + 15);
    e.component_id = get16(image, pos + 17);
    e.name.assign(reinterpret_cast<const char*>(image.data() + pos + 22), image[pos + 21]);
    unsigned sum = 0;
    for (uint32_t i = 0; i < hs; ++i) sum += image[pos + 2 + i];
    // A wrong header sum is recorded for the test to judge and does not stop the walk.
    e.header_sum_ok = static_cast<uint8_t>(sum) == image[pos + 1];
    e.stored.assign(image.begin() + pos, image.begin() + pos + size);
    check.entries.push_back(e);
    return true;
}

}  // namespace

// Walks a built image from the layout's area start and stops at erased space, at an element it
// cannot read, or near the area's end. An unreadable element leaves both `ended` and `at_margin`
// unset by this walk, with the entries before it kept.
ChainCheck check_chain(const Bytes& image, const ImageLayout& layout) {
    ChainCheck check;
    Area area = chain_area(layout, image);
    // The code at the area's end is no part of the chain and would spoil the test for erased
    // bytes.
    area.end -= static_cast<uint32_t>(layout.area_end_code.size());
    uint32_t pos = area.start;
    bool first = true;
    // Eleven bytes reach to the end of the packed size at offset 7, which is read before the
    // element is judged.
    while (pos + 11 <= area.end) {
        // Both 256 KB layouts begin their area at file offset 0, where a block may stand.
        if (first && layout.size == 0x40000) {
            first = false;
            // A keyboard-controller block at the very start.
            static const uint8_t mark[5] = {0xE3, 0x8E, 0x1C, 0x71, 0x16};
            if (std::memcmp(image.data() + 4, mark, 5) == 0) {
                uint8_t n = image[12];
                if (image[n] == 0x33 && image[n + 1] == 0xCC) {
                    ChainEntry e;
                    e.kbc = true;
                    uint32_t length = 256u * image[n + 2] + n + 8;
                    e.stored.assign(image.begin(), image.begin() + length);
                    check.entries.push_back(e);
                    pos += length;
                    continue;
                }
            }
        }
        first = false;
        // A packed size of all ones is what erased flash reads as. Only these four bytes decide
        // that the chain has ended; whether the rest is erased too is reported separately.
        if (get32(image, pos + 7) == 0xFFFFFFFFu) {
            check.ended = true;
            check.end_offset = pos;
            check.erased_after_end = true;
            for (uint32_t i = pos; i < area.end; ++i)
                if (image[i] != 0xFF) check.erased_after_end = false;
            return check;
        }
        uint32_t size = 0;
        if (!read_entry(image, pos, area.end, check, size)) return check;
        pos += size;
    }
    // Reached when fewer than 11 bytes are left for another header. The second condition matters
    // because a keyboard-controller block is not checked against the area's end, and a position
    // beyond it would give all_of a reversed range.
    if (pos + 64 >= area.end && pos <= area.end) {
        check.at_margin = true;
        check.end_offset = pos;
        check.erased_after_end = std::all_of(image.begin() + pos, image.begin() + area.end, [](uint8_t b) { return b == 0xFF; });
    }
    return check;
}

// Reads until fread returns nothing and does not ask for the file's length, so it also suits files
// under /sys whose stated size differs from what they yield.
Bytes read_file_bytes(const std::string& path) {
    Bytes b;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

void write_file_bytes(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path);
    // An empty vector may have a null data pointer, so fwrite is not called for it; the file is
    // still created or emptied.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

namespace {

constexpr uint32_t LATER_PLAIN_RECORD_AT = 0x1B800;    // from tail: in the last 64 KB
constexpr uint32_t LATER_FLAGGED_RECORD_AT = 0x13800;  // from tail: below tail + 0x14000
constexpr uint32_t LATER_FLAGGED_CHAIN_AT = 0x20000;
constexpr uint32_t LATER_FILLER_DATA = 0x8000;

// In both helpers a zero field stands for the default, which differs between flagged and plain
// layouts.
uint16_t later_d(const LaterLayout& l) { return l.decompression_at ? l.decompression_at : l.flagged ? 0xC00E : 0xC000; }
uint16_t later_w(const LaterLayout& l) { return l.area_end_field ? l.area_end_field : l.flagged ? 0xA00E : 0xB000; }

uint32_t element_size(const Bytes& member) { return member.at(0) + get32(member, 7) + 3u; }

}  // namespace

// The one place where the later layout's offsets are derived; builder and checks both use it and
// so agree on them. With the default fields a plain area ends at tail + 0x1B000 and the signature
// stands at tail + 0x1C000. A flagged layout counts both from the tail itself and drops the low
// four bits, so 0xA00E ends the area at tail + 0xA000.
LaterFacts later_facts(const LaterLayout& l) {
    LaterFacts f;
    f.tail = l.size - 0x20000;
    const uint16_t d = later_d(l), w = later_w(l);
    if (l.flagged) {
        if (f.tail <= LATER_FLAGGED_CHAIN_AT) throw std::runtime_error("builder: a flagged image is 384 KB or more");
        f.chain_start = LATER_FLAGGED_CHAIN_AT;
        f.area_end = f.tail + (w & 0xFFF0u);
        f.record_at = f.tail + LATER_FLAGGED_RECORD_AT;
        f.signature_at = f.tail + (d & 0xFFF0u);
    } else {
        f.area_end = f.tail + 0x10000 + w;
        f.record_at = f.tail + LATER_PLAIN_RECORD_AT;
        f.signature_at = f.tail + 0x10000 + d;
    }
    f.checksum_offset = f.tail + 0x10000 + (d & 0xF000u) + 0xFFE;
    f.block_start = f.tail + 0x10000 + (d & 0xFFF0u);
    const Bytes& bios = l.system_bios.empty() ? later_system_bios() : l.system_bios;
    f.g_offset = f.chain_start + element_size(bios);
    // The byte G sits between the first element and the rest, hence the 1. With fill_area the
    // chain ends one byte before the area does, which leaves room for the end byte.
    f.chain_end = f.g_offset + 1;
    for (const Bytes& m : l.chain) f.chain_end += static_cast<uint32_t>(m.size());
    if (l.fill_area) f.chain_end = f.area_end - 1;
    return f;
}

// Places record, signature and chain first, then G, then the two checksums, as each of these sums
// bytes written before it.
Bytes build_later_image(const LaterLayout& l) {
    Bytes image(l.size, 0xFF);
    const LaterFacts f = later_facts(l);
    const Bytes& bios = l.system_bios.empty() ? later_system_bios() : l.system_bios;

    std::memcpy(image.data() + f.record_at, RECORD_SIGNATURE, 6);
    size_t r = f.record_at + 6;
    put16(image, r + 2, later_d(l));
    put16(image, r + 6, later_w(l));
    put16(image, r + 8, 0xE000);
    image.at(r + 20) = 0x00;
    image.at(r + 0x18) = l.record_kb;
    const std::string text = "= " + l.signature_word + " Decompression Bios =";
    Bytes sig(text.begin(), text.end());
    sig.push_back(0);
    place(image, f.signature_at, sig);
    image.at(f.tail + 0x1E05A) = 0x00;

    place(image, f.chain_start, bios);
    uint32_t at = f.g_offset + 1;
    for (const Bytes& member : l.chain) {
        place(image, at, member);
        at += static_cast<uint32_t>(member.size());
    }
    if (l.fill_area) {
        // Stored members of LATER_FILLER_DATA bytes, the last one cut to fit.
        for (int k = 0; at < f.chain_end; ++k) {
            const std::string name = "FILL" + std::to_string(k) + ".BIN";
            const uint32_t overhead = static_cast<uint32_t>(name.size()) + 28;
            uint32_t left = f.chain_end - at;
            if (left < overhead) throw std::runtime_error("builder: no filler fits the area's last bytes");
            // Takes all that is left if a full-size member would leave too little for another one.
            // FILL0.BIN has 37 bytes of overhead: with 32835 bytes left, a full member would leave
            // 30, so this one holds 32798 bytes instead. When it does stay at full size, more than
            // its own overhead remains, enough even when the next number has one digit more.
            uint32_t data = left - overhead <= LATER_FILLER_DATA + overhead ? left - overhead : LATER_FILLER_DATA;
            Bytes m = stored_member(name, random_bytes(data, 70 + k), static_cast<uint16_t>(0x6100 + k));
            place(image, at, m);
            at += static_cast<uint32_t>(m.size());
        }
    }
    if (at >= f.area_end) throw std::runtime_error("builder: the later chain leaves no end byte in its area");
    image.at(at) = 0xFF;
    if (!l.stray_after_end.empty()) place(image, at + 1, l.stray_after_end);
    // Placed late, so these bytes win over what stands at their offsets, but still before the sums
    // that may cover them.
    for (const auto& [offset, bytes] : l.unused) place(image, offset, bytes);

    // G sums the first element only. It has to be in place before the checksum below, whose sum
    // from offset 0 runs over it. A value given in the layout replaces the computed one.
    image.at(f.g_offset) = l.g ? *l.g : sum_of(image, f.chain_start, f.g_offset);
    if (l.fix_checksum && !l.flagged) {
        image.at(f.checksum_offset) = sum_of(image, 0, f.checksum_offset);
        // The range takes in the checksum byte written just before, so these two lines cannot
        // change places.
        image.at(f.checksum_offset + 1) = sum_of(image, f.block_start, f.checksum_offset + 1);
    }
    return image;
}

bool later_g_matches(const Bytes& image, const LaterLayout& l) {
    LaterFacts f = later_facts(l);
    return image.at(f.g_offset) == sum_of(image, f.chain_start, f.g_offset);
}

bool later_c1_matches(const Bytes& image, const LaterLayout& l) {
    LaterFacts f = later_facts(l);
    return image.at(f.checksum_offset) == sum_of(image, 0, f.checksum_offset);
}

bool later_c2_matches(const Bytes& image, const LaterLayout& l) {
    LaterFacts f = later_facts(l);
    return image.at(f.checksum_offset + 1) == sum_of(image, f.block_start, f.checksum_offset + 1);
}

// Here a single 0xFF where a header would start ends the chain, unlike check_chain, which looks at
// the packed size. If the elements fill the area without such a byte, `ended` is not set.
ChainCheck check_later_chain(const Bytes& image, const LaterLayout& l) {
    ChainCheck check;
    const LaterFacts f = later_facts(l);
    uint32_t pos = f.chain_start;
    for (bool first = true; pos < f.area_end; first = false) {
        if (image.at(pos) == 0xFF) {
            check.ended = true;
            check.end_offset = pos;
            check.erased_after_end =
                std::all_of(image.begin() + pos, image.begin() + f.area_end, [](uint8_t b) { return b == 0xFF; });
            return check;
        }
        uint32_t size = 0;
        if (!read_entry(image, pos, f.area_end, check, size)) return check;
        // G follows the first element.
        pos += size + (first ? 1 : 0);
    }
    return check;
}

// Lays the pieces into a file of fill bytes; where they overlap, the later one wins. The copy is
// unchecked, so each piece must fit within `size`.
Bytes file_holding(size_t size, uint8_t fill, const std::vector<std::pair<size_t, Bytes>>& images) {
    Bytes file(size, fill);
    for (const auto& [at, bytes] : images) std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
}

// Random bytes behind the MZ mark, with no other header field set; n must be at least 2.
Bytes executable_stub(size_t n) {
    Bytes stub = random_bytes(n, 77);
    stub[0] = 'M';
    stub[1] = 'Z';
    return stub;
}

ImageLayout vga_and_logo_layout() {
    ImageLayout l;
    l.system_bios = stored_member("system.bin", random_bytes(0x6000, 1), 0x5000);
    l.chain = {stored_member("one.rom", option_rom(0x1111, 0x0001, 0x2000, 2), 0x4080),
               stored_member("logo.bmp", random_bytes(0x3000, 3), 0x4000)};
    return l;
}

// An MZ file whose header size, the word at offset 8, counts 16-byte paragraphs. It tells a reader
// where the load image begins: with 2 paragraphs, at byte 32. At least one paragraph is needed to
// hold that word.
Bytes executable_of(const Bytes& load_image, uint16_t paragraphs) {
    Bytes exe = random_bytes(16u * paragraphs, 3);
    exe[0] = 'M';
    exe[1] = 'Z';
    exe[8] = static_cast<uint8_t>(paragraphs);
    exe[9] = static_cast<uint8_t>(paragraphs >> 8);
    exe.insert(exe.end(), load_image.begin(), load_image.end());
    return exe;
}
