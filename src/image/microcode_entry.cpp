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
    h.processor_flags = le32(entry + 24);
    h.data_size = le32(entry + 28);
    h.total_size = le32(entry + 32);
    h.flags = entry[24];
    return h;
}

bool microcode_entry_valid(const uint8_t* entry) {
    if (!microcode_words_sum_to_zero(entry, MICROCODE_ENTRY_SIZE)) return false;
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

uint32_t microcode_word_sum(const uint8_t* p, uint64_t size) {
    uint32_t sum = 0;
    for (uint64_t i = 0; i + 4 <= size; i += 4) sum += le32(p + i);
    return sum;
}

bool microcode_words_sum_to_zero(const uint8_t* p, uint64_t size) { return microcode_word_sum(p, size) == 0; }

MicrocodeCheck microcode_check(const uint8_t* p, uint64_t room) {
    MicrocodeCheck c;
    if (room < MICROCODE_HEADER_SIZE) return c;
    c.header = le32(p) == 1;
    const MicrocodeHeader h = microcode_header(p);
    const uint32_t data = h.data_size, total = h.total_size;
    if (data == 0) c.total = MICROCODE_ENTRY_SIZE;
    else if (uint64_t{total} >= uint64_t{data} + MICROCODE_HEADER_SIZE && total % 4 == 0) c.total = total;
    c.fits = c.total != 0 && c.total <= room;
    c.sums_to_zero = c.fits && microcode_words_sum_to_zero(p, c.total);
    return c;
}

bool microcode_update_takeable(const uint8_t* p, uint64_t size) {
    if (size != MICROCODE_ENTRY_SIZE) return false;
    const MicrocodeCheck c = microcode_check(p, size);
    return c.header && c.total == MICROCODE_ENTRY_SIZE && c.sums_to_zero;
}
