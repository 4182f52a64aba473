// The option-ROM check: signature, the "/isa" byte sum over the declared
// length, and the leading bytes kept for the duplicate test.
#include "ops/add/rom_check.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "lzh/member.h"

namespace {

constexpr size_t ROM_SIZE_BYTE = 2;       // ROM length in 512-byte units
constexpr size_t ROM_PCI_POINTER = 0x18;  // offset of the PCI data structure
constexpr size_t ROM_UNIT = 512;

// Low byte of the sum of the first `length` bytes of the file; false when
// the file holds fewer.
bool declared_sum(std::FILE* f, size_t length, uint8_t& sum) {
    if (std::fseek(f, 0, SEEK_SET) != 0) return false;
    std::vector<uint8_t> piece(COPY_PIECE);
    unsigned total = 0;
    size_t left = length;
    while (left > 0) {
        size_t n = std::fread(piece.data(), 1, std::min(left, piece.size()), f);
        if (n == 0) return false;
        for (size_t i = 0; i < n; ++i) total += piece[i];
        left -= n;
    }
    sum = static_cast<uint8_t>(total);
    return true;
}

}  // namespace

std::optional<PciIds> pci_ids_of(const std::string& plain_file) {
    std::FILE* f = std::fopen(plain_file.c_str(), "rb");
    if (!f) return std::nullopt;
    uint8_t pointer[2];
    PciIds ids{};
    bool ok = std::fseek(f, ROM_PCI_POINTER, SEEK_SET) == 0 && std::fread(pointer, 1, 2, f) == 2 &&
              std::fseek(f, long{le16(pointer)} + 4, SEEK_SET) == 0 && std::fread(ids.data(), 1, ids.size(), f) == ids.size();
    std::fclose(f);
    if (!ok) return std::nullopt;
    return ids;
}

bool rom_check(Console& con, const std::string& plain_file, const std::string& shown_name, bool isa, AddIn& addin) {
    addin.rom.assign(ROM_BUFFER_SIZE, 0);
    addin.pci_ids.reset();
    addin.has_rom = false;
    std::FILE* f = std::fopen(plain_file.c_str(), "rb");
    size_t got = f ? std::fread(addin.rom.data(), 1, addin.rom.size(), f) : 0;
    addin.rom.resize(got);

    bool pass = got >= 2 && addin.rom[0] == 0x55 && addin.rom[1] == 0xAA;
    if (pass && isa) {
        // The sum covers the whole declared length, also past the bytes kept;
        // a ROM without its length byte declares nothing it could be checked by.
        uint8_t sum = 1;
        pass = got > ROM_SIZE_BYTE && declared_sum(f, addin.rom[ROM_SIZE_BYTE] * ROM_UNIT, sum) && sum == 0;
    }
    if (f) std::fclose(f);
    if (!pass) {
        console_highlight_printf(con, "CAUTION: %s file is not BIOS ROM", shown_name.c_str());
        return false;
    }
    if (!isa) addin.pci_ids = pci_ids_of(plain_file);
    addin.has_rom = true;
    return true;
}
