// Builder helpers that need the tool's codec: packed members and unpacked contents.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "builder.h"
#include "work_folder.h"
#include "lzh/codec.h"
#include "platform/console.h"

namespace fs = std::filesystem;

Bytes packed_member(const std::string& name, const Bytes& data, uint16_t component_id, uint16_t load_offset) {
    WorkFolder scratch;
    write_file_bytes("source.bin", data);
    char address[16];
    std::snprintf(address, sizeof address, "%04X:%X", component_id, load_offset);
    auto codec = std::make_unique<Codec>();
    std::string out, err;
    Console con = console_capture(&out, &err);
    if (!pack_file(*codec, con, "source.bin", false, &name, address, "bios.rom"))
        throw std::runtime_error("builder: pack failed: " + err);
    return read_file_bytes("bios.rom");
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
    WorkFolder scratch;
    write_file_bytes("FILE_BUF.BIN", stored);
    auto codec = std::make_unique<Codec>();
    std::string out, err;
    Console con = console_capture(&out, &err);
    if (unpack_archive(*codec, con, "FILE_BUF.BIN") != UnpackResult::done)
        throw std::runtime_error("builder: unpack failed: " + err);
    return read_file_bytes("original.tmp");
}

Bytes later_system_bios() {
    // Packed once per process: every later fixture starts with it.
    static const Bytes bios = packed_member("SYSTEM.BIN", text_bytes(0x20000), 0x5000);
    return bios;
}
