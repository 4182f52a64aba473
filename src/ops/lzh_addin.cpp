// LZH archives as add-ins: the packer's own members as they are, the first
// member of another archiver's archive with the packer's header.
#include "ops/lzh_addin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image/chain.h"
#include "lzh/member.h"
#include "lzh/unpack_memory.h"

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
constexpr uint8_t OS_ID_VALUE = 0x20;

ArchiveRead damaged(const char* reason) {
    ArchiveRead r;
    r.verdict = ArchiveVerdict::damaged;
    r.reason = reason;
    return r;
}

// The name after its last path separator ('/', '\\' or the 0xFF that some
// archivers store between directory names).
std::string last_path_element(const uint8_t* p, size_t n) {
    size_t from = 0;
    for (size_t i = 0; i < n; ++i)
        if (p[i] == '/' || p[i] == '\\' || p[i] == 0xFF) from = i + 1;
    return std::string(reinterpret_cast<const char*>(p) + from, n - from);
}

uint16_t crc_of(const uint8_t* p, size_t n) {
    CodecCore core;
    crc_table_build(core);
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i)
        crc = crc_update(core, crc, p[i]);
    return crc;
}

// The CRC an extended header of type 0 holds covers every header byte (base
// and extended headers) with its own two bytes taken as zero.
bool header_crc_matches(const ByteView& v, size_t header_end, size_t crc_at) {
    std::vector<uint8_t> copy(v.p, v.p + header_end);
    uint16_t stored = le16(copy.data() + crc_at);
    copy[crc_at] = copy[crc_at + 1] = 0;
    return crc_of(copy.data(), copy.size()) == stored;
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

bool method_is(const ArchiveMember& m, const char* text) {
    return std::memcmp(m.method.data(), text, 5) == 0;
}

// Reads the level 0 or 1 header and the level 1 extended headers.
ArchiveRead read_level01(const ByteView& v, ArchiveRead r) {
    ArchiveMember& m = r.member;
    size_t header_size = v.u8(HDR_SIZE);
    if (!v.has(0, header_size + 2)) return damaged("its header is cut short");
    if (header_checksum(v.p + HDR_METHOD, header_size) != v.u8(HDR_SUM))
        return damaged("its header sum does not match");
    size_t n = v.u8(HDR_NAME_LENGTH);
    if (n + (m.level == 0 ? LEVEL0_COUNTED_FIXED : LEVEL1_COUNTED_FIXED) > header_size)
        return damaged("its name runs past its header");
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
        if (!e.ok) return damaged("its extended headers are damaged");
        if (e.crc_at != SIZE_MAX && !header_crc_matches(v, e.end, e.crc_at))
            return damaged("its header CRC does not match");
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
    if (header_size < LEVEL2_FIXED) return damaged("its header is too short");
    if (!v.has(0, header_size)) return damaged("its header is cut short");
    // The extended headers lie inside the counted header; a padding byte may follow them.
    ExtendedHeaders e = extended_headers(v, LEVEL2_FIXED, v.u16(LEVEL2_NEXT_AT), header_size);
    if (!e.ok) return damaged("its extended headers are damaged");
    if (e.crc_at != SIZE_MAX && !header_crc_matches(v, header_size, e.crc_at))
        return damaged("its header CRC does not match");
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
    return damaged("the bytes after its member are no member header");
}

std::string text(const char* format, unsigned long a, unsigned long b = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

std::string printable(const std::array<char, 5>& method) {
    std::string m(method.data(), method.size());
    for (char& c : m)
        if (c < 0x20 || c > 0x7E) c = '?';
    return m;
}

// Prints the refusal of a foreign archive.
void refuse(Console& con, const std::string& file, const ArchiveRead& r) {
    switch (r.verdict) {
        case ArchiveVerdict::other_method:
            console_highlight_printf(con,
                                     "CAUTION: %s holds a %s member; only -lh5- and -lh0- members go into the image: "
                                     "extract it and add the file itself",
                                     file.c_str(), printable(r.member.method).c_str());
            break;
        case ArchiveVerdict::unknown_level:
            console_highlight_printf(
                con,
                "CAUTION: %s holds a member with a level-%u header; only levels 0, 1 and 2 are read: "
                "extract it and add the file itself",
                file.c_str(), r.member.level);
            break;
        case ArchiveVerdict::several_members:
            console_highlight_printf(
                con,
                "CAUTION: %s holds more than one member; only one-member archives go into the image: "
                "extract the file and add it itself",
                file.c_str());
            break;
        default:
            console_highlight_printf(con, "CAUTION: %s is a damaged LZH archive: %s", file.c_str(), r.reason.c_str());
            break;
    }
}

// Why the member's data does not give its original bytes, or "" when it does.
// The new component itself is unpacked, so what is checked is what the image
// will hold.
std::string data_fault(Codec& codec, Console& con, const std::vector<uint8_t>& component, const ArchiveMember& m,
                       std::vector<uint8_t>& plain) {
    MemoryUnpack u;
    try {
        u = unpack_in_memory(codec, con, component.data(), component.size());
    } catch (const CodecFatal& fatal) {
        return "its data does not unpack (" + fatal.message + ")";
    }
    if (u.result != UnpackResult::done) return "its data does not unpack";
    if (u.bytes.size() != m.original_size)
        return text("its data unpacks to %lu bytes, its header gives %lu", u.bytes.size(), m.original_size);
    if (u.crc != m.crc) return text("its data has the CRC %04lXh, its header gives %04lXh", u.crc, m.crc);
    plain = std::move(u.bytes);
    return "";
}

}  // namespace

bool looks_like_lzh(const uint8_t* head, size_t available) {
    if (available >= HDR_METHOD + 3 && std::memcmp(head + HDR_METHOD, "-lh", 3) == 0) return true;
    return available >= HDR_METHOD + 5 && std::memcmp(head + HDR_METHOD, "-lz", 3) == 0 && head[HDR_METHOD + 4] == '-';
}

bool is_component_header(const uint8_t* head, size_t available) {
    ByteView v{head, available};
    if (!v.has(0, BASE_FIXED) || v.u8(HDR_LEVEL) != 1) return false;
    size_t header_size = v.u8(HDR_SIZE);
    if (header_size != v.u8(HDR_NAME_LENGTH) + HDR_FIXED_BYTES || !v.has(0, header_size + 2)) return false;
    bool method = std::memcmp(head + HDR_METHOD, "-lh5-", 5) == 0 || std::memcmp(head + HDR_METHOD, "-lh0-", 5) == 0;
    return method && v.u8(header_size - 1) == OS_ID_VALUE && v.u16(header_size) == 0;
}

ArchiveRead archive_read(const uint8_t* data, size_t size, uint64_t file_length) {
    ByteView v{data, size};
    if (!v.has(0, BASE_FIXED)) return damaged("its header is cut short");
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
    if (!method_is(r.member, "-lh5-") && !method_is(r.member, "-lh4-") && !method_is(r.member, "-lh0-")) {
        r.verdict = ArchiveVerdict::other_method;
        return r;
    }
    if (r.verdict == ArchiveVerdict::cut || !v.has(r.member.data_at, r.member.data_size)) {
        if (file_length > size) {
            r.verdict = ArchiveVerdict::too_large;
            return r;
        }
        return damaged("its data is cut short");
    }
    r = after_member(v, file_length, r);
    if (r.verdict != ArchiveVerdict::member) return r;
    // A stored member is its file; the packer writes no other kind.
    if (method_is(r.member, "-lh0-") && r.member.data_size != r.member.original_size)
        return damaged(text("it stores %lu bytes for a file of %lu", static_cast<unsigned long>(r.member.data_size),
                            r.member.original_size)
                           .c_str());
    return r;
}

LzhAddInLoad lzh_addin_load(RunContext& run, const OptionContext& opt, const std::string& file, AddIn& addin) {
    LzhAddInLoad load;
    std::vector<uint8_t> bytes;
    uint64_t file_length = 0;
    {
        std::FILE* f = std::fopen(file.c_str(), "rb");
        if (!f) return load;
        long length = -1;
        if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
        bool ok = length >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
        if (ok) {
            file_length = static_cast<uint64_t>(length);
            bytes.resize(static_cast<size_t>(std::min<uint64_t>(file_length, ARCHIVE_READ_LIMIT)));
            ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
        }
        std::fclose(f);
        if (!ok) return load;
    }
    // This tool's own members (an earlier run's work file) go in exactly as they always have.
    if (is_component_header(bytes.data(), bytes.size())) {
        load.result = component_load(run.con, file, file, addin);
        return load;
    }

    ArchiveRead r = archive_read(bytes.data(), bytes.size(), file_length);
    const ArchiveMember& m = r.member;
    size_t name_length = std::min(m.name.size(), MAX_NAME_LENGTH);
    uint64_t stored = name_length + HDR_FIXED_BYTES + m.data_size + 3;
    if (r.verdict == ArchiveVerdict::too_large && stored <= MAX_ELEMENT_SIZE)
        r = damaged("its extended headers are damaged");  // megabytes of them before a small member
    if (r.verdict == ArchiveVerdict::member && m.original_size > UNPACK_LIMIT)
        r = damaged(text("its header gives %lu bytes unpacked, more than 16 MB", m.original_size).c_str());
    if (r.verdict != ArchiveVerdict::member && r.verdict != ArchiveVerdict::too_large) {
        refuse(run.con, file, r);
        load.result = LoadResult::refused;
        return load;
    }
    load.result = LoadResult::loaded;
    addin.stored_size = static_cast<uint32_t>(std::min<uint64_t>(stored, UINT32_MAX));
    addin.component.clear();
    // A component larger than any compressed area is refused for lack of room
    // by the combine, as the packer's own are; there is nothing to check.
    if (stored > MAX_ELEMENT_SIZE) return load;

    // -lh4- is the -lh5- stream with a smaller dictionary: it goes in as -lh5-.
    const char* method = method_is(m, "-lh0-") ? "-lh0-" : "-lh5-";
    std::vector<uint8_t> component = member_header_bytes(run.codec.encoder, method, static_cast<uint32_t>(m.data_size),
                                                         m.original_size, m.crc, m.name, opt.target.load_address);
    component.insert(component.end(), bytes.begin() + static_cast<std::ptrdiff_t>(m.data_at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(m.data_at + m.data_size));
    component.push_back(0x00);
    std::string fault = data_fault(run.codec, run.con, component, m, load.plain);
    if (!fault.empty()) {
        refuse(run.con, file, damaged(fault.c_str()));
        load.result = LoadResult::refused;
        load.plain.clear();
        return load;
    }
    addin.component = std::move(component);
    load.rewritten = true;
    return load;
}
