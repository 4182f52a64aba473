// Built images with damaged bytes, shared by the fuzz targets that run the
// whole tool on them (ops_fuzz, readers_fuzz). Both read the same leading
// input bytes:
//   [0]       layout flags: bit 0 a 256 KB image (else 128 KB), bit 1 a keyboard
//             block first in the chain (256 KB), bit 2 old format, bit 3 no
//             decompression signature, bit 4 more slot components (VGA slot
//             1 twice, 4 to 6, ISA A, C, D, 1, 3, 4), bit 5 free for the
//             target, bits 6-7 which components the chain holds
//   [1]       f: a stored component of f units after the first component, so
//             that the chain ends anywhere in the area and, on 256 KB, any
//             component may cross into the second half (0: none)
//   [2]       p: the number of damaged spans (p % 9)
//   p spans   [anchor][offset lo][offset hi][n] then n % 17 bytes, written at
//             the anchor's file offset plus the signed 16-bit offset (wrapping
//             round the image); anchors are the chain's elements, its end
//             marker, the system BIOS, the boot-block record and offset 0x10000
//
// Flags whose bits 0, 1 and 3 read 0, 1, 1 (a 128 KB image with the keyboard
// bit and no signature, which that layout has no use for) make an image of
// the later layout instead: bit 2 the flagged record style, bit 4 512 KB
// (else 256 KB, or 384 KB flagged), bits 6-7 the chain behind the system BIOS and its 0x407F
// element, as above. Then f's bits 0-5 give the units of the stored
// component (64ths of the area's room), and bits 6-7 the stray bytes after
// the chain's end (none, 1, 3 or 16); the anchors add G and checksum byte A.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "builder.h"
#include "header_fields.h"
#include "image/chain.h"
#include "image/chain_walk.h"
#include "image/image_state.h"
#include "lzh/member.h"

namespace fuzz_images {

constexpr uint16_t ISA_ID = 0x40A0;
constexpr uint16_t PCI_ID = 0x4086;
constexpr uint16_t VGA_ID = 0x4080;

// Components the built chains are made of, packed once per process.
struct Members {
    Bytes vga1, vga3, pci_a, isa_b, isa_2, oem0, microcode, logo;
    std::vector<Bytes> more_slots;  // nearly full VGA and ISA families, a VGA slot twice
};

inline const Members& members() {
    static const Members m = [] {
        Members x;
        x.vga1 = stored_member("VGA1.ROM", option_rom(0x1002, 0x4752, 1024, 1), VGA_ID);
        x.vga3 = packed_member("VGA3.ROM", option_rom(0x10DE, 0x0020, 2048, 2), VGA_ID + 2);
        x.pci_a = packed_member("NIC.ROM", option_rom(0x8086, 0x100E, 2048, 3), PCI_ID);
        x.isa_b = stored_member("ISA.ROM", option_rom(0, 0, 512, 4), ISA_ID + 1, 0xC800);
        x.isa_2 = stored_member("ISA2.ROM", option_rom(0, 0, 512, 5), ISA_ID + 5);
        x.more_slots.push_back(stored_member("VGA1B.ROM", option_rom(0x1002, 0x4753, 512, 10), VGA_ID));
        for (uint16_t k : {3, 4, 5})
            x.more_slots.push_back(stored_member("VGA.ROM", option_rom(0x5333, k, 512, 20 + k), VGA_ID + k));
        for (uint16_t k : {0, 2, 3, 4, 6, 7})
            x.more_slots.push_back(stored_member("ISA.ROM", option_rom(0, 0, 512, 30 + k), ISA_ID + k));
        x.oem0 = packed_member("OEM0.BIN", text_bytes(1500), 0x4012);
        x.microcode = packed_member("CPU.BIN", compressible_microcode_update(7, 0x633, 1), 0x4001);
        x.logo = stored_member("LOGO.BMP", random_bytes(300, 6), 0x4000);
        return x;
    }();
    return m;
}

inline ImageLayout layout_from(uint8_t flags, uint8_t fill) {
    const Members& m = members();
    ImageLayout l;
    l.size = (flags & 1) ? 0x40000 : 0x20000;
    l.old_format = flags & 4;
    l.signature = !(flags & 8);
    l.system_bios = stored_member("SYSTEM.BIN", Bytes(0x100, 0x90), 0x5000);
    if ((flags & 2) && l.size == 0x40000) l.kbc = kbc_block(0x20, 2);
    switch (flags >> 6) {
        case 0: break;
        case 1: l.chain = {m.vga1, m.pci_a}; break;
        case 2: l.chain = {m.vga1, m.vga3, m.pci_a, m.isa_b, m.isa_2, m.oem0}; break;
        default: l.chain = {m.microcode, m.logo, m.vga3, m.isa_b}; break;
    }
    if (flags & 0x10) l.chain.insert(l.chain.end(), m.more_slots.begin(), m.more_slots.end());
    if (fill) {
        // The area holds 32 KB without the signature, 44 KB in the last half
        // of a 128 KB image, 128 KB over both halves of a 256 KB one; the
        // units put the chain's end anywhere in it (and past the first half).
        uint32_t room = !l.signature ? 0x8000 : l.size == 0x40000 ? 0x20000 : 0xB000;
        uint32_t used = static_cast<uint32_t>(l.kbc.size()) + 16;
        for (const Bytes& c : l.chain) used += static_cast<uint32_t>(c.size());
        uint32_t unit = room == 0x20000 ? 0x120 : room / 256;
        uint32_t want = std::min<uint32_t>(fill * unit, room > used + 64 ? room - used - 64 : 0);
        if (want > 0)
            l.chain.insert(l.chain.begin() + (l.chain.empty() ? 0 : 1),
                           stored_member("FILL.BIN", random_bytes(want, fill), 0x4013));
    }
    return l;
}

inline bool later_flags(uint8_t flags) { return (flags & 0x0B) == 0x0A; }

inline LaterLayout later_layout_from(uint8_t flags, uint8_t fill) {
    const Members& m = members();
    LaterLayout l;
    // The flagged style's chain lies below the last 128 KB: 384 KB at least.
    l.flagged = flags & 4;
    l.size = (flags & 0x10) ? 0x80000 : l.flagged ? 0x60000 : 0x40000;
    static const Bytes bios = stored_member("SYSTEM.BIN", Bytes(0x100, 0x90), 0x5000);
    static const Bytes xgroup = packed_member("XGROUP.BIN", text_bytes(900), 0x407F);
    l.system_bios = bios;
    l.chain = {xgroup};
    switch (flags >> 6) {
        case 0: break;
        case 1: l.chain.insert(l.chain.end(), {m.vga1, m.pci_a}); break;
        case 2: l.chain.insert(l.chain.end(), {m.vga1, m.vga3, m.pci_a, m.isa_b, m.isa_2, m.oem0}); break;
        default: l.chain.insert(l.chain.end(), {m.microcode, m.logo, m.vga3, m.isa_b}); break;
    }
    static const Bytes stray = {0x12, 0x34, 0x00, 0x5A, 0xA5, 0x00, 0x00, 0x01, 0xEA, 0x5B, 0xE0, 0x00, 0xF0, 0x00, 0x00, 0x7F};
    static const size_t stray_counts[4] = {0, 1, 3, 16};
    l.stray_after_end.assign(stray.begin(), stray.begin() + static_cast<long>(stray_counts[fill >> 6]));
    // Units of a 64th of the area: 3Fh fills it to a few bytes (the end byte,
    // the stray bytes and 16 more stay).
    if (uint32_t units = fill & 0x3F) {
        const LaterFacts f = later_facts(l);
        const uint32_t room = f.area_end - f.chain_end;
        const uint32_t overhead = 28 + 8 + 1 + 16 + static_cast<uint32_t>(l.stray_after_end.size());
        const uint32_t want = std::min(units * (room / 64), room > overhead ? room - overhead : 0);
        if (want > 0) l.chain.insert(l.chain.begin() + 1, stored_member("FILL.BIN", random_bytes(want, fill), 0x4013));
    }
    return l;
}

// The built image of a layout and the probe's reading of it, made once per
// process (flag bit 5 plays no part).
struct Built {
    Bytes image;
    ImageGeometry geometry;
};

inline ImageGeometry probed(const Bytes& file) {
    auto image = std::make_unique<ImageState>();
    image->file = file;
    return probe_image(*image);
}

// The image of the halves' layout, or (later != nullptr) of the later one.
inline const Built& built_image(uint8_t flags, uint8_t fill, const ImageLayout& layout, const LaterLayout* later = nullptr) {
    static std::map<uint16_t, Built> cache;
    uint16_t key = static_cast<uint16_t>((flags & ~0x20) << 8 | fill);
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    if (cache.size() >= 1024) cache.clear();  // a few hundred MB at most
    Built& b = cache[key];
    b.image = later ? build_later_image(*later) : build_image(layout);
    b.geometry = probed(b.image);
    return b;
}

// Reads the input front to back; past its end every byte reads as 0.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t le16() {
        uint16_t lo = byte();
        return static_cast<uint16_t>(lo | (byte() << 8));
    }
};

inline void damage(Bytes& image, const ImageLayout& l, Reader& in, const LaterLayout* later = nullptr) {
    ChainCheck built = later ? check_later_chain(image, *later) : check_chain(image, l);
    std::vector<uint32_t> anchors;
    for (const ChainEntry& e : built.entries) anchors.push_back(e.file_offset);
    anchors.push_back(built.end_offset);
    if (later) {
        const LaterFacts f = later_facts(*later);
        anchors.insert(anchors.end(), {f.record_at, f.g_offset, f.checksum_offset, 0x10000});
    } else {
        uint32_t base = image_boot_base(image);
        anchors.push_back(base);
        anchors.push_back(base + 0x10000 + BUILDER_RECORD_AT);
        anchors.push_back(0x10000);
    }
    int spans = in.byte() % 9;
    for (int s = 0; s < spans; ++s) {
        uint32_t anchor = anchors[in.byte() % anchors.size()];
        int16_t offset = static_cast<int16_t>(in.le16());
        int n = in.byte() % 17;
        uint32_t at = static_cast<uint32_t>(int64_t{anchor} + offset + static_cast<int64_t>(image.size())) % image.size();
        for (int k = 0; k < n; ++k) image[(at + k) % image.size()] = in.byte();
    }
}

// The harness's own byte loops give the fuzzer no coverage worth having and
// cost more than the run under its instrumentation (memcmp included).
#ifdef __clang__
#define HARNESS_LOOP __attribute__((no_sanitize("coverage")))
#else
#define HARNESS_LOOP
#endif

HARNESS_LOOP inline bool same_bytes(const uint8_t* a, const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The compressed area of each half, as file ranges [from, to); the later
// layout's one area, its system BIOS included.
inline std::vector<std::pair<uint32_t, uint32_t>> area_ranges(const ImageGeometry& g) {
    std::vector<std::pair<uint32_t, uint32_t>> areas;
    if (is_later(g)) return {{g.later.chain_start, g.later.area_end}};
    uint32_t first = half_file_offset(g, initial_half(g));
    areas.emplace_back(first, first + g.area_end);
    uint32_t second = half_file_offset(g, HalfState::second);
    if (has_second_half(g)) areas.emplace_back(second, second + g.area_end);
    return areas;
}

inline bool same_geometry(const ImageGeometry& a, const ImageGeometry& b) {
    return a.boot_base == b.boot_base && a.area_end == b.area_end && a.walk_start == b.walk_start &&
           a.checksum_offset == b.checksum_offset && a.old_format == b.old_format &&
           a.has_decompression_block == b.has_decompression_block && a.window_origin == b.window_origin &&
           a.page.form == b.page.form && a.page.start == b.page.start && a.layout == b.layout &&
           a.later.record == b.later.record && a.later.chain_start == b.later.chain_start &&
           a.later.area_end == b.later.area_end && a.later.g_offset == b.later.g_offset;
}

// Larger original sizes of components are cut down to these bits, so that
// one input cannot spend seconds unpacking megabytes (each add compares, and
// each listing takes out, what the chain holds).
constexpr uint32_t ORIGINAL_SIZE_MASK = 0x1FFFF;

// Cuts the original size of every component the tool's walk meets. The field
// takes no part in the walk, but a span may land on the record, so walk again
// until nothing changes.
inline void limit_original_sizes(Bytes& file) {
    for (int round = 0; round < 4; ++round) {
        auto image = std::make_unique<ImageState>();
        image->file = file;
        probe_image(*image);
        bool changed = false;
        ChainWalk w = chain_walk_begin(*image, LISTING_WALK);
        for (int steps = 0; steps < 4096 && walking(w); ++steps, chain_walk_next(w)) {
            if (w.element.kind == ElementKind::component && original_size_at(*image, w.p) > ORIGINAL_SIZE_MASK) {
                uint64_t at = walk_file_offset(w) + HDR_ORIGINAL_SIZE;
                uint32_t cut = original_size_at(*image, w.p) & ORIGINAL_SIZE_MASK;
                for (int k = 0; k < 4; ++k)
                    if (at + k < file.size()) file[at + k] = static_cast<uint8_t>(cut >> (8 * k));
                changed = true;
            }
        }
        if (!changed) return;
    }
}

// The leading input bytes read as one damaged image: its layout, the image as
// built and the damaged bytes, original sizes already cut.
struct DamagedImage {
    uint8_t flags = 0;
    ImageLayout layout;
    std::optional<LaterLayout> later;  // an image of the later layout
    const Built* built = nullptr;
    Bytes bytes;
};

inline DamagedImage damaged_image(Reader& in) {
    DamagedImage d;
    d.flags = in.byte();
    uint8_t fill = in.byte();
    if (later_flags(d.flags)) d.later = later_layout_from(d.flags, fill);
    else d.layout = layout_from(d.flags, fill);
    const LaterLayout* later = d.later ? &*d.later : nullptr;
    d.built = &built_image(d.flags, fill, d.layout, later);
    d.bytes = d.built->image;
    damage(d.bytes, d.layout, in, later);
    limit_original_sizes(d.bytes);
    return d;
}

// The independent walk finds the chain whole: ended (or stopped in the
// margin), erased behind, every header sum right. The later layout's may
// have bytes behind its end that are not FFh.
inline bool sound(const ChainCheck& c, bool later = false) {
    if (!(c.ended || c.at_margin) || !(c.erased_after_end || later)) return false;
    for (const ChainEntry& e : c.entries)
        if (!e.header_sum_ok) return false;
    return true;
}

// The independent walk of the image's layout, and whether it finds the chain whole.
inline ChainCheck chain_of(const DamagedImage& d, const Bytes& image, const ImageLayout& layout) {
    return d.later ? check_later_chain(image, *d.later) : check_chain(image, layout);
}
inline bool whole(const DamagedImage& d, const Bytes& image, const ImageLayout& layout) {
    return sound(chain_of(d, image, layout), d.later.has_value());
}

inline void clear_folder() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path(ec), ec))
        std::filesystem::remove_all(entry.path(), ec);
}

}  // namespace fuzz_images
