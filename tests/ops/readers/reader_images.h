// Images for the inspection readers' tests (--json, --verify, --extract-all):
// one per layout, each element's original contents kept beside the layout
// so that what the tool reports or writes can be compared with them.
#pragma once

#include <string>
#include <vector>

#include "builder.h"
#include "reference_crc16.h"
#include "run_tool.h"

struct BuiltElement {
    std::string name;  // the stored name
    Bytes data;        // the original contents
};

struct InspectImage {
    ImageLayout layout;
    Bytes bios_data;                    // the system BIOS contents (empty without one)
    std::vector<BuiltElement> chain;    // the chain's components, in order (the block not included)
    std::vector<Bytes> component_microcode;
    Bytes image;
};

inline Bytes concat_bytes(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// 256 KB, two halves: a keyboard block, every slot family, duplicate and
// unsafe names, a stored component that crosses into the second half, micro
// code in the chain and in the boot block.
inline InspectImage two_half_image() {
    InspectImage t;
    ImageLayout& l = t.layout;
    l.size = 0x40000;
    t.bios_data = text_bytes(0x14000);
    l.system_bios = packed_member("SYSTEM.BIN", t.bios_data, 0x5000);
    l.kbc = kbc_block(0x10, 0x08);
    t.component_microcode = {compressible_microcode_update(0x11, 0x0651, 0x01), compressible_microcode_update(0x22, 0x0665, 0x02)};
    struct Part {
        std::string name;
        Bytes data;
        uint16_t id, load_offset;
        bool packed;
    };
    std::vector<Part> parts = {
        {"vga.rom", option_rom(0x1234, 0x1111, 8192, 1), 0x4080, 0, true},
        {"VGA.ROM", option_rom(0x1234, 0x2222, 4096, 2), 0x4081, 0, false},
        {"nic.rom", option_rom(0x8086, 0x100E, 16384, 3), 0x4086, 0, true},
        {"isa.rom", option_rom(0, 0, 2048, 4), 0x40A0, 0xC800, false},
        {"isa2.rom", option_rom(0, 0, 2048, 5), 0x40A4, 0, true},
        {"cpu.bin", concat_bytes(t.component_microcode), 0x4001, 0, true},
        {"../etc/\x01pa\xe9ss\"wd", text_bytes(700), 0x9000, 0x0010, false},
        {"", text_bytes(300), 0x4012, 0, false},
        {"big.bin", random_bytes(50000, 6), 0x4013, 0, false},  // stored; crosses the halves
        {"vga.rom", text_bytes(5000), 0x4014, 0, true},
    };
    for (const Part& p : parts) {
        l.chain.push_back(p.packed ? packed_member(p.name, p.data, p.id, p.load_offset)
                                   : stored_member(p.name, p.data, p.id, p.load_offset));
        t.chain.push_back({p.name, p.data});
    }
    l.boot_microcode = {microcode_update(0x33, 0x0672, 0x04)};
    t.image = build_image(l);
    return t;
}

// 128 KB with the decompression block: a system BIOS over 64 KB, so the chain
// begins past window offset 0 of the second half.
inline InspectImage one_half_image() {
    InspectImage t;
    ImageLayout& l = t.layout;
    l.size = 0x20000;
    t.bios_data = random_bytes(0x10100, 7);
    l.system_bios = stored_member("BIOS128.BIN", t.bios_data, 0x5000);
    t.chain = {{"logo.bmp", text_bytes(3000)}, {"oem.bin", text_bytes(9000)}};
    l.chain = {packed_member("logo.bmp", t.chain[0].data, 0x4000), stored_member("oem.bin", t.chain[1].data, 0x4015)};
    t.image = build_image(l);
    return t;
}

// 128 KB without record or decompression block: one half, no system BIOS
// row, no checksum bytes.
inline InspectImage plain_image() {
    InspectImage t;
    ImageLayout& l = t.layout;
    l.size = 0x20000;
    l.record = false;
    l.signature = false;
    t.chain = {{"a.rom", option_rom(0x10EC, 0x8139, 4096, 8)}, {"b.bin", text_bytes(2000)}};
    l.chain = {packed_member("a.rom", t.chain[0].data, 0x4080), stored_member("b.bin", t.chain[1].data, 0x4002)};
    t.image = build_image(l);
    return t;
}

// The image in a scratch folder, run as a whole process.
struct InspectRun {
    ScratchDir dir;
    std::string name = "img.bin";
    explicit InspectRun(const Bytes& image) { write_file_bytes(dir.file(name), image); }
    ToolRun run(std::vector<std::string> args) { return run_tool_process(TARVEN_BINARY, dir.path, args); }
    Bytes now() const { return read_file_bytes(dir.file(name)); }
};

