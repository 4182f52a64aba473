// Identifier derivation per option, address readers and item names.
#include "image/identifiers.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "image/option_table.h"

namespace {

// A row with a null name is skipped by item_name, so id 0xFFFF in the last row matches nothing and
// falls through to the computed names.
struct ListingName {
    uint16_t id;
    const char* name;
};

// ListingNames: fixed item names, 16 characters each.
constexpr std::array<ListingName, 44> LISTING_NAMES = {{
    {0x7000, "VGA ROM         "}, {0x0800, "NCR ROM         "}, {0x1000, "AHA/BusLogic ROM"},
    {0x4000, "LOGO BitMap     "}, {0x4001, "CPU micro code  "}, {0x4002, "EPA pattern     "},
    {0x4003, "ACPI table      "}, {0x4004, "VSA ROM         "}, {0x4005, "HPM ROM         "},
    {0x4006, "HPC ROM         "}, {0x4007, "VRS ROM         "}, {0x4008, "FNT0 ROM        "},
    {0x4009, "FNT1 ROM        "}, {0x400A, "FNT2 ROM        "}, {0x400B, "FNT3 ROM        "},
    {0x400C, "FNT4 ROM        "}, {0x400D, "FNT5 ROM        "}, {0x400E, "YGROUP ROM      "},
    {0x400F, "MIB ROM         "}, {0x4010, "EPA1 ROM        "}, {0x4011, "LOGO1 ROM       "},
    {0x4012, "OEM0 ROM        "}, {0x4013, "OEM1 ROM        "}, {0x4014, "OEM2 ROM        "},
    {0x4015, "OEM3 ROM        "}, {0x4016, "OEM4 ROM        "}, {0x4017, "OEM5 ROM        "},
    {0x4018, "OEM6 ROM        "}, {0x4019, "OEM7 ROM        "}, {0x401A, "EPA2 ROM        "},
    {0x401B, "EPA3 ROM        "}, {0x401C, "EPA4 ROM        "}, {0x401D, "EPA5 ROM        "},
    {0x401E, "EPA6 ROM        "}, {0x401F, "EPA7 ROM        "}, {0x4020, "LOGO2 ROM       "},
    {0x4021, "LOGO3 ROM       "}, {0x4022, "LOGO4 ROM       "}, {0x4023, "LOGO5 ROM       "},
    {0x4024, "LOGO6 ROM       "}, {0x4025, "LOGO7 ROM       "}, {0x4026, "Flash ROM       "},
    {0x4100, "XGROUP CODE     "}, {0xFFFF, nullptr},
}};

// Gives 0 to 15 for either letter case; -1 makes read_segment refuse the text.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Empty text, or text that begins with a stop character, is accepted as 0. Nothing behind the stop
// character is looked at, and on false `value` keeps the digits read so far.
bool read_segment(std::string_view text, bool stop_at_slash, uint16_t& value) {
    value = 0;
    for (char c : text) {
        if (c == ':' || (stop_at_slash && c == '/')) break;
        int d = hex_value(c);
        if (d < 0) return false;
        // The cast drops the high digits, so only the last four count: "12345" gives 0x2345.
        value = static_cast<uint16_t>(value * 16 + d);
    }
    return true;
}

// The reader's result is ignored, so a bad digit would leave the digits before it as the segment.
// `address` must not be null, since it becomes a string_view.
uint16_t address_segment(const char* address) {
    uint16_t value = 0;
    read_segment(address, false, value);
    return value;
}

}  // namespace

bool read_other_address(std::string_view text, uint16_t& value) { return read_segment(text, false, value); }

bool read_isa_address(std::string_view text, uint16_t& value) { return read_segment(text, true, value); }

LoadAddress parse_load_address(std::string_view text) {
    uint16_t value = 0, segment = 0;
    for (char c : text.substr(0, MAX_ADDRESS_TEXT)) {
        if (c == ':') {
            segment = value;
            value = 0;
        } else {
            value = static_cast<uint16_t>(value * 16 + std::max(hex_value(c), 0));
        }
    }
    return {segment, value};
}

bool derive_identifier(Console& con, int option_code, const std::string* next, const ImageGeometry& geometry,
                       OptionTarget& target) {
    // Reset first, so that a refusal, OPT_D and OPT_KBC all leave NO_COMPONENT and an empty
    // address.
    target = OptionTarget{};
    // This range check must come before option_entry is asked for the code's entry.
    if (option_code < 1 || option_code > OPTION_COUNT) return false;
    if (option_code == OPT_D) return true;
    if (option_code == OPT_KBC) {
        if (geometry.boot_base == 0x20000) return true;
        console_message(con, "The BIN file is 1Mb ROM, not add KBC ROM\n");
        return false;
    }
    if (option_code == OPT_OTHER) {
        // A missing address is refused like a malformed one.
        std::string address = next ? *next : std::string();
        uint16_t segment = 0;
        // The length limit covers the whole text, colon and offset included: "C000:0000" has
        // exactly the 9 characters allowed.
        if (!next || !read_other_address(address, segment) || address.size() > MAX_ADDRESS_TEXT) {
            console_message(con, "Input parameter %s error.", address.c_str());
            return false;
        }
        // The full text is kept, but the id is the segment alone: "C000:1234" gives component_id
        // 0xC000.
        target.load_address = address;
        target.component_id = segment;
        return true;
    }
    const OptionEntry& entry = option_entry(option_code);
    // An old-format image uses the old address only where the entry has one; otherwise the new one
    // serves.
    const char* address = geometry.old_format && entry.old_address ? entry.old_address : entry.new_address;
    target.load_address = address;
    target.component_id = address_segment(address);
    return true;
}

// PCI and ISA slots share characters: 0x4086 (n = 6) and 0x40A0 (n = 32) both give 'A', so
// item_name puts the family in front.
char slot_character(uint16_t id) {
    int n = id - SLOT_BASE;
    if (n >= 0 && n <= 5) return static_cast<char>('1' + n);
    if (n >= 6 && n <= 31) return static_cast<char>('A' + (n - 6));
    if (n >= 32 && n <= 35) return static_cast<char>('A' + (n - 32));
    if (n >= 36 && n <= 39) return static_cast<char>('1' + (n - 36));
    return '?';
}

std::string item_name(uint16_t component_id, uint16_t load_offset, LayoutKind layout) {
    if (layout == LayoutKind::later && component_id == LATER_XGROUP_ID) return item_name(0x4100, 0);
    for (const ListingName& entry : LISTING_NAMES)
        if (entry.name && entry.id == component_id) return entry.name;
    int n = static_cast<int16_t>(static_cast<uint16_t>(component_id - SLOT_BASE));
    char text[32];
    if (n >= 0 && n <= 39) {
        const char* family = n <= 5 ? "VGA" : n <= 31 ? "PCI" : "ISA";
        std::snprintf(text, sizeof text, "%s ROM[%c]      ", family, slot_character(component_id));
    } else {
        std::snprintf(text, sizeof text, "Other(%04X:%04X)", component_id, load_offset);
    }
    return text;
}
