// The kinds of component, one row each: the options that put a kind in, its
// ids or slot family, its default file, what an add-in of it is made into,
// how --extract-all writes it into a folder and --build reads that back,
// and whether it is an option ROM. The add path, the release and extract,
// the readers and the build look a kind up here rather than test options or
// ids of their own; a new kind is a new row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/chain_model.h"
#include "image/member_check.h"
#include "ops/run_settings.h"

// How a component's data is held: in a folder's file (as the manifest's
// "form" names it) and, for the EPA kinds, in the component itself.
enum class FolderForm : uint8_t { raw, bitmap, cells, planar, icon, updates };
constexpr size_t FOLDER_FORM_COUNT = 6;

// One file of a form held as a folder: its name there and the bytes of the
// element's data it holds.
struct FolderPart {
    std::string file;
    size_t offset = 0, size = 0;
};

// What a folder's file of one form is for the build.
struct FolderFormRow {
    FolderForm form;
    const char* name;  // the manifest's word, also the readers' name of an EPA layout
    // The bytes --extract-all writes for an element's data in this form;
    // none (no file can equal them) when the data has not that layout.
    std::optional<std::vector<uint8_t>> (*written)(const std::vector<uint8_t>& data);
    // Folders written before the form was made a bitmap hold the data as it is.
    bool older_as_is;
    // What the add path is told when the build adds a changed file of this
    // form (`icon`: the manifest's icon bytes); none: nothing.
    void (*add_settings)(const std::vector<uint8_t>& icon, RunSettings& settings);
    // A form held as a folder (the element's file name and ".d"), one file
    // per part, which the manifest lists under this key in their order and
    // the build joins in that order; nullptr: one file.
    const char* parts_key;
    // The parts of data in this form, in order: they join to `written`'s bytes.
    std::vector<FolderPart> (*parts)(const std::vector<uint8_t>& data);
    // Why a part of a changed folder can't be joined ("" when it can), with
    // `data` the element's data as it was (empty for a new component).
    std::string (*part_fault)(const std::vector<uint8_t>& part, const std::vector<uint8_t>& data);
    // What of the parts (named `names`, in order) the board will not see,
    // one line each: the build warns of them and under --strict refuses;
    // nullptr: nothing of the kind.
    std::vector<std::string> (*parts_unseen)(const std::vector<std::string>& names,
                                             const std::vector<std::vector<uint8_t>>& parts);
};

extern const std::array<FolderFormRow, FOLDER_FORM_COUNT> FOLDER_FORMS;

inline const FolderFormRow& folder_form_row(FolderForm form) { return FOLDER_FORMS[static_cast<size_t>(form)]; }
inline const char* folder_form_name(FolderForm form) { return folder_form_row(form).name; }
// The form a manifest's word names; none for any other word.
std::optional<FolderForm> folder_form_named(const std::string& word);
// "expected \"raw\", ... or \"updates\"": the manifest reader's fault for another word.
std::string folder_form_expected();

// What --extract-all writes for one element of a kind with a folder way.
struct FolderWritten {
    std::optional<FolderForm> form;              // none: the data could not be read for its layout ("form": null)
    std::optional<std::vector<uint8_t>> bitmap;  // written in place of the data, under a ".bmp" name
    std::string icon;                            // the icon bytes in hex kept by the manifest; "" for none
};

// How a kind's elements go into a folder: `write` chooses the form and may
// replace `data` with the bytes to write under the element's own name.
struct FolderWay {
    FolderWritten (*write)(const ModelElement& e, MemberData& data);
};

// A slot family: consecutive ids a new member takes the next free one of.
enum class SlotLetters : uint8_t { digits, letters, letters_then_digits };
struct SlotFamily {
    uint16_t first, last;   // slot k is first + k
    const char* full;       // the warning when a new member finds no free slot
    const char* menu_line;  // the release and extract menu: slot character, component name
    SlotLetters letters;    // how the slots are named in the menu and the messages
    int back_option;        // the option that adds a member back into its family
    bool old_format_too;    // the family is one on an old-format image as well
};

extern const std::array<SlotFamily, 3> SLOT_FAMILIES;
// The slot family whose ids hold `id`; none for other ids.
const SlotFamily* slot_family_of(uint16_t id);

// How a default file becomes the component.
enum class DefaultRule : uint8_t {
    none,           // the option has no default file
    member,         // already a component: used unchanged
    member_rom,     // the same, and its unpacked ROM is kept for the duplicate test
    pack,           // packed as it is
    pack_if_there,  // packed when it can be opened
    cut_and_pack,   // an executable, cut to its load image, then packed
    epa_cut,        // the same, converted first when the load image is a bitmap
    acpi,           // the ACPI executable cut, merged with the DSDT, packed
    kbc_block,      // a keyboard-controller ROM, checked and used unchanged
};

// The default file of an add option that stands alone.
struct DefaultSource {
    const char* source;       // the file looked for in the current directory; nullptr: none
    const char* shown;        // named in "Combine %s file to %s...\n": the file that is combined
    bool named_when_missing;  // "Not found %s file !!!" names `source`; otherwise a bare line break
    DefaultRule rule;
};

// What an add-in named on the command line is made into.
enum class AddInWay : uint8_t {
    sniffed,    // told by its first bytes: an LZH member, a bitmap, an executable cut, else packed
    mib,        // text made into the MIB document, then packed
    as_is,      // packed as it is, whatever it begins with
    kbc_block,  // a keyboard-controller ROM, used unchanged
};

// The logo a kind holds. The logo and EPA kinds refuse a picture of another
// format with a hint; a bitmap given to an EPA kind keeps the EPA palette and
// layouts, one given to any other kind takes the logo form.
enum class BitmapInto : uint8_t { none, logo, epa };

struct ComponentKind {
    int first_option;  // OptionCode of the first option of the kind
    int options;       // options first_option .. first_option + options - 1, one id each
    uint16_t first_id;  // the id the first option gives (new format); NO_COMPONENT: from a slot family or an address
    const SlotFamily* slots;  // the family a new-format add puts it in; nullptr: none
    // The older layout's id of a slot kind: the slot menu looks for it when
    // no slot is taken, and an old-format image's element of it is added
    // back by this option. NO_COMPONENT: none.
    uint16_t older_id;
    DefaultSource default_file;
    AddInWay add_in;
    BitmapInto picture;
    const FolderWay* folder;  // nullptr: written as it is, with no "form" in the manifest
    bool option_rom;          // checked as an option ROM and compared with the slot components
};

// The kind an option puts in; none for "/d" and for no option.
const ComponentKind* kind_of_option(int option);
// The kind of the fixed ids (the slot families' ids are no one kind's); none for others.
const ComponentKind* kind_of_id(uint16_t id);
// The option that puts a component of `id` back under that id, from the
// kinds' rows in the option table's order: the option of a fixed id, or on
// an old-format image (`old_format`) the slot kind's whose older id it is;
// OPT_NONE when no row gives it.
int option_of_fixed_id(uint16_t id, bool old_format);
// The kind of a component element of the chain; none for the other elements.
const ComponentKind* kind_of_element(const ModelElement& e);

// Whether the option takes a logo or EPA bitmap.
bool takes_logo(int option);
// Bitmaps of the EPA kinds keep the EPA palette; all other bitmaps take the logo form.
bool takes_epa_form(int option);
// The option ROMs that are checked and compared with the slot components.
bool is_option_rom(int option);
// The component kinds that hold logos: the logo and the EPA-logo families.
bool is_logo_family(uint16_t component_id);
// True for the ids the EPA options put components under.
bool is_epa_component(uint16_t component_id);
