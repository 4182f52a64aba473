// The table of component kinds, the slot families and the folder forms.
#include "ops/convert/component_kinds.h"

#include "image/identifiers.h"
#include "image/option_table.h"
#include "ops/convert/epa_element.h"
#include "ops/convert/logo_bitmap.h"
#include "ops/convert/microcode_folder.h"
#include "ops/work_files.h"

namespace {

// Holds three constant tables (component kinds, folder forms and slot families) and answers
// questions about them by scanning from the first row. An option number or a component id is first
// turned into its kind's row, and the yes/no questions then read one field of that row, with no
// row meaning no. Rows point at one another's tables and nothing here changes them, so a returned
// pointer stays good for the whole run. Where two rows could answer, the earlier one does, so row
// order is part of the behaviour.
std::optional<std::vector<uint8_t>> as_is(const std::vector<uint8_t>& data) { return data; }

// Named objects rather than values in the rows, because a row keeps only a pointer and several
// kinds share one.
constexpr FolderWay LOGO_FOLDER{logo_folder_write};
constexpr FolderWay EPA_FOLDER{epa_folder_write};
constexpr FolderWay MICROCODE_FOLDER{microcode_folder_write};

// ---- the kinds -----------------------------------------------------------

constexpr DefaultSource NO_DEFAULT{nullptr, nullptr, false, DefaultRule::none};
// These go by position, so the order of SLOT_FAMILIES must stay VGA, PCI, ISA; a family put in
// between would silently move kinds to the wrong ids.
constexpr const SlotFamily* VGA_SLOTS = &SLOT_FAMILIES[0];
constexpr const SlotFamily* PCI_SLOTS = &SLOT_FAMILIES[1];
constexpr const SlotFamily* ISA_SLOTS = &SLOT_FAMILIES[2];
constexpr uint16_t NONE = NO_COMPONENT;
constexpr AddInWay SNIFFED = AddInWay::sniffed;

// In the option table's order; "/d" lists and puts nothing in, so it has no
// row. The ids of a row of several options run on by one an option, as the
// option table's addresses do.
constexpr std::array<ComponentKind, 26> KINDS = {{
    {OPT_VGA, 1, NONE, VGA_SLOTS, 0x7000, NO_DEFAULT, SNIFFED, BitmapInto::none, nullptr, true},
    {OPT_NCR, 1, NONE, PCI_SLOTS, 0x0800,
     {"i:\\eprom\\ncr307.rom", "i:\\eprom\\ncr307.rom", true, DefaultRule::member_rom}, SNIFFED, BitmapInto::none, nullptr, true},
    {OPT_AHA, 1, NONE, PCI_SLOTS, 0x1000,
     {"i:\\eprom\\aha7850.rom", "i:\\eprom\\aha7850.rom", true, DefaultRule::member_rom}, SNIFFED, BitmapInto::none, nullptr, true},
    {OPT_OTHER, 1, NONE, nullptr, NONE, NO_DEFAULT, SNIFFED, BitmapInto::none, nullptr, false},
    {OPT_LOGO, 1, 0x4000, nullptr, NONE,
     {"i:\\eprom\\D4LOGO.BMP", "i:\\eprom\\D4LOGO.BMP", true, DefaultRule::member}, SNIFFED, BitmapInto::logo, &LOGO_FOLDER, false},
    {OPT_BLG, 1, NONE, PCI_SLOTS, 0x1000,
     {"i:\\eprom\\ba81c15.rom", "i:\\eprom\\ba81c15.rom", true, DefaultRule::member}, SNIFFED, BitmapInto::none, nullptr, false},
    {OPT_CPUCODE, 1, 0x4001, nullptr, NONE,
     {"CPUCODE.EXE", "CPUCODE.BIN", false, DefaultRule::cut_and_pack}, SNIFFED, BitmapInto::none, &MICROCODE_FOLDER, false},
    {OPT_EPA, 1, 0x4002, nullptr, NONE,
     {"QUARNEPA.EXE", "QUARNEPA.BIN", false, DefaultRule::epa_cut}, SNIFFED, BitmapInto::epa, &EPA_FOLDER, false},
    {OPT_ACPI, 1, 0x4003, nullptr, NONE,
     {ACPI_TABLE_FILE, ACPI_TABLE_FILE, true, DefaultRule::pack}, SNIFFED, BitmapInto::none, nullptr, false},
    {OPT_ACPITBL, 1, 0x4003, nullptr, NONE,
     {"ACPITBL.EXE", ACPI_TABLE_FILE, false, DefaultRule::acpi}, SNIFFED, BitmapInto::none, nullptr, false},
    {OPT_VSA, 1, 0x4004, nullptr, NONE,
     {"i:\\eprom\\vsa66.bin", "i:\\eprom\\vsa66.bin", true, DefaultRule::member}, SNIFFED, BitmapInto::none, nullptr, false},
    {OPT_PCI, 1, NONE, PCI_SLOTS, NONE, NO_DEFAULT, SNIFFED, BitmapInto::none, nullptr, true},
    {OPT_HPM, 1, 0x4005, nullptr, NONE,
     {"SMI.BIN", "SMI.BIN", true, DefaultRule::pack_if_there}, SNIFFED, BitmapInto::none, nullptr, false},
    {OPT_HPC, 1, 0x4006, nullptr, NONE,
     {"HPM.EXE", "HPM.BIN", false, DefaultRule::cut_and_pack}, SNIFFED, BitmapInto::none, nullptr, false},
    {OPT_VRS, 1, 0x4007, nullptr, NONE, NO_DEFAULT, SNIFFED, BitmapInto::none, nullptr, false},
    {OPT_ISA, 1, NONE, ISA_SLOTS, NONE, NO_DEFAULT, SNIFFED, BitmapInto::none, nullptr, true},
    {OPT_FNT0, 6, 0x4008, nullptr, NONE, NO_DEFAULT, SNIFFED, BitmapInto::none, nullptr, false},
    {OPT_YGROUP, 1, 0x400E, nullptr, NONE, NO_DEFAULT, SNIFFED, BitmapInto::none, nullptr, false},
    {OPT_MIB, 1, 0x400F, nullptr, NONE, NO_DEFAULT, AddInWay::mib, BitmapInto::none, nullptr, false},
    {OPT_EPA1, 1, 0x4010, nullptr, NONE, NO_DEFAULT, SNIFFED, BitmapInto::epa, &EPA_FOLDER, false},
    {OPT_LOGO1, 1, 0x4011, nullptr, NONE, NO_DEFAULT, SNIFFED, BitmapInto::logo, &LOGO_FOLDER, false},
    {OPT_KBC, 1, NONE, nullptr, NONE,
     {"KBC.ROM", "KBC.ROM", false, DefaultRule::kbc_block}, AddInWay::kbc_block, BitmapInto::none, nullptr, false},
    {OPT_OEM0, 8, 0x4012, nullptr, NONE, NO_DEFAULT, SNIFFED, BitmapInto::none, nullptr, false},
    {OPT_EPA2, 6, 0x401A, nullptr, NONE, NO_DEFAULT, SNIFFED, BitmapInto::epa, &EPA_FOLDER, false},
    {OPT_LOGO2, 6, 0x4020, nullptr, NONE, NO_DEFAULT, SNIFFED, BitmapInto::logo, &LOGO_FOLDER, false},
    {OPT_QRNFLASH, 1, 0x4026, nullptr, NONE, NO_DEFAULT, AddInWay::as_is, BitmapInto::none, nullptr, false},
}};

}  // namespace

// folder_form_row indexes this table with the enum's value, so the rows must stand in FolderForm's
// order. A new form needs its enum value, its row at the same place and a larger
// FOLDER_FORM_COUNT.
const std::array<FolderFormRow, FOLDER_FORM_COUNT> FOLDER_FORMS = {{
    {FolderForm::raw, "raw", as_is, false, nullptr, nullptr, nullptr, nullptr, nullptr},
    {FolderForm::bitmap, "bitmap", logo_folder_bytes, false, nullptr, nullptr, nullptr, nullptr, nullptr},
    {FolderForm::cells, "cells", epa_cells_folder_bytes, false, epa_cells_add_settings, nullptr, nullptr, nullptr, nullptr},
    {FolderForm::planar, "planar", epa_planar_folder_bytes, true, epa_planar_add_settings, nullptr, nullptr, nullptr, nullptr},
    // An EPA element's icon layout is written as it is.
    {FolderForm::icon, "icon", as_is, false, nullptr, nullptr, nullptr, nullptr, nullptr},
    // A plain micro code component, one file per update.
    {FolderForm::updates, "updates", microcode_folder_bytes, false, nullptr, "updates", microcode_folder_parts,
     microcode_part_fault, microcode_parts_shadowed},
}};

// The match is exact, case included: "Raw" or an empty word gives no form.
std::optional<FolderForm> folder_form_named(const std::string& word) {
    for (const FolderFormRow& row : FOLDER_FORMS)
        if (word == row.name) return row.form;
    return std::nullopt;
}

std::string folder_form_expected() {
    std::string text = "expected ";
    for (size_t k = 0; k < FOLDER_FORMS.size(); ++k) {
        // With six forms, the names at k = 1 to 4 get a comma before them and the one at k = 5
        // gets " or ", so the text follows the table when a row is added.
        if (k > 0) text += k + 1 == FOLDER_FORMS.size() ? " or " : ", ";
        text += std::string("\"") + FOLDER_FORMS[k].name + "\"";
    }
    return text;
}

// The kinds' rows point into this array by index, so a new family belongs at the end.
const std::array<SlotFamily, 3> SLOT_FAMILIES = {{
    {VGA_FIRST, VGA_LAST, "WARNING : VGA ROM Max 6 slots.", "VGA ROM - - - [%c] : %s\n", SlotLetters::digits, OPT_VGA, false},
    {PCI_FIRST, PCI_LAST, "WARNING : PCI ROM Max 26 slots.", "PCI ROM - - - [%c] : %s\n", SlotLetters::letters, OPT_PCI, false},
    {ISA_FIRST, ISA_LAST, "WARNING : ISA ROM Max 8 slots.", "ISA ROM - - - [%c] : %s\n", SlotLetters::letters_then_digits,
     OPT_ISA, true},
}};

// Both ends count as inside, unlike the kinds' ranges, which stop before first + options.
const SlotFamily* slot_family_of(uint16_t id) {
    for (const SlotFamily& f : SLOT_FAMILIES)
        if (id >= f.first && id <= f.last) return &f;
    return nullptr;
}

// For the row of OPT_FNT0 with 6 options, OPT_FNT0 + 5 still matches and OPT_FNT0 + 6 doesn't.
const ComponentKind* kind_of_option(int option) {
    for (const ComponentKind& k : KINDS)
        if (k.options > 0 && option >= k.first_option && option < k.first_option + k.options) return &k;
    return nullptr;
}

namespace {

// The kind's fixed ids, one an option from its first, hold `id`.
bool holds_id(const ComponentKind& k, uint16_t id) {
    // The NO_COMPONENT test keeps slot kinds from matching by that marker value. With first id
    // 0x4008 and 6 options, 0x4008 to 0x400D match, and 0x400E falls to the next row. The sum is
    // made in int, so it can't wrap at 16 bits.
    return k.first_id != NO_COMPONENT && id >= k.first_id && id < k.first_id + k.options;
}

}  // namespace

// Two rows hold 0x4003; the scan meets OPT_ACPI's first, so OPT_ACPITBL's is never returned here.
const ComponentKind* kind_of_id(uint16_t id) {
    for (const ComponentKind& k : KINDS)
        if (holds_id(k, id)) return &k;
    return nullptr;
}

int option_of_fixed_id(uint16_t id, bool old_format) {
    for (const ComponentKind& k : KINDS) {
        // The distance from the first id is the distance from the first option: 0x400A gives
        // OPT_FNT0 + 2.
        if (holds_id(k, id)) return k.first_option + (id - k.first_id);
        // Two rows have the older id 0x1000, and OPT_AHA is returned because it stands before
        // OPT_BLG. Without `old_format` such an id falls through to OPT_NONE.
        if (old_format && k.older_id != NO_COMPONENT && id == k.older_id) return k.first_option;
    }
    return OPT_NONE;
}

// The element's kind is tested first, so an id is looked up only for a component.
const ComponentKind* kind_of_element(const ModelElement& e) {
    return e.kind == ModelKind::component ? kind_of_id(e.component_id) : nullptr;
}

bool takes_logo(int option) {
    const ComponentKind* k = kind_of_option(option);
    // Anything but none counts, so the EPA options pass here as well as in takes_epa_form.
    return k && k->picture != BitmapInto::none;
}

bool takes_epa_form(int option) {
    const ComponentKind* k = kind_of_option(option);
    return k && k->picture == BitmapInto::epa;
}

// A slot family alone doesn't make an option ROM: OPT_BLG goes into the PCI slots, yet its row
// says false.
bool is_option_rom(int option) {
    const ComponentKind* k = kind_of_option(option);
    return k && k->option_rom;
}

// Kinds placed by slot family have no fixed id, so their ids find no row and give false.
bool is_logo_family(uint16_t id) {
    const ComponentKind* k = kind_of_id(id);
    return k && k->picture != BitmapInto::none;
}

// By the table these are 0x4002, 0x4010 and 0x401A to 0x401F.
bool is_epa_component(uint16_t id) {
    const ComponentKind* k = kind_of_id(id);
    return k && k->picture == BitmapInto::epa;
}
