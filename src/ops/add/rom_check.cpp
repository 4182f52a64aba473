// The option-ROM check: signature, the "/isa" byte sum over the declared
// length, and the leading bytes kept for the duplicate test.
#include "ops/add/rom_check.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "lzh/member.h"

namespace {

constexpr size_t ROM_SIZE_BYTE = 2;       // ROM length in 512-byte units
constexpr size_t ROM_PCI_POINTER = 0x18;  // offset of the PCI data structure
constexpr size_t ROM_UNIT = 512;

}  // namespace

std::optional<PciIds> pci_ids_of(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < ROM_PCI_POINTER + 2) return std::nullopt;
    size_t at = size_t{le16(bytes.data() + ROM_PCI_POINTER)} + 4;
    PciIds ids{};
    if (bytes.size() < at + ids.size()) return std::nullopt;
    std::copy(bytes.begin() + at, bytes.begin() + at + ids.size(), ids.begin());
    return ids;
}

bool rom_check(Console& con, const std::vector<uint8_t>& bytes, const std::string& shown_name, bool isa,
               AddIn& addin) {
    addin.pci_ids.reset();
    addin.has_rom = false;
    addin.rom.assign(bytes.begin(), bytes.begin() + std::min(bytes.size(), ROM_BUFFER_SIZE));
    size_t got = addin.rom.size();

    bool pass = got >= 2 && addin.rom[0] == 0x55 && addin.rom[1] == 0xAA;
    if (pass && isa) {
        // The sum covers the whole declared length, also past the bytes kept;
        // a ROM without its length byte declares nothing it could be checked by.
        size_t length = got > ROM_SIZE_BYTE ? size_t{addin.rom[ROM_SIZE_BYTE]} * ROM_UNIT : 0;
        pass = got > ROM_SIZE_BYTE && bytes.size() >= length &&
               static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.begin() + length, 0u)) == 0;
    }
    if (!pass) {
        console_highlight_printf(con, "CAUTION: %s file is not BIOS ROM", shown_name.c_str());
        return false;
    }
    if (!isa) addin.pci_ids = pci_ids_of(bytes);
    addin.has_rom = true;
    return true;
}
