// The default files of the add options that stand alone.
#include "ops/add/default_files.h"

#include <array>
#include <string>

#include "image/option_table.h"
#include "lzh/unpack.h"
#include "ops/add/add_steps.h"
#include "ops/add/component_file.h"
#include "ops/add/payload_cut.h"
#include "ops/add/rom_check.h"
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

}  // namespace

// The options whose missing file is named in "Not found %s file !!!".
bool names_missing_file(int option) {
    const DefaultSource* d = default_source(option);
    return d && d->named_when_missing;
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
    if (refuse_unusable(run, source)) return ADD_FAILED_WITH_BIT;

    switch (d->rule) {
    case DefaultRule::member:
    case DefaultRule::member_rom: {
        if (!can_open(source)) return no_component(run, opt.option_code, source);
        if (d->rule == DefaultRule::member_rom) announce(run, shown);
        LoadResult loaded = component_load(con, source, shown, addin);
        if (loaded == LoadResult::refused) return ADD_FAILED_WITH_BIT;
        if (loaded == LoadResult::missing) return no_component(run, opt.option_code, source);
        if (d->rule == DefaultRule::member_rom) {
            if (!run.image.geometry.old_format && !keep_default_rom(run, opt, source, addin))
                return no_component(run, opt.option_code, source);
            return ADD_DONE;
        }
        announce(run, shown);
        return ADD_DONE;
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
        if (!work_name_free(run, cut)) return ADD_FAILED_WITH_BIT;
        if (!payload_cut(con, source, cut, true) || !pack(run, opt, cut, &shown))
            return no_component(run, opt.option_code, source);
        break;
    }
    case DefaultRule::epa_cut: {
        const std::string cut = cut_path();
        if (!work_name_free(run, cut)) return ADD_FAILED_WITH_BIT;
        if (!payload_cut(con, source, cut, true)) return no_component(run, opt.option_code, source);
        bool ok = file_starts_with(cut, "BM") ? pack_bitmap(run, opt, cut, nullptr) : pack(run, opt, cut, &shown);
        if (!ok) return no_component(run, opt.option_code, source);
        break;
    }
    case DefaultRule::acpi: {
        // A table that is no executable leaves an existing ACPITBL.BIN to be
        // used; a work folder elsewhere gets a copy of it, which the merge may change.
        const std::string cut = cut_path();
        if (!work_name_free(run, cut)) return ADD_FAILED_WITH_BIT;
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
