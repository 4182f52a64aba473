/*
 * Decodes the first 25 bytes of an entry into a header, which the validity test also uses once the
 * whole entry has summed to zero; the platform name depends on the flags byte alone.
 */
#include "image/microcode_entry.h"

#include <array>

#include "lzh/member.h"

namespace {

struct Platform {
    uint8_t flags;
    const char* name;
};
// Names by the low byte of the processor flags; any other value is SLOT1.
constexpr std::array<Platform, 4> PLATFORMS = {{
    {0x02, "MOBILE"},
    {0x08, "MOBILE"},
    {0x04, "SLOT2 "},
    {0x10, "PPGA  "},
}};

}  // namespace

MicrocodeHeader microcode_header(const uint8_t* entry) {
    MicrocodeHeader h;
    h.header_version = le32(entry);
    h.revision = le32(entry + 4);
    h.date = le32(entry + 8);
    h.cpuid = le32(entry + 12);
    h.checksum = le32(entry + 16);
    h.loader_revision = le32(entry + 20);
    h.flags = entry[24];
    return h;
}

bool microcode_entry_valid(const uint8_t* entry) {
    uint32_t sum = 0;
    // Unsigned addition wraps at 32 bits. An entry of all 0xFF sums to 0xFFFFFE00 and fails; one
    // of all zeros passes and is caught by the header words below.
    for (uint32_t i = 0; i < MICROCODE_ENTRY_SIZE; i += 4) sum += le32(entry + i);
    if (sum != 0) return false;
    MicrocodeHeader h = microcode_header(entry);
    for (uint32_t word : {h.header_version, h.revision, h.date, h.cpuid, h.checksum, h.loader_revision})
        if (word == 0) return false;
    return true;
}

const char* microcode_platform_name(uint8_t flags) {
    // The whole byte must match: 0x0A, 0x02 and 0x08 together, gives SLOT1.
    for (const Platform& p : PLATFORMS)
        if (p.flags == flags) return p.name;
    return "SLOT1 ";
}
