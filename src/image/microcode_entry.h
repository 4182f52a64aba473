// One CPU micro code update as the image keeps it: a 2 KB entry whose header
// fields the listing shows, and the rules by which an entry counts as one.
#pragma once

#include <cstdint>

constexpr uint32_t MICROCODE_ENTRY_SIZE = 2048;
constexpr uint32_t MICROCODE_HEADER_SIZE = 48;

// The header words at the front of an entry, in their order (each 32 bits,
// little-endian, from offset 0); and the low byte of the processor flags.
struct MicrocodeHeader {
    uint32_t header_version = 0;   // offset 0
    uint32_t revision = 0;         // offset 4: update revision
    uint32_t date = 0;             // offset 8
    uint32_t cpuid = 0;            // offset 12: processor signature
    uint32_t checksum = 0;         // offset 16
    uint32_t loader_revision = 0;  // offset 20
    uint32_t processor_flags = 0;  // offset 24
    uint32_t data_size = 0;        // offset 28
    uint32_t total_size = 0;       // offset 32
    uint8_t flags = 0;             // the low byte of the processor flags, which the listing shows
};

// The header of the entry at `entry` (at least its first 36 bytes).
MicrocodeHeader microcode_header(const uint8_t* entry);

// An entry (MICROCODE_ENTRY_SIZE bytes) is an update when its 32-bit words sum
// to zero and none of the header words is zero.
bool microcode_entry_valid(const uint8_t* entry);

// The sum of the 32-bit words of the first `size` bytes (whole words), and
// whether it is 0.
uint32_t microcode_word_sum(const uint8_t* p, uint64_t size);
bool microcode_words_sum_to_zero(const uint8_t* p, uint64_t size);

// An update by the format, read from the `room` bytes at `p`: every caller
// words its own refusal from these findings, in its own order.
struct MicrocodeCheck {
    bool header = false;        // room for the 48-byte header, and header version 1
    // The size its fields give: 2048 for a data size of 0 (2000 bytes of
    // data), else the total size when it holds the header and the data in
    // whole words; 0 when they give none. Read whatever the header version.
    uint64_t total = 0;
    bool fits = false;          // `total` bytes lie in the room
    bool sums_to_zero = false;  // they fit, and their words sum to 0
};
MicrocodeCheck microcode_check(const uint8_t* p, uint64_t room);
// Whether the `size` bytes at `p` are one update these images take: 2048
// bytes, header version 1, size fields that give 2048 bytes, words summing to 0.
bool microcode_update_takeable(const uint8_t* p, uint64_t size);

// The six-character platform name chosen by the low byte of the processor flags.
const char* microcode_platform_name(uint8_t flags);
