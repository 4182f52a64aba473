// The option table; the order fixes every OptionCode.
#include "image/option_table.h"

// A row's position is its code, so a row put in or taken out in the middle shifts every later one
// away from the OptionCode values, including runs reached by adding to a base: OPT_FNT0 + 5 is row
// 23, "/fnt5". With fewer rows than the declared size the array still compiles, but the last
// entries hold null texts, which lookup_option would turn into strings. Addresses do not identify
// an option: "/ncr", "/aha", "/blg" and "/pci" share "4086:0".
const std::array<OptionEntry, OPTION_COUNT + 1> OPTION_TABLE = {{
    {"", false, "", nullptr, nullptr},
    {"/vga", false, "VGA", "4080:0", "7000:0"},
    {"/ncr", true, "NCR", "4086:0", "0800:0"},
    {"/aha", true, "AHA", "4086:0", "1000:0"},
    {"/other", false, "Other", nullptr, nullptr},
    {"/logo", true, "Logo", "4000:0", nullptr},
    {"/blg", true, "BLG", "4086:0", "1000:0"},
    {"/d", true, "D", nullptr, nullptr},
    {"/cpucode", true, "CPUCODE", "4001:0", nullptr},
    {"/epa", true, "EPA", "4002:0", nullptr},
    {"/acpi", true, "ACPI", "4003:0", nullptr},
    {"/acpitbl", true, "ACPI", "4003:0", nullptr},
    {"/vsa", false, "VSA", "4004:0", nullptr},
    {"/pci", false, "PCI", "4086:0", nullptr},
    {"/hpm", true, "HPM", "4005:0", nullptr},
    {"/hpc", true, "HPC", "4006:0", nullptr},
    {"/vrs", false, "VRS", "4007:0", nullptr},
    {"/isa", false, "ISA", "40A0:0", nullptr},  // the add path moves it on to "40A4:0" without an address
    {"/fnt0", false, "FNT0", "4008:0", nullptr},
    {"/fnt1", false, "FNT1", "4009:0", nullptr},
    {"/fnt2", false, "FNT2", "400a:0", nullptr},
    {"/fnt3", false, "FNT3", "400b:0", nullptr},
    {"/fnt4", false, "FNT4", "400c:0", nullptr},
    {"/fnt5", false, "FNT5", "400d:0", nullptr},
    {"/ygroup", false, "YGROUP", "400e:0", nullptr},
    {"/mib", false, "MIB", "400f:0", nullptr},
    {"/epa1", false, "EPA1", "4010:0", nullptr},
    {"/logo1", false, "LOGO1", "4011:0", nullptr},
    {"/KBC", true, "KBC", nullptr, nullptr},
    {"/oem0", false, "OEM0", "4012:0", nullptr},
    {"/oem1", false, "OEM1", "4013:0", nullptr},
    {"/oem2", false, "OEM2", "4014:0", nullptr},
    {"/oem3", false, "OEM3", "4015:0", nullptr},
    {"/oem4", false, "OEM4", "4016:0", nullptr},
    {"/oem5", false, "OEM5", "4017:0", nullptr},
    {"/oem6", false, "OEM6", "4018:0", nullptr},
    {"/oem7", false, "OEM7", "4019:0", nullptr},
    {"/epa2", false, "EPA2", "401a:0", nullptr},
    {"/epa3", false, "EPA3", "401b:0", nullptr},
    {"/epa4", false, "EPA4", "401c:0", nullptr},
    {"/epa5", false, "EPA5", "401d:0", nullptr},
    {"/epa6", false, "EPA6", "401e:0", nullptr},
    {"/epa7", false, "EPA7", "401f:0", nullptr},
    {"/logo2", false, "Logo2", "4020:0", nullptr},
    {"/logo3", false, "Logo3", "4021:0", nullptr},
    {"/logo4", false, "Logo4", "4022:0", nullptr},
    {"/logo5", false, "Logo5", "4023:0", nullptr},
    {"/logo6", false, "Logo6", "4024:0", nullptr},
    {"/logo7", false, "Logo7", "4025:0", nullptr},
    {"/qrnflash", false, "Flash ROM", "4026:0", nullptr},
}};

namespace {

// Works on plain char values without the locale, so bytes above 0x7F compare as they are, even
// where char is signed.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equals_ignoring_case(const std::string& a, const std::string& b) {
    // Equal lengths keep b[i] in range below and make a prefix no match: "/epa" is not "/epa1".
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Both sides are folded, so "/kbc" finds "/KBC" at 28. No two rows have the same text, so the
// first match is the only one.
int lookup_option(const std::string& text) {
    for (int code = 1; code <= OPTION_COUNT; ++code)
        if (equals_ignoring_case(text, OPTION_TABLE[code].text)) return code;
    // 0 is also a valid index, so the result can go straight to option_entry, which gives the "no
    // option" row.
    return 0;
}
