// Identifier derivation per option, the "/other" and "/isa" address readers,
// slot characters, item names and short names.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "image/identifiers.h"
#include "image/option_table.h"
#include "platform/console.h"

namespace {

// Checks how a command-line option becomes a component id and a load address, and how ids turn
// back into display text. The derivation tests go through derive(), which runs derive_identifier
// on a fresh geometry with captured output and returns the verdict, the target and the printed
// text in one Derived. The address readers, item names, slot characters and short names are called
// directly, with rows placed on both sides of the range limits. No state passes from one case to
// the next.
struct Derived {
    bool ok = false;
    OptionTarget target;
    std::string out;
};

// `next` is the argument after the option, when there is one.
Derived derive(int code, std::optional<std::string> next, bool old_format = false, uint32_t boot_base = 0) {
    // The console writes into d.out, so it is flushed before d is returned; err is captured too
    // but not handed back. A missing argument reaches derive_identifier as a null pointer, not as
    // empty text. Of the geometry, just old_format and boot_base are set here.
    Derived d;
    std::string err;
    Console con = console_capture(&d.out, &err);
    ImageGeometry g;
    g.old_format = old_format;
    g.boot_base = boot_base;
    d.ok = derive_identifier(con, code, next ? &*next : nullptr, g, d.target);
    console_flush(con);
    return d;
}

TEST(Identifiers, FixedRowsByFormat) {
    struct Case {
        int code;
        bool old_format;
        const char* address;
        uint16_t id;
    };
    // The format decides the id: NCR, AHA and BLG share 0x4086 in the new format but become
    // 0x0800, 0x1000 and 0x1000 in the old one. Numbered options count upwards from their base, so
    // OPT_FNT0 + 2 gives 0x400A and OPT_FNT0 + 5 gives 0x400D. The address text is compared
    // exactly, including the case of its hex digits: 400a:0, but 40A0:0.
    const Case cases[] = {
        {OPT_VGA, false, "4080:0", 0x4080},  {OPT_VGA, true, "7000:0", 0x7000},
        {OPT_NCR, false, "4086:0", 0x4086},  {OPT_NCR, true, "0800:0", 0x0800},
        {OPT_AHA, false, "4086:0", 0x4086},  {OPT_AHA, true, "1000:0", 0x1000},
        {OPT_BLG, false, "4086:0", 0x4086},  {OPT_BLG, true, "1000:0", 0x1000},
        {OPT_LOGO, true, "4000:0", 0x4000},  {OPT_CPUCODE, false, "4001:0", 0x4001},
        {OPT_ACPITBL, false, "4003:0", 0x4003}, {OPT_PCI, false, "4086:0", 0x4086},
        {OPT_VRS, false, "4007:0", 0x4007},  {OPT_FNT0 + 2, false, "400a:0", 0x400A},
        {OPT_FNT0 + 5, false, "400d:0", 0x400D}, {OPT_YGROUP, false, "400e:0", 0x400E},
        {OPT_MIB, false, "400f:0", 0x400F},  {OPT_LOGO1, false, "4011:0", 0x4011},
        {OPT_OEM0 + 7, false, "4019:0", 0x4019}, {OPT_EPA2 + 5, false, "401f:0", 0x401F},
        {OPT_LOGO2 + 5, false, "4025:0", 0x4025}, {OPT_QRNFLASH, false, "4026:0", 0x4026},
        // The first ISA slot: the address argument belongs to the add path,
        // which moves an ISA ROM without address on to 0x40A4.
        {OPT_ISA, false, "40A0:0", 0x40A0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << option_entry(c.code).text << (c.old_format ? " old" : " new"));
        // The argument is a file name on purpose: these rows must give the address from the table
        // whatever follows the option.
        Derived d = derive(c.code, "FILE.BIN", c.old_format);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.target.load_address, c.address);
        EXPECT_EQ(d.target.component_id, c.id);
        EXPECT_EQ(d.out, "");
    }
}

// Neither the list nor the keyboard controller addresses a chain component, so success comes with
// NO_COMPONENT. For OPT_KBC the verdict hangs on boot_base: 0x20000 is accepted, 0 is refused with
// a message. OPT_NONE fails without printing anything.
TEST(Identifiers, ListAndKeyboardController) {
    Derived list = derive(OPT_D, std::nullopt);
    EXPECT_TRUE(list.ok);
    EXPECT_EQ(list.target.component_id, NO_COMPONENT);

    Derived kbc = derive(OPT_KBC, "extract", false, 0x20000);
    EXPECT_TRUE(kbc.ok);
    EXPECT_EQ(kbc.target.component_id, NO_COMPONENT);
    EXPECT_EQ(kbc.out, "");

    Derived small = derive(OPT_KBC, "extract", false, 0);
    EXPECT_FALSE(small.ok);
    EXPECT_EQ(small.out, "The BIN file is 1Mb ROM, not add KBC ROM\n");

    Derived none = derive(OPT_NONE, std::nullopt);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.out, "");
}

TEST(Identifiers, OtherAddress) {
    struct Case {
        const char* address;
        bool ok;
        uint16_t id;
    };
    // Hex digits are read up to the colon and the low 16 bits kept: C8000 gives 0x8000, and :10
    // gives 0 because no digit precedes the colon. The G in 8000:G lies behind the colon and does
    // no harm, while the one in 80G0:0 makes the reading fail. The id of a failing row is a filler
    // that is not compared.
    const Case cases[] = {
        {"8000:0", true, 0x8000}, {"C8000", true, 0x8000}, {"8000", true, 0x8000}, {"c800:0", true, 0xC800},
        {":10", true, 0x0000},    {"8000:G", true, 0x8000}, {"80G0:0", false, 0}, {"-1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Derived d = derive(OPT_OTHER, c.address);
        EXPECT_EQ(d.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(d.target.component_id, c.id);
            EXPECT_EQ(d.target.load_address, c.address);
            EXPECT_EQ(d.out, "");
        } else {
            // The message repeats the argument as typed and ends without a newline, unlike the
            // keyboard-controller message.
            EXPECT_EQ(d.out, std::string("Input parameter ") + c.address + " error.");
        }
    }
    Derived missing = derive(OPT_OTHER, std::nullopt);
    EXPECT_FALSE(missing.ok);
}

TEST(Identifiers, IsaAddress) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t value;
    };
    const Case cases[] = {{"C800:0", true, 0xC800}, {"/pci", true, 0}, {"0:0", true, 0},
                          {"d0/x", true, 0xD0},     {"C8G0", false, 0}, {"", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Preset to a value no row expects, so that a result of 0, as for /pci, shows that the
        // reader really stored it.
        uint16_t value = 0xBEEF;
        EXPECT_EQ(read_isa_address(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    uint16_t value = 0;
    EXPECT_FALSE(read_other_address("d0/x", value));  // only the ISA reader stops at a slash
}

// Ids map to labels by range: 0x4080 to 0x4085 are VGA 1 to 6, 0x4086 to 0x409F PCI A to Z, 0x40A0
// to 0x40A3 ISA A to D, and 0x40A4 to 0x40A7 ISA 1 to 4. The load offset shows up just in the
// Other form, padded to four digits: 0xC800 with 0x10 gives Other(C800:0010).
TEST(Identifiers, ItemNames) {
    struct Case {
        uint16_t id, load_offset;
        const char* name;
    };
    const Case cases[] = {
        {0x4080, 0, "VGA ROM[1]      "},       {0x4085, 0, "VGA ROM[6]      "},
        {0x4086, 0, "PCI ROM[A]      "},       {0x409F, 0, "PCI ROM[Z]      "},
        {0x40A0, 0xC800, "ISA ROM[A]      "},  {0x40A3, 0, "ISA ROM[D]      "},
        {0x40A4, 0, "ISA ROM[1]      "},       {0x40A7, 0, "ISA ROM[4]      "},
        {0x40A8, 0, "Other(40A8:0000)"},       {0x407F, 0, "Other(407F:0000)"},
        {0xC800, 0x10, "Other(C800:0010)"},    {0x9000, 0x10, "Other(9000:0010)"},
        {0xFFFF, 0xFFFF, "Other(FFFF:FFFF)"},  {0x7000, 0, "VGA ROM         "},
        {0x0800, 0, "NCR ROM         "},       {0x1000, 0, "AHA/BusLogic ROM"},
        {0x4000, 0, "LOGO BitMap     "},       {0x4001, 0, "CPU micro code  "},
        {0x400D, 0, "FNT5 ROM        "},       {0x4019, 0, "OEM7 ROM        "},
        {0x401A, 0, "EPA2 ROM        "},       {0x4025, 0, "LOGO7 ROM       "},
        {0x4026, 0, "Flash ROM       "},       {0x4100, 0, "XGROUP CODE     "},
    };
    for (const Case& c : cases) EXPECT_EQ(item_name(c.id, c.load_offset), c.name) << std::hex << c.id;
    // The table's columns rely on every label being 16 characters wide.
    for (uint32_t id = 0; id <= 0xFFFF; ++id) ASSERT_EQ(item_name(static_cast<uint16_t>(id), 0xABCD).size(), 16u) << id;
}

// Letters restart with each range: 0x4086 + 25 = 0x409F is Z, and 0x40A0 is A again, so a
// character alone does not identify a slot. Slot ids run without a gap from 0x4080 to 0x40A7, and
// both neighbours are refused.
TEST(Identifiers, SlotCharacters) {
    EXPECT_EQ(slot_character(0x4080), '1');
    EXPECT_EQ(slot_character(0x4086), 'A');
    EXPECT_EQ(slot_character(0x409F), 'Z');
    EXPECT_EQ(slot_character(0x40A0), 'A');
    EXPECT_EQ(slot_character(0x40A4), '1');
    EXPECT_EQ(slot_character(0x40A7), '4');
    EXPECT_TRUE(is_slot_id(0x40A7));
    EXPECT_FALSE(is_slot_id(0x40A8));
    EXPECT_FALSE(is_slot_id(0x407F));
}

// Codes are plain numbers here, so renumbering the options breaks this test. Names are compared as
// text, with case: LOGO1 but Logo2. Codes 10 and 11 share one name.
TEST(Identifiers, ShortNames) {
    const std::pair<int, const char*> cases[] = {
        {1, "VGA"},   {4, "Other"},  {7, "D"},     {10, "ACPI"},  {11, "ACPI"},  {17, "ISA"},       {23, "FNT5"},
        {27, "LOGO1"}, {28, "KBC"},  {36, "OEM7"}, {37, "EPA2"},  {43, "Logo2"}, {49, "Flash ROM"},
    };
    for (const auto& [code, name] : cases) EXPECT_STREQ(short_name(code), name) << code;
}

// The component id and load offset a packed member's header takes from the
// option's address text.
TEST(Identifiers, LoadAddressFields) {
    const struct {
        const char* text;
        uint16_t component_id, load_offset;
    } cases[] = {
        {"4080:0", 0x4080, 0},       {"4086:0", 0x4086, 0},       {"D000:0", 0xD000, 0},
        {"f000:ffff", 0xF000, 0xFFFF}, {"1204", 0, 0x1204},       // no colon: all offset
        {"1:2:3", 2, 3},                                          // the last colon counts
        {"7G00:Z1", 0x7000, 0x01},                                // other letters count as 0
        {"12345:6789A", 0x2345, 0x678},                           // 16 bits; the text is cut to 9 characters
        {"", 0, 0},
        // One digit each: both cases of letter, and what is no digit.
        {"9", 0, 9}, {"a", 0, 10}, {"F", 0, 15}, {"g", 0, 0}, {"1:", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LoadAddress a = parse_load_address(c.text);
        EXPECT_EQ(a.component_id, c.component_id);
        EXPECT_EQ(a.load_offset, c.load_offset);
    }
}

}  // namespace
