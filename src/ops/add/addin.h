// Preparing the file an add option puts into the image: choosing it (operand
// or default), converting, cutting and packing it, checking option ROMs, and
// loading the resulting component for the combine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/operation.h"
#include "ops/work_files.h"

constexpr size_t ROM_BUFFER_SIZE = 32768;  // leading bytes of a plain option ROM kept for the duplicate test
constexpr size_t DEFAULT_ROM_BYTES = 80;   // what the SCSI default files give of their unpacked ROM
constexpr size_t COPY_PIECE = 32768;       // executables are cut in pieces of this size

// Vendor and device ids: bytes 4 to 7 of a ROM's PCI data structure.
using PciIds = std::array<uint8_t, 4>;

// What the preparation hands to the combine.
struct AddIn {
    std::string name;  // the add-in file as typed, or the default file's name: named in messages
    // The component's stored bytes (header, packed data, trailing byte), or for
    // "/KBC" the keyboard-controller block. Loaded only when stored_size could
    // fit a compressed area; a larger component is refused for lack of room.
    std::vector<uint8_t> component;
    uint32_t stored_size = 0;  // header_size + packed_size + 3, or the block length
    // The plain option ROM as the duplicate test sees it (option ROMs on a
    // new-format image): "/isa" compares the leading bytes, the others the PCI ids.
    bool has_rom = false;
    std::vector<uint8_t> rom;         // leading bytes, at most ROM_BUFFER_SIZE
    std::optional<PciIds> pci_ids;    // vendor and device of its PCI data structure
    // While it is prepared: a file of the add failed to read, and its message
    // named it, so the option fails without another.
    bool read_failed = false;
};

// Picks, converts, packs and checks the option's file and loads the component
// into `addin`. done: `addin` is ready; otherwise the message has been printed.
// For "/isa" it reads the address argument and sets opt.isa_address and the target.
OpResult addin_prepare(RunContext& run, OptionContext& opt, AddIn& addin);
