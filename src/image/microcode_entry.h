// One CPU micro code update as the image keeps it: a 2 KB entry whose header
// fields the listing shows, and the rules by which an entry counts as one.
#pragma once

#include <cstdint>

constexpr uint32_t MICROCODE_ENTRY_SIZE = 2048;

// The header words at the front of an entry, in their order (each 32 bits,
// little-endian, from offset 0); then the low byte of the processor flags.
struct MicrocodeHeader {
    uint32_t header_version = 0;   // offset 0
    uint32_t revision = 0;         // offset 4: update revision
    uint32_t date = 0;             // offset 8
    uint32_t cpuid = 0;            // offset 12: processor signature
    uint32_t checksum = 0;         // offset 16
    uint32_t loader_revision = 0;  // offset 20
    uint8_t flags = 0;             // offset 24: low byte of the processor flags
};

// The header of the entry at `entry` (at least its first 25 bytes).
MicrocodeHeader microcode_header(const uint8_t* entry);

// An entry (MICROCODE_ENTRY_SIZE bytes) is an update when its 32-bit words sum
// to zero and none of the header words is zero.
bool microcode_entry_valid(const uint8_t* entry);

// The six-character platform name chosen by the low byte of the processor flags.
const char* microcode_platform_name(uint8_t flags);
