// Makes the demo image for `make demo`: a 256 KB image with a few packed
// components, micro code in the chain and in the boot block, and one
// component that crosses from the first 64 KB half into the second.
#include <cstdio>
#include <exception>
#include <string>

#include "builder.h"
#include "lzh/member.h"

namespace {

constexpr uint32_t HALF = 0x10000;
constexpr uint32_t CROSSING_OVERHANG = 0x1800;  // bytes of the crossing component in the second half

Bytes joined(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Something that looks like a planar bitmap: long runs of a few colours.
Bytes logo_blob(size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(((i / 37) % 5 == 0) ? 0xFF : (i / 640) & 0x0F);
    return b;
}

ImageLayout demo_layout() {
    ImageLayout l;
    l.size = 0x40000;
    l.system_bios = packed_member("DEMOBIOS.BIN", joined({text_bytes(0x8000), option_rom(0x8086, 0x7000, 0x8000, 11),
                                                          text_bytes(0x4000)}),
                                  0x5000);
    l.chain = {
        packed_member("VGA.ROM", option_rom(0x1002, 0x4752, 0x8000, 1), 0x4080),
        packed_member("NIC.ROM", option_rom(0x10EC, 0x8139, 0x6000, 2), 0x4086),
        packed_member("LOGO.BIN", logo_blob(0x4000), 0x4000),
        packed_member("CPUCODE.BIN",
                      joined({compressible_microcode_update(0x11, 0x0651, 0x01), compressible_microcode_update(0x22, 0x0665, 0x02),
                              compressible_microcode_update(0x33, 0x0672, 0x04), compressible_microcode_update(0x44, 0x0683, 0x10)}),
                      0x4001),
    };
    // Random data, stored (-lh0-) as images made by other tools may hold it,
    // sized to run on into the second half by CROSSING_OVERHANG bytes.
    uint32_t end_of_first = 0;
    for (const Bytes& m : l.chain) end_of_first += static_cast<uint32_t>(m.size());
    const std::string name = "OEM0.BIN";
    uint32_t overhead = static_cast<uint32_t>(name.size()) + 28;
    uint32_t data = HALF + CROSSING_OVERHANG - end_of_first - overhead;
    l.chain.push_back(stored_member(name, random_bytes(data, 3), 0x4012));
    l.chain.push_back(packed_member("ACPI.BIN", text_bytes(0x3000), 0x4003));
    l.boot_microcode = {compressible_microcode_update(0x55, 0x06A0, 0x08), compressible_microcode_update(0x66, 0x06B1, 0x01)};
    return l;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr char USAGE[] = "usage: mkimage IMAGE\nwrites a 256 KB demo BIOS image to IMAGE, a new file\n";
    const std::string name = argc == 2 ? argv[1] : "";
    if (name == "--help" || name == "-h") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    // A word like an option is never taken as the image's name: `mkimage
    // --help` once left a demo image named so in the source tree.
    if (argc != 2 || name.empty() || name[0] == '-') {
        std::fputs(USAGE, stderr);
        return 2;
    }
    // Only a new file: the demo never replaces what stands at the name.
    if (std::FILE* existing = std::fopen(name.c_str(), "rb")) {
        std::fclose(existing);
        std::fprintf(stderr, "mkimage: %s exists; nothing written\n", name.c_str());
        return 1;
    }
    try {
        write_file_bytes(name, build_image(demo_layout()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkimage: %s\n", e.what());
        return 1;
    }
    return 0;
}
