// Reading the first member of an LZH archive (see archive.h).
#include "lzh/archive.h"

#include <cstring>
#include <vector>

#include "lzh/crc16.h"
#include "lzh/member.h"

namespace {

// Checked little-endian reads over the archive bytes: every field read first
// asks whether it lies inside them.
struct ByteView {
    const uint8_t* p;
    size_t n;
    bool has(uint64_t at, uint64_t len) const { return at <= n && len <= n - at; }
    uint8_t u8(size_t at) const { return p[at]; }
    uint16_t u16(size_t at) const { return le16(p + at); }
    uint32_t u32(size_t at) const { return le32(p + at); }
};

// Level 0 and 1 base headers: the fields up to the name, then the name.
constexpr size_t BASE_FIXED = HDR_NAME;      // 22 bytes before the name
constexpr size_t LEVEL0_COUNTED_FIXED = 22;  // counted bytes besides the name: fields, CRC
constexpr size_t LEVEL1_COUNTED_FIXED = 25;  // and os_id, next extended header size
// Level 2: a 16-bit total header size, the fields, CRC at 21, os_id at 23 and
// the first extended header's size at 24.
constexpr size_t LEVEL2_CRC_AT = 21;
constexpr size_t LEVEL2_NEXT_AT = 24;
constexpr size_t LEVEL2_FIXED = 26;
constexpr size_t EXT_MIN = 3;  // type byte and the next size
constexpr uint8_t EXT_HEADER_CRC = 0x00;
constexpr uint8_t EXT_FILE_NAME = 0x01;

// The name after its last path separator ('/', '\\' or the 0xFF that some
// archivers store between directory names).
std::string last_path_element(const uint8_t* p, size_t n) {
    size_t from = 0;
    for (size_t i = 0; i < n; ++i)
        if (p[i] == '/' || p[i] == '\\' || p[i] == 0xFF) from = i + 1;
    return std::string(reinterpret_cast<const char*>(p) + from, n - from);
}

// The CRC an extended header of type 0 holds covers every header byte (base
// and extended headers) with its own two bytes taken as zero.
bool header_crc_matches(const ByteView& v, size_t header_end, size_t crc_at) {
    std::vector<uint8_t> copy(v.p, v.p + header_end);
    uint16_t stored = le16(copy.data() + crc_at);
    copy[crc_at] = copy[crc_at + 1] = 0;
    return crc16_update(0, copy.data(), copy.size()) == stored;
}

struct ExtendedHeaders {
    bool ok = true;
    bool cut = false;               // not ok because the bytes read end inside them
    size_t end = 0;                 // first byte after them
    size_t crc_at = SIZE_MAX;       // the header CRC's two bytes, when present
    const uint8_t* name = nullptr;  // the file name they give, when present
    size_t name_length = 0;
};

// Walks a chain of extended headers that begins at `at` with size `next`
// and must end by `limit`: each is a type byte, its data and the next one's
// 16-bit size, which counts the whole extended header.
ExtendedHeaders extended_headers(const ByteView& v, size_t at, uint32_t next, uint64_t limit) {
    ExtendedHeaders e;
    while (next != 0) {
        if (next < EXT_MIN || uint64_t{at} + next > limit || !v.has(at, next)) {
            e.ok = false;
            e.cut = next >= EXT_MIN && uint64_t{at} + next <= limit;
            return e;
        }
        uint8_t type = v.u8(at);
        size_t body = next - EXT_MIN;
        if (type == EXT_HEADER_CRC && body >= 2) e.crc_at = at + 1;
        if (type == EXT_FILE_NAME) {
            e.name = v.p + at + 1;
            e.name_length = body;
        }
        at += next;
        next = v.u16(at - 2);
    }
    e.end = at;
    return e;
}

// Reads the level 0 or 1 header and the level 1 extended headers.
ArchiveRead read_level01(const ByteView& v, ArchiveRead r) {
    ArchiveMember& m = r.member;
    size_t header_size = v.u8(HDR_SIZE);
    if (!v.has(0, header_size + 2)) return archive_damaged("its header is cut short");
    if (header_checksum(v.p + HDR_METHOD, header_size) != v.u8(HDR_SUM))
        return archive_damaged("its header sum does not match");
    size_t n = v.u8(HDR_NAME_LENGTH);
    if (n + (m.level == 0 ? LEVEL0_COUNTED_FIXED : LEVEL1_COUNTED_FIXED) > header_size)
        return archive_damaged("its name runs past its header");
    m.crc = v.u16(BASE_FIXED + n);
    const uint8_t* name = v.p + BASE_FIXED;
    size_t name_length = n;
    size_t at = header_size + 2;
    uint64_t packed = v.u32(HDR_PACKED_SIZE);
    m.data_size = packed;
    if (m.level == 1) {
        // Level 1 counts its extended headers in packed_size.
        ExtendedHeaders e = extended_headers(v, at, v.u16(header_size), at + packed);
        if (!e.ok && e.cut) {
            r.verdict = ArchiveVerdict::cut;
            return r;
        }
        if (!e.ok) return archive_damaged("its extended headers are damaged");
        if (e.crc_at != SIZE_MAX && !header_crc_matches(v, e.end, e.crc_at))
            return archive_damaged("its header CRC does not match");
        if (e.name) {
            name = e.name;
            name_length = e.name_length;
        }
        m.data_size = packed - (e.end - at);
        at = e.end;
    }
    m.data_at = at;
    m.name = last_path_element(name, name_length);
    return r;
}

ArchiveRead read_level2(const ByteView& v, ArchiveRead r) {
    ArchiveMember& m = r.member;
    size_t header_size = v.u16(HDR_SIZE);
    if (header_size < LEVEL2_FIXED) return archive_damaged("its header is too short");
    if (!v.has(0, header_size)) return archive_damaged("its header is cut short");
    // The extended headers lie inside the counted header; a padding byte may follow them.
    ExtendedHeaders e = extended_headers(v, LEVEL2_FIXED, v.u16(LEVEL2_NEXT_AT), header_size);
    if (!e.ok) return archive_damaged("its extended headers are damaged");
    if (e.crc_at != SIZE_MAX && !header_crc_matches(v, header_size, e.crc_at))
        return archive_damaged("its header CRC does not match");
    m.crc = v.u16(LEVEL2_CRC_AT);
    m.data_size = v.u32(HDR_PACKED_SIZE);
    m.data_at = header_size;
    if (e.name) m.name = last_path_element(e.name, e.name_length);
    return r;
}

// What stands after the member: nothing, the end-of-archive byte (whatever
// follows it is outside the archive), or another member.
ArchiveRead after_member(const ByteView& v, uint64_t file_length, ArchiveRead r) {
    uint64_t end = r.member.data_at + r.member.data_size;
    if (end == file_length) return r;
    if (!v.has(end, 1)) {
        r.verdict = ArchiveVerdict::too_large;  // the read stopped at the limit right there
        return r;
    }
    if (v.u8(static_cast<size_t>(end)) == 0) return r;
    if (v.has(end, HDR_METHOD + 5) && v.u8(static_cast<size_t>(end) + HDR_METHOD) == '-' &&
        v.u8(static_cast<size_t>(end) + HDR_METHOD + 4) == '-') {
        r.verdict = ArchiveVerdict::several_members;
        return r;
    }
    return archive_damaged("the bytes after its member are no member header");
}

}  // namespace

bool archive_method_is(const ArchiveMember& m, const char* method) {
    return std::memcmp(m.method.data(), method, m.method.size()) == 0;
}

ArchiveRead archive_damaged(const std::string& reason) {
    ArchiveRead r;
    r.verdict = ArchiveVerdict::damaged;
    r.reason = reason;
    return r;
}

bool looks_like_lzh(const uint8_t* head, size_t available) {
    if (available >= HDR_METHOD + 3 && std::memcmp(head + HDR_METHOD, "-lh", 3) == 0) return true;
    return available >= HDR_METHOD + 5 && std::memcmp(head + HDR_METHOD, "-lz", 3) == 0 && head[HDR_METHOD + 4] == '-';
}

bool is_component_header(const uint8_t* head, size_t available) {
    ByteView v{head, available};
    if (!v.has(0, BASE_FIXED) || v.u8(HDR_LEVEL) != 1) return false;
    size_t header_size = v.u8(HDR_SIZE);
    if (header_size != v.u8(HDR_NAME_LENGTH) + HDR_FIXED_BYTES || !v.has(0, header_size + 2)) return false;
    return method_known(method_of(head)) && v.u8(header_size - 1) == COMPONENT_OS_ID && v.u16(header_size) == 0;
}

ArchiveRead archive_read(const uint8_t* data, size_t size, uint64_t file_length) {
    ByteView v{data, size};
    if (!v.has(0, BASE_FIXED)) return archive_damaged("its header is cut short");
    ArchiveRead r;
    r.verdict = ArchiveVerdict::member;
    ArchiveMember& m = r.member;
    m.level = v.u8(HDR_LEVEL);
    std::memcpy(m.method.data(), data + HDR_METHOD, m.method.size());
    m.original_size = v.u32(HDR_ORIGINAL_SIZE);
    if (m.level > 2) {
        r.verdict = ArchiveVerdict::unknown_level;
        return r;
    }
    r = m.level == 2 ? read_level2(v, r) : read_level01(v, r);
    if (r.verdict != ArchiveVerdict::member && r.verdict != ArchiveVerdict::cut) return r;
    if (!archive_method_is(m, "-lh5-") && !archive_method_is(m, "-lh4-") && !archive_method_is(m, "-lh0-")) {
        r.verdict = ArchiveVerdict::other_method;
        return r;
    }
    if (r.verdict == ArchiveVerdict::cut || !v.has(m.data_at, m.data_size)) {
        if (file_length > size) {
            r.verdict = ArchiveVerdict::too_large;
            return r;
        }
        return archive_damaged("its data is cut short");
    }
    r = after_member(v, file_length, r);
    if (r.verdict != ArchiveVerdict::member) return r;
    // A stored member is its file; the packer writes no other kind.
    if (archive_method_is(m, "-lh0-") && m.data_size != m.original_size)
        return archive_damaged("it stores " + std::to_string(m.data_size) + " bytes for a file of " +
                               std::to_string(m.original_size));
    return r;
}
