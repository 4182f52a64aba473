// The default files of the add options that stand alone: the file each
// looks for, the name it is combined under, whether a missing one is named,
// and how it becomes the component.
#pragma once

#include <array>
#include <cstdint>

#include "image/option_table.h"
#include "ops/work_files.h"

// How a default file becomes the component.
enum class DefaultRule : uint8_t {
    member,         // already a component: used unchanged
    member_rom,     // the same, and its unpacked ROM is kept for the duplicate test
    pack,           // packed as it is
    pack_if_there,  // packed when it can be opened
    cut_and_pack,   // an executable, cut to its load image, then packed
    epa_cut,        // the same, converted first when the load image is a bitmap
    acpi,           // the ACPI executable cut, merged with the DSDT, packed
    kbc_block,      // a keyboard-controller ROM, checked and used unchanged
};

struct DefaultSource {
    int option;
    const char* source;     // the file looked for in the current directory
    const char* shown;      // named in "Combine %s file to %s...\n": the file that is combined
    bool named_when_missing;  // "Not found %s file !!!" names `source`; otherwise a bare line break
    DefaultRule rule;
};

constexpr std::array<DefaultSource, 12> DEFAULT_SOURCES = {{
    {OPT_NCR, "i:\\eprom\\ncr307.rom", "i:\\eprom\\ncr307.rom", true, DefaultRule::member_rom},
    {OPT_AHA, "i:\\eprom\\aha7850.rom", "i:\\eprom\\aha7850.rom", true, DefaultRule::member_rom},
    {OPT_LOGO, "i:\\eprom\\D4LOGO.BMP", "i:\\eprom\\D4LOGO.BMP", true, DefaultRule::member},
    {OPT_BLG, "i:\\eprom\\ba81c15.rom", "i:\\eprom\\ba81c15.rom", true, DefaultRule::member},
    {OPT_CPUCODE, "CPUCODE.EXE", "CPUCODE.BIN", false, DefaultRule::cut_and_pack},
    {OPT_EPA, "QUARNEPA.EXE", "QUARNEPA.BIN", false, DefaultRule::epa_cut},
    {OPT_ACPI, ACPI_TABLE_FILE, ACPI_TABLE_FILE, true, DefaultRule::pack},
    {OPT_ACPITBL, "ACPITBL.EXE", ACPI_TABLE_FILE, false, DefaultRule::acpi},
    {OPT_VSA, "i:\\eprom\\vsa66.bin", "i:\\eprom\\vsa66.bin", true, DefaultRule::member},
    {OPT_HPM, "SMI.BIN", "SMI.BIN", true, DefaultRule::pack_if_there},
    {OPT_HPC, "HPM.EXE", "HPM.BIN", false, DefaultRule::cut_and_pack},
    {OPT_KBC, "KBC.ROM", "KBC.ROM", false, DefaultRule::kbc_block},
}};

inline const DefaultSource* default_source(int option) {
    for (const DefaultSource& d : DEFAULT_SOURCES)
        if (d.option == option) return &d;
    return nullptr;
}

// The options whose missing file is named in "Not found %s file !!!".
inline bool names_missing_file(int option) {
    const DefaultSource* d = default_source(option);
    return d && d->named_when_missing;
}
