// The default files of the add options that stand alone.
#include "ops/add/default_files.h"

#include <string>

#include "image/option_table.h"
#include "lzh/unpack.h"
#include "ops/add/add_steps.h"
#include "ops/add/default_table.h"
#include "ops/add/component_file.h"
#include "ops/add/payload_cut.h"
#include "ops/add/rom_check.h"
#include "platform/files.h"

namespace {

// The leading bytes and the PCI ids of an unpacked SCSI default ROM, for the
// duplicate test only (it is not checked for a signature).
bool keep_default_rom(RunContext& run, OptionContext& opt, const std::string& source, AddIn& addin) {
    opt.work_name = source;
    const std::string output = run_file(run, UNPACK_OUTPUT);
    if (!work_name_free(run, output)) return false;
    if (unpack_archive(run.codec, run.con, opt.work_name, output) != UnpackResult::done) {
        file_remove(output);
        return false;
    }
    addin.rom = file_head(output, DEFAULT_ROM_BYTES);
    addin.pci_ids = pci_ids_of(output);
    addin.has_rom = true;
    file_remove(output);  // read: no later run is to find it
    return true;
}

}  // namespace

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
        if (file_starts_with(cut, "BM")) {
            BitmapPack packed = pack_bitmap(run, opt, cut, shown, nullptr);
            if (packed == BitmapPack::refused) return ADD_FAILED_WITH_BIT;
            if (packed == BitmapPack::failed) return no_component(run, opt.option_code, source);
        } else if (!pack(run, opt, cut, &shown)) {
            return no_component(run, opt.option_code, source);
        }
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
