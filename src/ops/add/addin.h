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
};

// Picks, converts, packs and checks the option's file and loads the component
// into `addin`. done: `addin` is ready; otherwise the message has been printed.
// For "/isa" it reads the address argument and sets opt.isa_address and the target.
OpResult addin_prepare(RunContext& run, OptionContext& opt, AddIn& addin);

// Cuts the load image of a default executable (everything from 16 times the
// header-size word at offset 8) into bin_file. False when there is nothing to
// pack: the executable can't be opened ("%s file open error !!!\n") or is
// empty. A file that is no executable gives an empty bin_file when
// `empty_when_plain`, else leaves an existing bin_file as it is.
bool payload_cut(Console& con, const std::string& exe_file, const std::string& bin_file, bool empty_when_plain);
// Copies the load image of an executable add-in file into `target`; the
// add-in file itself is not touched. False when either file can't be used.
bool executable_cut(const std::string& exe_file, const std::string& target);
// Appends the whole of "DSDT.AML" to a non-empty table file (normally
// "ACPITBL.BIN"); without either nothing changes.
void acpi_merge(const std::string& table = ACPI_TABLE_FILE);

// The option-ROM check of the plain ROM file: the 0x55 0xAA signature and, for
// "/isa", a zero byte sum over the ROM's declared length (a file shorter than
// that fails). Fills addin.rom and pci_ids; false after "CAUTION: %s file is
// not BIOS ROM" with `shown_name`.
bool rom_check(Console& con, const std::string& plain_file, const std::string& shown_name, bool isa, AddIn& addin);

enum class LoadResult : uint8_t {
    loaded,
    missing,  // the file can't be opened or read; nothing printed
    refused,  // the chain could not hold it; the reason was printed
};
// Reads a file that holds one component (an LZH member with a level 0 or 1
// header and the -lh5- or -lh0- method, sized as the chain expects) into
// addin.component; a refusal names `shown_name`. A missing trailing byte is supplied.
LoadResult component_load(Console& con, const std::string& file, const std::string& shown_name, AddIn& addin);
// The PCI ids of a plain ROM file, found through the pointer at offset 0x18
// wherever in the file the structure lies (ROMs keep it past 32 KB too);
// none when the file holds no such structure.
std::optional<PciIds> pci_ids_of(const std::string& plain_file);
// Reads the first `length` bytes of a keyboard-controller ROM file (the block
// its signature announced); false when the file holds fewer.
bool kbc_block_load(const std::string& file, uint32_t length, AddIn& addin);
// The same test on the leading bytes of a member and its file's length: the
// reason the chain could not hold it, or "" when it can. Sets stored_size.
std::string member_fault(const uint8_t* head, size_t available, uint64_t file_length, uint32_t& stored_size);
