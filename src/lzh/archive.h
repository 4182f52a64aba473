// LZH archives as other archivers write them: the first member's header
// (levels 0, 1 and 2, with their extended headers) read from bytes in memory,
// checked field by field, and what follows it. Nothing here unpacks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The first member of an archive as read.
struct ArchiveMember {
    unsigned level = 0;
    std::array<char, 5> method{};  // as read, e.g. "-lh5-"
    size_t data_at = 0;            // first byte of the packed data (extended headers skipped)
    uint64_t data_size = 0;        // the packed data alone
    uint32_t original_size = 0;
    uint16_t crc = 0;  // CRC-16 of the unpacked bytes, as the header gives it
    std::string name;  // the last path element of the stored name
};

enum class ArchiveVerdict : uint8_t {
    member,           // one -lh5-, -lh4- or -lh0- member: `member` is filled
    damaged,          // `reason` says what is wrong
    other_method,     // `member.method` is none that goes into the image
    unknown_level,    // `member.level` is no header level this reader knows
    several_members,  // another member follows the first
    too_large,        // the member reaches past the bytes read (files above ARCHIVE_READ_LIMIT)
    cut,              // (while reading) the bytes end inside the extended headers
};

struct ArchiveRead {
    ArchiveVerdict verdict = ArchiveVerdict::damaged;
    std::string reason;
    ArchiveMember member;
};

// An archive is read whole up to this size; a member that reaches past it
// cannot fit an image anyway.
constexpr size_t ARCHIVE_READ_LIMIT = 16u << 20;

// Bytes 2 to 6 name an LZH method ("-lh" and anything after it, or "-lz?-"):
// the bytes are an archive, not a file to pack.
bool looks_like_lzh(const uint8_t* head, size_t available);
// The header is the component header the packer writes: level 1, header_size
// name_length + 25, os_id 0x20, no extended header, -lh5- or -lh0-.
bool is_component_header(const uint8_t* head, size_t available);
// Reads the first member of an archive whose first `size` bytes are given;
// `file_length` is the whole file's (larger when the read was cut at the limit).
ArchiveRead archive_read(const uint8_t* data, size_t size, uint64_t file_length);

// The member's method is `method` (five characters, "-lh5-").
bool archive_method_is(const ArchiveMember& m, const char* method);
// A damaged archive for `reason`, as archive_read gives it.
ArchiveRead archive_damaged(const std::string& reason);
