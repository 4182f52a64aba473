// Builder helpers that need the tool's codec: packed members and unpacked contents.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "builder.h"
#include "lzh/codec.h"

Bytes packed_member(const std::string& name, const Bytes& data, uint16_t component_id, uint16_t load_offset) {
    auto codec = std::make_unique<Codec>();
    return pack_bytes(*codec, data.data(), data.size(), MemberFields{name, component_id, load_offset}).bytes;
}

Bytes packed_member_of_size(const std::string& name, size_t stored, uint16_t component_id, uint32_t seed) {
    // Random data packs to a little more than itself, one byte more per byte
    // give or take one: a few corrections find the length, or another seed.
    for (uint32_t s = seed; s < seed + 16; ++s) {
        long n = static_cast<long>(stored) - static_cast<long>(name.size()) - 28;
        for (int step = 0; step < 12 && n >= 1; ++step) {
            Bytes m = packed_member(name, random_bytes(static_cast<size_t>(n), s), component_id);
            if (m.size() == stored) return m;
            n += static_cast<long>(stored) - static_cast<long>(m.size());
        }
    }
    throw std::runtime_error("builder: no packed member of " + std::to_string(stored) + " bytes");
}

Bytes unpack_member_bytes(const Bytes& stored) {
    auto codec = std::make_unique<Codec>();
    MemoryUnpack unpacked = unpack_bytes(*codec, stored.data(), stored.size());
    if (unpacked.result != UnpackResult::done) throw std::runtime_error("builder: unpack failed");
    return unpacked.bytes;
}

Bytes later_system_bios() {
    // Packed once per process: every later fixture starts with it.
    static const Bytes bios = packed_member("SYSTEM.BIN", text_bytes(0x20000), 0x5000);
    return bios;
}
