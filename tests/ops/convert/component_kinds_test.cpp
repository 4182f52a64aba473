// The table of component kinds: what each option and id is, as the add path,
// the release and extract, the readers and the build read it.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "image/identifiers.h"
#include "image/option_table.h"
#include "ops/convert/component_kinds.h"

namespace {

// The options each question answers yes for; every other option says no.
TEST(ComponentKinds, EachOptionIsTheKindItAlwaysWas) {
    std::set<int> logo = {OPT_LOGO, OPT_LOGO1, OPT_EPA, OPT_EPA1};
    std::set<int> epa = {OPT_EPA, OPT_EPA1};
    for (int k = 0; k < 6; ++k) {
        logo.insert(OPT_EPA2 + k);
        logo.insert(OPT_LOGO2 + k);
        epa.insert(OPT_EPA2 + k);
    }
    const std::set<int> rom = {OPT_VGA, OPT_NCR, OPT_AHA, OPT_PCI, OPT_ISA};
    const std::set<int> slotted = {OPT_VGA, OPT_NCR, OPT_AHA, OPT_BLG, OPT_PCI, OPT_ISA};
    const std::set<int> defaults = {OPT_NCR, OPT_AHA, OPT_LOGO, OPT_BLG, OPT_CPUCODE, OPT_EPA,
                                    OPT_ACPI, OPT_ACPITBL, OPT_VSA, OPT_HPM, OPT_HPC, OPT_KBC};
    for (int option = 0; option <= OPTION_COUNT + 1; ++option) {
        SCOPED_TRACE(option);
        const ComponentKind* kind = kind_of_option(option);
        EXPECT_EQ(kind == nullptr, option == OPT_NONE || option == OPT_D || option > OPTION_COUNT);
        EXPECT_EQ(takes_logo(option), logo.count(option) == 1);
        EXPECT_EQ(takes_epa_form(option), epa.count(option) == 1);
        EXPECT_EQ(is_option_rom(option), rom.count(option) == 1);
        EXPECT_EQ(kind && kind->slots, slotted.count(option) == 1);
        EXPECT_EQ(kind && kind->default_file.rule != DefaultRule::none, defaults.count(option) == 1);
        // A logo kind's elements go into a folder as pictures, the micro code's
        // as its updates; no other kind has a folder way.
        EXPECT_EQ(kind && kind->folder, logo.count(option) == 1 || option == OPT_CPUCODE);
    }
    EXPECT_EQ(kind_of_option(OPT_MIB)->add_in, AddInWay::mib);
    EXPECT_EQ(kind_of_option(OPT_QRNFLASH)->add_in, AddInWay::as_is);
    EXPECT_EQ(kind_of_option(OPT_KBC)->add_in, AddInWay::kbc_block);
    EXPECT_EQ(kind_of_option(OPT_VGA)->older_id, 0x7000);
    EXPECT_EQ(kind_of_option(OPT_NCR)->older_id, 0x0800);
    EXPECT_EQ(kind_of_option(OPT_PCI)->older_id, NO_COMPONENT);
}

// A row's ids are those of its options' addresses in the option table: the
// two tables can't drift apart.
TEST(ComponentKinds, TheIdsAreThoseOfTheOptionTable) {
    for (int option = 1; option <= OPTION_COUNT; ++option) {
        SCOPED_TRACE(option);
        const ComponentKind* kind = kind_of_option(option);
        if (!kind || kind->first_id == NO_COMPONENT) continue;
        unsigned segment = 0;
        ASSERT_EQ(std::sscanf(option_entry(option).new_address, "%x", &segment), 1);
        EXPECT_EQ(kind->first_id + (option - kind->first_option), static_cast<int>(segment));
        EXPECT_EQ(kind_of_id(static_cast<uint16_t>(segment))->first_option,
                  option == OPT_ACPITBL ? OPT_ACPI : kind->first_option);
    }
    EXPECT_TRUE(is_logo_family(0x4000) && is_logo_family(0x401F) && is_logo_family(0x4025));
    EXPECT_FALSE(is_logo_family(0x4001) || is_logo_family(0x4026) || is_logo_family(0x4080));
    EXPECT_TRUE(is_epa_component(0x4002) && is_epa_component(0x4010) && is_epa_component(0x401A) && is_epa_component(0x401F));
    EXPECT_FALSE(is_epa_component(0x4000) || is_epa_component(0x4011) || is_epa_component(0x4020));
    for (uint16_t id : {uint16_t{0x4080}, uint16_t{0x409F}, uint16_t{0x40A7}, uint16_t{0x4027}, uint16_t{0x7000}})
        EXPECT_EQ(kind_of_id(id), nullptr) << id;
}

// The option that adds a fixed id back is the one whose address in the
// option table gives that id (on an old-format image its older address
// where it has one), "/pci" and "/isa" aside: their ids are slots.
TEST(ComponentKinds, TheOptionOfAFixedIdIsTheOptionTables) {
    for (bool old_format : {false, true}) {
        for (uint32_t id = 0; id <= 0xFFFF; ++id) {
            int wanted = OPT_NONE;
            for (int code = 1; code <= OPTION_COUNT && wanted == OPT_NONE; ++code) {
                const OptionEntry& entry = option_entry(code);
                const char* address = old_format && entry.old_address ? entry.old_address : entry.new_address;
                unsigned segment = 0;
                if (address && code != OPT_ISA && code != OPT_PCI && std::sscanf(address, "%x", &segment) == 1 &&
                    segment == id)
                    wanted = code;
            }
            // A new-format image puts the slot kinds' ids in their families.
            if (!old_format && slot_family_of(static_cast<uint16_t>(id))) continue;
            ASSERT_EQ(option_of_fixed_id(static_cast<uint16_t>(id), old_format), wanted) << id << " " << old_format;
        }
    }
}

TEST(ComponentKinds, SlotFamiliesAndFolderForms) {
    struct Case {
        uint16_t id;
        int back_option;  // 0: no family
    };
    for (const Case& c : {Case{0x407F, 0}, Case{0x4080, OPT_VGA}, Case{0x4085, OPT_VGA}, Case{0x4086, OPT_PCI},
                          Case{0x409F, OPT_PCI}, Case{0x40A0, OPT_ISA}, Case{0x40A7, OPT_ISA}, Case{0x40A8, 0}}) {
        const SlotFamily* f = slot_family_of(c.id);
        EXPECT_EQ(f ? f->back_option : 0, c.back_option) << c.id;
    }
    for (const FolderFormRow& row : FOLDER_FORMS) {
        EXPECT_EQ(&folder_form_row(row.form), &row);
        EXPECT_EQ(folder_form_named(row.name), row.form);
    }
    EXPECT_FALSE(folder_form_named("Bitmap"));
    EXPECT_FALSE(folder_form_named(""));
    EXPECT_EQ(folder_form_expected(), "expected \"raw\", \"bitmap\", \"cells\", \"planar\", \"icon\" or \"updates\"");
}

}  // namespace
