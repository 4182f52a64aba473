// Component identifiers: what each option adds, releases or extracts, the
// "/other" and "/isa" address readers, the slot numbering and the names of
// component kinds in the listing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "image/image_state.h"
#include "platform/console.h"

constexpr uint16_t NO_COMPONENT = 0xFFFF;
constexpr uint16_t SLOT_BASE = 0x4080;
constexpr uint16_t VGA_FIRST = 0x4080, VGA_LAST = 0x4085;
constexpr uint16_t PCI_FIRST = 0x4086, PCI_LAST = 0x409F;
constexpr uint16_t ISA_FIRST = 0x40A0, ISA_LAST = 0x40A7;
constexpr uint16_t ISA_NO_ADDRESS_FIRST = 0x40A4;
constexpr uint16_t MICROCODE_ID = 0x4001;
constexpr size_t MAX_ADDRESS_TEXT = 9;  // what the member header is given of an address text

inline bool is_slot_id(uint16_t id) { return id >= VGA_FIRST && id <= ISA_LAST; }

// The option's component and address text, set before its operation runs.
struct OptionTarget {
    uint16_t component_id = NO_COMPONENT;
    std::string load_address;
};

// Sets `target` for the option; "/other" reads its address from `next`, the
// argument after the option (nullptr when there is none), which the caller
// then steps past. False when the run ends (its message, if any, printed):
// a bad "/other" address, "/KBC" on an image that is not 256 KB, or an
// argument that is no option.
bool derive_identifier(Console& con, int option_code, const std::string* next, const ImageGeometry& geometry,
                       OptionTarget& target);

// The "/other" segment reader: hex digits up to the end or the first colon,
// kept to 16 bits. False at a character that is no hex digit.
bool read_other_address(std::string_view text, uint16_t& value);
// The "/isa" reader: the same, stopping also at a slash.
bool read_isa_address(std::string_view text, uint16_t& value);

// The component id and load offset that the member header of a packed
// component takes from an address text ("4080:0"): of its first
// MAX_ADDRESS_TEXT characters, the hexadecimal number before the last colon
// and the one after it, 16 bits each. Other characters count as 0 (no error);
// a text without a colon is all offset.
struct LoadAddress {
    uint16_t component_id = 0;
    uint16_t load_offset = 0;
};
LoadAddress parse_load_address(std::string_view text);

// Slot character of a slot id ('1'..'6' VGA, 'A'..'Z' PCI, 'A'..'D' and '1'..'4' ISA).
char slot_character(uint16_t id);
// The later layout's second element, which has the role 0x4100 has in the
// halves' layout: it is listed by the same name.
constexpr uint16_t LATER_XGROUP_ID = 0x407F;
// The 16-character item name of the component table, in the image's layout.
std::string item_name(uint16_t component_id, uint16_t load_offset, LayoutKind layout = LayoutKind::halves);
