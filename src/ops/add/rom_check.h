// The option-ROM check of a plain ROM, and its PCI ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/add/addin.h"
#include "platform/console.h"

// The option-ROM check of the plain ROM's bytes: the 0x55 0xAA signature
// and, for "/isa", a zero byte sum over the ROM's declared length (a ROM
// shorter than that fails). Fills addin.rom and pci_ids; false after
// "CAUTION: %s file is not BIOS ROM" with `shown_name`.
bool rom_check(Console& con, const std::vector<uint8_t>& plain, const std::string& shown_name, bool isa,
               AddIn& addin);

// The PCI ids of a plain ROM, found through the pointer at offset 0x18
// wherever in the ROM the structure lies (ROMs keep it past 32 KB too); none
// when it holds no such structure.
std::optional<PciIds> pci_ids_of(const std::vector<uint8_t>& plain);
