// Choosing, converting and packing the file of an add option, with the
// default files of the options that stand alone.
#include "ops/add/addin.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "image/kbc.h"
#include "image/option_table.h"
#include "lzh/member.h"
#include "lzh/unpack.h"
#include "ops/add/component_file.h"
#include "ops/add/lzh_addin.h"
#include "ops/add/payload_cut.h"
#include "ops/add/rom_check.h"
#include "ops/convert/epa_choice.h"
#include "ops/convert/epa_convert.h"
#include "ops/convert/logo_convert.h"
#include "ops/convert/logo_pictures.h"
#include "ops/convert/mib_convert.h"
#include "platform/files.h"

namespace {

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

const DefaultSource* default_source(int option) {
    for (const DefaultSource& d : DEFAULT_SOURCES)
        if (d.option == option) return &d;
    return nullptr;
}

// The options whose missing file is named in "Not found %s file !!!".
bool names_missing_file(int option) {
    const DefaultSource* d = default_source(option);
    return d && d->named_when_missing;
}

// The option ROMs that are checked and compared with the slot components.
bool is_option_rom(int option) {
    return option == OPT_VGA || option == OPT_NCR || option == OPT_AHA || option == OPT_PCI || option == OPT_ISA;
}

// Bitmaps of the EPA kinds keep the EPA palette; all other bitmaps take the logo form.
bool takes_epa_form(int option) {
    return option == OPT_EPA || option == OPT_EPA1 || (option >= OPT_EPA2 && option < OPT_EPA2 + 6);
}

bool starts_with(const uint8_t* p, size_t n, const char* text) {
    size_t k = std::strlen(text);
    return n >= k && std::memcmp(p, text, k) == 0;
}

// The leading bytes of the file, as many as could be read (none when it can't be opened).
std::vector<uint8_t> file_head(const std::string& name, size_t count) {
    std::vector<uint8_t> head;
    file_read_prefix(name, count, head);
    return head;
}

bool file_starts_with(const std::string& name, const char* text) {
    std::vector<uint8_t> head = file_head(name, 4);
    return starts_with(head.data(), head.size(), text);
}

bool can_open(const std::string& name) {
    std::vector<uint8_t> nothing;
    return file_read_prefix(name, 0, nothing) != FileRead::cannot_open;
}

constexpr OpResult DONE{Outcome::done, false};
constexpr OpResult FAILED_WITH_BIT{Outcome::option_failed, true};
constexpr OpResult RUN_ENDED_WITH_BIT{Outcome::run_ended, true};

// No component file: the option fails, naming the missing file where its
// kind does; a file that failed to read has been named already.
OpResult no_component(RunContext& run, int option, const std::string& name) {
    if (run.codec.core.read_failed) return FAILED_WITH_BIT;
    if (names_missing_file(option)) console_highlight_printf(run.con, "Not found %s file !!!", name.c_str());
    else console_write(run.con, "\n");
    return FAILED_WITH_BIT;
}

// An add-in that is there but can't be one: not a regular file (a device or
// FIFO would be read for ever, a folder would become an empty component), or
// larger than any unpack may be, which no image has room for anyway. Said
// before anything is read or packed; false when the file may be used.
bool refuse_unusable(RunContext& run, const std::string& name) {
    if (!file_exists(name)) return false;  // the caller's missing-file message applies
    if (!file_is_regular(name)) {
        console_highlight_printf(run.con, "%s is not a regular file", name.c_str());
        return true;
    }
    uint64_t size = 0;
    if (file_size(name, size) && size > UNPACK_LIMIT) {
        const ImageGeometry& g = run.image.geometry;
        uint32_t room = has_second_half(g) ? 2 * g.area_end : g.area_end;
        console_highlight_printf(run.con, "%s is too large to add: %llu bytes, the image has room for %u",
                                 name.c_str(), static_cast<unsigned long long>(size), room);
        return true;
    }
    return false;
}

// --quiet drops the "Combine" line and the packer's "Adding" line, ratio and dots.
void announce(RunContext& run, const std::string& shown) {
    if (run.settings.quiet) return;
    console_printf(run.con, "Combine %s file to %s...\n", shown.c_str(), run.image_name.c_str());
}

// Packs into the run's own "bios.rom", which the combine reads, and leaves a
// copy of it for the user. A copy that can't be left is said, but the add
// goes on: the image is what the run is for.
bool pack(RunContext& run, OptionContext& opt, const std::string& source, const std::string* stored_name) {
    opt.work_name = run_file(run, WORK_FILE);
    // Without a private folder the pack itself writes in the current folder.
    if (!work_name_free(run, opt.work_name)) return false;
    if (!pack_file(run.codec, run.con, source, !run.settings.quiet, stored_name, opt.target.load_address, opt.work_name,
                   private_dir(run.work)))
        return false;
    const std::string visible = left_work_path(run, WORK_FILE);
    CommitNotes notes;
    bool left = visible == opt.work_name || file_copy(opt.work_name, visible, notes);
    console_lines(run.con, notes.warnings);
    if (!left) console_error_printf(run.con, "Can't leave %s: %s\n", visible.c_str(), notes.error.c_str());
    return true;
}

// Loads the work file the pack just wrote.
OpResult load_packed(RunContext& run, OptionContext& opt, const std::string& missing_name, AddIn& addin) {
    LoadResult loaded = component_load(run.con, opt.work_name, addin.name, addin);
    if (loaded == LoadResult::refused) return FAILED_WITH_BIT;
    if (loaded == LoadResult::missing) return no_component(run, opt.option_code, missing_name);
    return DONE;
}

// Converts a bitmap into the planar logo file, or for an EPA option into the
// layout the image's EPA component has (or --epa-form asks), and packs it
// under `stored_name` (none: the logo file's own name).
bool pack_bitmap(RunContext& run, OptionContext& opt, const std::string& bitmap, const std::string* stored_name) {
    bool epa = takes_epa_form(opt.option_code);
    uint16_t reserve_epa = epa ? 0 : 1;
    uint16_t reserve_black_white = epa ? 0 : run.image.geometry.logo_flag;
    const std::string logo = run_file(run, LOGO_WORK_FILE);
    // Packed under the logo file's own name, not the private folder's path.
    const std::string own_name = LOGO_WORK_FILE;
    if (!work_name_free(run, logo)) return false;
    bool converted = false;
    EpaAddPlan plan;
    if (epa) plan = epa_add_plan(run, opt.target.component_id);
    if (plan.form == EpaForm::cells) {
        converted = convert_epa_bitmap(run.con, bitmap, logo, plan.icon);
        if (converted && !plan.icon_found)
            console_error_printf(run.con, "%s holds no EPA icon: the %zu icon bytes are zeros\n", run.image_name.c_str(),
                                 EPA_ICON_BYTES);
    } else {
        converted = convert_logo_bitmap(run.con, bitmap, logo, reserve_epa, reserve_black_white);
    }
    bool ok = converted && pack(run, opt, logo, stored_name ? stored_name : &own_name);
    file_remove(logo);
    return ok;
}

// The leading bytes and the PCI ids of an unpacked SCSI default ROM, for the
// duplicate test only (it is not checked for a signature).
bool keep_default_rom(RunContext& run, OptionContext& opt, const std::string& source, AddIn& addin) {
    opt.work_name = source;
    const std::string output = run_file(run, UNPACK_OUTPUT);
    if (!work_name_free(run, output)) return false;
    if (unpack_archive(run.codec, run.con, opt.work_name, output) != UnpackResult::done) return false;
    addin.rom = file_head(output, DEFAULT_ROM_BYTES);
    addin.pci_ids = pci_ids_of(output);
    addin.has_rom = true;
    return true;
}

OpResult load_kbc(RunContext& run, int option, const std::string& file, AddIn& addin) {
    uint32_t length = kbc_file_check(run.con, file);
    if (length == 0) return no_component(run, option, file);
    if (!kbc_block_load(file, length, addin)) {
        // The block says it is longer than the file.
        console_message(run.con, "This file not Keyboard Control ROM\n");
        return no_component(run, option, file);
    }
    announce(run, file);
    return DONE;
}

OpResult prepare_default(RunContext& run, OptionContext& opt, AddIn& addin) {
    Console& con = run.con;
    const DefaultSource* d = default_source(opt.option_code);
    if (!d) return no_component(run, opt.option_code, "");
    const std::string source = d->source, shown = d->shown;
    // The load image cut from a default executable is a work file left to the
    // user: in the work folder, under its own name in the header and messages.
    auto cut_path = [&] { return left_work_path(run, shown); };
    addin.name = shown;
    if (refuse_unusable(run, source)) return FAILED_WITH_BIT;

    switch (d->rule) {
    case DefaultRule::member:
    case DefaultRule::member_rom: {
        if (!can_open(source)) return no_component(run, opt.option_code, source);
        if (d->rule == DefaultRule::member_rom) announce(run, shown);
        LoadResult loaded = component_load(con, source, shown, addin);
        if (loaded == LoadResult::refused) return FAILED_WITH_BIT;
        if (loaded == LoadResult::missing) return no_component(run, opt.option_code, source);
        if (d->rule == DefaultRule::member_rom) {
            if (!run.image.geometry.old_format && !keep_default_rom(run, opt, source, addin))
                return no_component(run, opt.option_code, source);
            return DONE;
        }
        announce(run, shown);
        return DONE;
    }
    case DefaultRule::kbc_block:
        if (!can_open(source)) return no_component(run, opt.option_code, source);
        return load_kbc(run, opt.option_code, source, addin);
    case DefaultRule::pack_if_there:
        if (!can_open(source)) return no_component(run, opt.option_code, source);
        [[fallthrough]];
    case DefaultRule::pack:
        if (!pack(run, opt, source, nullptr)) return no_component(run, opt.option_code, source);
        break;
    case DefaultRule::cut_and_pack: {
        const std::string cut = cut_path();
        if (!work_name_free(run, cut)) return FAILED_WITH_BIT;
        if (!payload_cut(con, source, cut, true) || !pack(run, opt, cut, &shown))
            return no_component(run, opt.option_code, source);
        break;
    }
    case DefaultRule::epa_cut: {
        const std::string cut = cut_path();
        if (!work_name_free(run, cut)) return FAILED_WITH_BIT;
        if (!payload_cut(con, source, cut, true)) return no_component(run, opt.option_code, source);
        bool ok = file_starts_with(cut, "BM") ? pack_bitmap(run, opt, cut, nullptr) : pack(run, opt, cut, &shown);
        if (!ok) return no_component(run, opt.option_code, source);
        break;
    }
    case DefaultRule::acpi: {
        // A table that is no executable leaves an existing ACPITBL.BIN to be
        // used; a work folder elsewhere gets a copy of it, which the merge may change.
        const std::string cut = cut_path();
        if (!work_name_free(run, cut)) return FAILED_WITH_BIT;
        if (cut != shown && can_open(shown)) {
            CommitNotes notes;
            bool copied = file_copy(shown, cut, notes);
            console_lines(con, notes.warnings);
            if (!copied) return no_component(run, opt.option_code, source);
        }
        if (!payload_cut(con, source, cut, false)) return no_component(run, opt.option_code, source);
        acpi_merge(cut);
        if (!pack(run, opt, cut, &shown)) return no_component(run, opt.option_code, source);
        break;
    }
    }
    OpResult loaded = load_packed(run, opt, source, addin);
    if (loaded.outcome == Outcome::done) announce(run, shown);
    return loaded;
}

// Reads the "/isa" address argument after the file name; false (after the
// message) when it is no address.
bool read_isa_argument(RunContext& run, OptionContext& opt) {
    uint16_t value = 0;
    if (opt.isa_argument && !read_isa_address(*opt.isa_argument, value)) {
        console_message(run.con, "Input parameter %s error.", opt.isa_argument->c_str());
        return false;
    }
    opt.isa_address = value;
    opt.target.load_address = value != 0 ? "40A0:0" : "40A4:0";
    opt.target.component_id = value != 0 ? ISA_FIRST : ISA_NO_ADDRESS_FIRST;
    return true;
}

OpResult prepare_operand(RunContext& run, OptionContext& opt, const std::string& name, AddIn& addin) {
    Console& con = run.con;
    addin.name = name;
    if (refuse_unusable(run, name)) return FAILED_WITH_BIT;
    std::vector<uint8_t> bytes;
    if (file_read_prefix(name, CHAIN_MARGIN, bytes) == FileRead::cannot_open) {
        console_highlight_printf(con, "Can't open %s file\n", name.c_str());
        return RUN_ENDED_WITH_BIT;
    }
    const uint8_t* head = bytes.data();
    const size_t got = bytes.size();
    if (opt.option_code == OPT_KBC) return load_kbc(run, opt.option_code, name, addin);
    if (takes_logo(opt.option_code)) {
        if (const char* format = picture_format(head, got)) {
            refuse_picture(con, name, format);
            return FAILED_WITH_BIT;
        }
    }
    if (opt.option_code == OPT_ISA && !read_isa_argument(run, opt)) return {Outcome::run_ended, false};

    bool member = looks_like_lzh(head, got);
    LzhAddInLoad lzh;
    if (member) {
        lzh = lzh_addin_load(run, opt, name, addin);
        if (lzh.result == LoadResult::refused) return FAILED_WITH_BIT;
        if (lzh.result == LoadResult::missing) return no_component(run, opt.option_code, name);
        announce(run, name);
    } else {
        bool ok = false;
        if (opt.option_code == OPT_MIB) {
            const std::string document = run_file(run, MIB_WORK_FILE);
            ok = work_name_free(run, document) && mib_convert(con, name, document) && pack(run, opt, document, &name);
            file_remove(document);
        } else if (opt.option_code == OPT_QRNFLASH) {
            ok = pack(run, opt, name, nullptr);
        } else if (starts_with(head, got, "BM")) {
            ok = pack_bitmap(run, opt, name, &name);
        } else if (starts_with(head, got, "MZ")) {
            // The load image is packed under the executable's own name; the
            // executable itself is left as it is.
            const std::string cut = run_file(run, CUT_WORK_FILE);
            ok = work_name_free(run, cut) && executable_cut(name, cut) && pack(run, opt, cut, &name);
            file_remove(cut);
        } else {
            ok = pack(run, opt, name, nullptr);
        }
        if (!ok) return no_component(run, opt.option_code, name);
        OpResult loaded = load_packed(run, opt, name, addin);
        if (loaded.outcome != Outcome::done) return loaded;
    }

    if (is_option_rom(opt.option_code) && !run.image.geometry.old_format) {
        bool isa = opt.option_code == OPT_ISA;
        std::string plain = name;
        if (member && !work_name_free(run, run_file(run, UNPACK_OUTPUT))) return FAILED_WITH_BIT;
        if (member && lzh.rewritten) {
            // The foreign member was unpacked for its check; those are the ROM's bytes.
            plain = run_file(run, UNPACK_OUTPUT);
            if (file_write_new(plain, lzh.plain.data(), lzh.plain.size()) != FileMade::done) {
                console_highlight_printf(con, "CAUTION: %s file is not BIOS ROM", name.c_str());
                return RUN_ENDED_WITH_BIT;
            }
        } else if (member) {
            opt.work_name = name;
            plain = run_file(run, UNPACK_OUTPUT);
            UnpackResult unpacked = unpack_archive(run.codec, con, opt.work_name, plain);
            if (unpacked == UnpackResult::read_failed) return FAILED_WITH_BIT;
            if (unpacked != UnpackResult::done) {
                console_highlight_printf(con, "CAUTION: %s file is not BIOS ROM", name.c_str());
                return RUN_ENDED_WITH_BIT;
            }
        }
        if (!rom_check(con, plain, name, isa, addin)) return RUN_ENDED_WITH_BIT;
    }
    return DONE;
}

}  // namespace

OpResult addin_prepare(RunContext& run, OptionContext& opt, AddIn& addin) {
    addin = AddIn{};
    run.codec.core.read_failed = false;
    if (opt.operand) return prepare_operand(run, opt, *opt.operand, addin);
    return prepare_default(run, opt, addin);
}
