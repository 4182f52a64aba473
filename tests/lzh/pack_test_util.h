// Test helpers for the packer: one pack of a byte buffer into the work
// file's bytes, a reading of the member they hold, and generated data of
// several kinds.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lzh/pack.h"
#include "reference_crc16.h"
#include "work_folder.h"  // WorkFolder: the archiver checks read and write files

namespace pack_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes read_file(const fs::path& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& name, const Bytes& data) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// The codec state of one run, with the progress its packs report.
struct Packer {
    Packer() = default;
    Packer(const Packer&) = delete;  // `progress` holds this one's address
    Packer& operator=(const Packer&) = delete;

    CodecCore core;
    std::unique_ptr<Encoder> encoder = std::make_unique<Encoder>();
    // Every pack's progress as the add path shows it on standard error: a
    // dot per window slide, "17" per code-length repair.
    std::string events;
    PackProgress progress = [this](PackEvent e) { events += e == PackEvent::window_slid ? "." : "17"; };

    // Packs `data` as the member `name` at component_id:load_offset and
    // returns the one-member archive (what the work file holds).
    Bytes pack(const Bytes& data, const std::string& name = "SRC.BIN", uint16_t component_id = 0x4080,
               uint16_t load_offset = 0) {
        return pack_member(core, *encoder, data.data(), data.size(), MemberFields{name, component_id, load_offset},
                           progress)
            .bytes;
    }
    // The items the match finder hands to the block encoder for `data`.
    std::vector<PackItem> items(const Bytes& data) {
        std::vector<PackItem> log;
        encoder->block.item_log = &log;
        pack(data);
        encoder->block.item_log = nullptr;
        return log;
    }
};

// The member at the start of a work file, as the header says.
struct Member {
    uint8_t header_size = 0, header_sum = 0;
    std::string method, name;
    uint32_t packed_size = 0, original_size = 0;
    uint16_t load_offset = 0, component_id = 0, crc16 = 0, ext_header_size = 0;
    uint8_t attribute = 0, level = 0, os_id = 0;
    Bytes data;  // the packed_size bytes after the header (as far as present)
};

inline Member read_member(const Bytes& file) {
    Member m;
    if (file.size() < 27) {
        ADD_FAILURE() << "work file of " << file.size() << " bytes holds no header";
        return m;
    }
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(file[at] | file[at + 1] << 8); };
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16); };
    m.header_size = file[0];
    m.header_sum = file[1];
    m.method.assign(file.begin() + 2, file.begin() + 7);
    m.packed_size = u32(7);
    m.original_size = u32(11);
    m.load_offset = u16(15);
    m.component_id = u16(17);
    m.attribute = file[19];
    m.level = file[20];
    size_t n = file[21];
    if (file.size() < n + 27) {
        ADD_FAILURE() << "header runs past the work file";
        return m;
    }
    m.name.assign(file.begin() + 22, file.begin() + 22 + static_cast<long>(n));
    m.crc16 = u16(22 + n);
    m.os_id = file[24 + n];
    m.ext_header_size = u16(25 + n);
    size_t start = 27 + n;
    size_t end = std::min(file.size(), start + m.packed_size);
    m.data.assign(file.begin() + static_cast<long>(start), file.begin() + static_cast<long>(end));
    return m;
}

inline bool have_tool(const char* name) {
    std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// Data of several kinds, deterministic.
inline Bytes noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}
inline Bytes prose(size_t n) {
    static const char* words[] = {"the ", "image ", "holds ", "a ", "chain ", "of ", "packed ", "components; ",
                                  "each ", "member ", "header ", "names ", "its ", "kind.\n", "BIOS ", "0x4080 "};
    std::mt19937 rng(7);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 16];
        while (*w && b.size() < n) b.push_back(static_cast<uint8_t>(*w++));
    }
    return b;
}
// Code-like bytes: short repeated instruction patterns with varying operands.
inline Bytes code_like(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    static const uint8_t ops[][4] = {{0x8B, 0x46, 0, 0}, {0xE8, 0, 0, 0}, {0x50, 0x53, 0x51, 0x52}, {0xB8, 0, 0, 0xCD}};
    while (b.size() < n) {
        const uint8_t* op = ops[rng() % 4];
        for (int k = 0; k < 4 && b.size() < n; ++k) b.push_back(op[k] ? op[k] : static_cast<uint8_t>(rng() % 24));
    }
    return b;
}
// Bytes in which no three-byte string comes twice, so that the match finder
// finds nothing and every item is a literal. With `each`, every byte value
// comes exactly `each` times (n = 256 * each).
inline Bytes literals_only(size_t n, uint32_t seed, size_t each = 0) {
    std::mt19937 rng(seed);
    for (;;) {
        std::vector<bool> seen(1u << 24);
        std::vector<size_t> left(256, each);
        Bytes b;
        bool stuck = false;
        while (b.size() < n && !stuck) {
            for (int tries = 0;; ++tries) {
                if (tries > 4096) {
                    stuck = true;  // the values left all close a string seen before: start again
                    break;
                }
                uint8_t c = static_cast<uint8_t>(rng());
                if (each && left[c] == 0) continue;
                size_t k = b.size();
                if (k >= 2) {
                    uint32_t gram = uint32_t{b[k - 2]} << 16 | uint32_t{b[k - 1]} << 8 | c;
                    if (seen[gram]) continue;
                    seen[gram] = true;
                }
                b.push_back(c);
                if (each) --left[c];
                break;
            }
        }
        if (!stuck) return b;
    }
}

// Data that does not shrink, at the edges of the -lh5- stream's limits: one
// byte, blocks of literals only (a full block holds 14,544 of them, so one
// more starts a block of a single item), every byte value equally often (one
// code length for all: the code-length code is a single symbol), random data
// of the sizes boards see, and the largest component, both 64 KB halves.
inline std::vector<std::pair<std::string, Bytes>> incompressible_corpus() {
    std::vector<std::pair<std::string, Bytes>> c;
    c.emplace_back("random 1", noise(1, 1));
    c.emplace_back("random 2", noise(2, 2));
    for (size_t n : {2048, 16384, 65536, 131072}) c.emplace_back("random " + std::to_string(n), noise(n, 3));
    for (size_t n : {14544, 14545, 65536}) c.emplace_back("literals only " + std::to_string(n), literals_only(n, 4));
    c.emplace_back("every byte value 8 times", literals_only(2048, 5, 8));
    c.emplace_back("every byte value 64 times", literals_only(16384, 6, 64));
    return c;
}

// Replays literals and matches as the decoder would.
inline Bytes replay(const std::vector<PackItem>& items) {
    Bytes out;
    for (const auto& it : items) {
        if (it.symbol < 256) {
            out.push_back(static_cast<uint8_t>(it.symbol));
            continue;
        }
        size_t len = it.symbol - 253u;
        size_t back = it.distance + 1u;
        if (back > out.size()) {
            ADD_FAILURE() << "match reaches " << back << " bytes back with only " << out.size() << " produced";
            return out;
        }
        for (size_t k = 0; k < len; ++k) out.push_back(out[out.size() - back]);
    }
    return out;
}

}  // namespace pack_test
