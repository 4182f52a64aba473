// The 49 command-line options: text, stand-alone flag, short name and the
// address texts of the component each one stands for.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// OptionCode: position in the table, 1 to 49; 0 for a text that is no option.
enum OptionCode : uint8_t {
    OPT_NONE = 0,
    OPT_VGA = 1,
    OPT_NCR = 2,
    OPT_AHA = 3,
    OPT_OTHER = 4,
    OPT_LOGO = 5,
    OPT_BLG = 6,
    OPT_D = 7,
    OPT_CPUCODE = 8,
    OPT_EPA = 9,
    OPT_ACPI = 10,
    OPT_ACPITBL = 11,
    OPT_VSA = 12,
    OPT_PCI = 13,
    OPT_HPM = 14,
    OPT_HPC = 15,
    OPT_VRS = 16,
    OPT_ISA = 17,
    OPT_FNT0 = 18,  // to OPT_FNT0 + 5
    OPT_YGROUP = 24,
    OPT_MIB = 25,
    OPT_EPA1 = 26,
    OPT_LOGO1 = 27,
    OPT_KBC = 28,
    OPT_OEM0 = 29,   // to OPT_OEM0 + 7
    OPT_EPA2 = 37,   // to OPT_EPA2 + 5
    OPT_LOGO2 = 43,  // to OPT_LOGO2 + 5
    OPT_QRNFLASH = 49,
};
constexpr int OPTION_COUNT = 49;

struct OptionEntry {
    const char* text;         // as typed, matched without regard to case
    bool alone;               // may be the only option without an operand
    const char* short_name;   // ShortNames: the kind in messages
    const char* new_address;  // load_address; nullptr for "/d", "/other", "/KBC"
    const char* old_address;  // load_address on an old-format image; nullptr when the same
};

// Indexed by OptionCode; entry 0 is the empty "no option" entry.
extern const std::array<OptionEntry, OPTION_COUNT + 1> OPTION_TABLE;

inline const OptionEntry& option_entry(int code) {
    return OPTION_TABLE[(code >= 1 && code <= OPTION_COUNT) ? code : 0];
}
// ShortNames
inline const char* short_name(int code) { return option_entry(code).short_name; }

// Compares ignoring the case of the 26 ASCII letters only.
bool equals_ignoring_case(const std::string& a, const std::string& b);
// OptionCode of an argument text: a whole-text match, letters folded; 0 for no option.
int lookup_option(const std::string& text);
