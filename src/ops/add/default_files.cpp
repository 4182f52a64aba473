// The default files of the add options that stand alone.
#include "ops/add/default_files.h"

#include <algorithm>
#include <string>
#include <vector>

#include "image/option_table.h"
#include "lzh/unpack.h"
#include "ops/add/add_steps.h"
#include "ops/add/codec_files.h"
#include "ops/add/default_table.h"
#include "ops/add/component_file.h"
#include "ops/add/payload_cut.h"
#include "ops/add/rom_check.h"
#include "platform/files.h"

namespace {

// The leading bytes and the PCI ids of an unpacked SCSI default ROM, for the
// duplicate test only (it is not checked for a signature). The member is
// written to original.tmp as the unpacker always wrote it, and gone again.
bool keep_default_rom(RunContext& run, const std::string& source, const std::vector<uint8_t>& member, AddIn& addin) {
    const std::string output = run_file(run, UNPACK_OUTPUT);
    if (!work_name_free(run, output)) return false;
    MemoryUnpack unpacked = unpack_to_file(run.codec, run.con, source, member.data(), member.size(), output);
    file_remove(output);  // read: no later run is to find it
    if (unpacked.result != UnpackResult::done) return false;
    const std::vector<uint8_t>& rom = unpacked.bytes;
    addin.rom.assign(rom.begin(), rom.begin() + static_cast<std::ptrdiff_t>(std::min(rom.size(), DEFAULT_ROM_BYTES)));
    addin.pci_ids = pci_ids_of(rom);
    addin.has_rom = true;
    return true;
}

// A default file that is an LZH member, as read, into addin.component.
LoadResult take_member(RunContext& run, const WholeFile& file, const std::string& shown, AddIn& addin) {
    if (file.outcome != WholeRead::done) return LoadResult::missing;
    // A file that grew since it was opened is taken at its length then.
    std::vector<uint8_t> bytes(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(file.size));
    return component_take(run.con, std::move(bytes), file.size, shown, addin);
}

bool opened(const WholeFile& file) {
    return file.outcome == WholeRead::done || file.outcome == WholeRead::failed;
}

}  // namespace

OpResult prepare_default(RunContext& run, OptionContext& opt, AddIn& addin) {
    Console& con = run.con;
    const int option = opt.option_code;
    const DefaultSource* d = default_source(option);
    if (!d) return no_component(run, addin, option, "");
    const std::string source = d->source, shown = d->shown;
    // The load image cut from a default executable is a work file left to the
    // user: in the work folder, under its own name in the header and messages.
    auto cut_path = [&] { return left_work_path(run, shown); };
    addin.name = shown;
    bool refused = false;
    // The one read of the default file: every step after works on these bytes.
    const WholeFile file = read_add_in(run, source, refused);
    if (refused) return ADD_FAILED_WITH_BIT;

    switch (d->rule) {
    case DefaultRule::none: return no_component(run, addin, option, "");  // default_source gives none such
    case DefaultRule::member:
    case DefaultRule::member_rom: {
        if (!opened(file)) return no_component(run, addin, option, source);
        if (d->rule == DefaultRule::member_rom) announce(run, shown);
        LoadResult loaded = take_member(run, file, shown, addin);
        if (loaded == LoadResult::refused) return ADD_FAILED_WITH_BIT;
        if (loaded == LoadResult::missing) return no_component(run, addin, option, source);
        if (d->rule == DefaultRule::member_rom) {
            if (!run.image.geometry.old_format && !keep_default_rom(run, source, file.bytes, addin))
                return no_component(run, addin, option, source);
            return ADD_DONE;
        }
        announce(run, shown);
        return ADD_DONE;
    }
    case DefaultRule::kbc_block:
        if (!opened(file)) return no_component(run, addin, option, source);
        return load_kbc(run, option, source, file.bytes, addin);
    case DefaultRule::pack_if_there:
        if (!opened(file)) return no_component(run, addin, option, source);
        [[fallthrough]];
    case DefaultRule::pack:
        if (!pack(run, opt, PackSource{source, &file}, nullptr, addin))
            return no_component(run, addin, option, source);
        break;
    case DefaultRule::cut_and_pack: {
        const std::string cut = cut_path();
        if (!work_name_free(run, cut)) return ADD_FAILED_WITH_BIT;
        if (!payload_cut(con, source, file, cut, true) || !pack(run, opt, cut, &shown, addin))
            return no_component(run, addin, option, source);
        break;
    }
    case DefaultRule::epa_cut: {
        const std::string cut = cut_path();
        if (!work_name_free(run, cut)) return ADD_FAILED_WITH_BIT;
        if (!payload_cut(con, source, file, cut, true)) return no_component(run, addin, option, source);
        // The load image is the run's own file: read back once, then converted or packed as it is.
        const WholeFile image = file_read_whole(cut, false, UINT64_MAX);
        const bool bitmap = starts_with(image.bytes, "BM");
        if (bitmap && image.outcome == WholeRead::done) {
            BitmapPack packed = pack_bitmap(run, opt, image.bytes, cut, shown, nullptr, addin);
            if (packed == BitmapPack::refused) return ADD_FAILED_WITH_BIT;
            if (packed == BitmapPack::failed) return no_component(run, addin, option, source);
        } else if (bitmap || !pack(run, opt, PackSource{cut, &image}, &shown, addin)) {
            return no_component(run, addin, option, source);
        }
        break;
    }
    case DefaultRule::acpi: {
        // A table that is no executable leaves an existing ACPITBL.BIN to be
        // used; a work folder elsewhere gets a copy of it, which the merge may change.
        const std::string cut = cut_path();
        if (!work_name_free(run, cut)) return ADD_FAILED_WITH_BIT;
        if (cut != shown) {
            const WholeFile table = file_read_whole(shown, false, UINT64_MAX);
            if (opened(table)) {
                CommitNotes notes;
                bool copied = table.outcome == WholeRead::done && file_commit(cut, table.bytes, nullptr, false, notes);
                console_lines(con, notes.warnings);
                if (!copied) return no_component(run, addin, option, source);
            }
        }
        if (!payload_cut(con, source, file, cut, false)) return no_component(run, addin, option, source);
        acpi_merge(cut);
        if (!pack(run, opt, cut, &shown, addin)) return no_component(run, addin, option, source);
        break;
    }
    }
    OpResult loaded = load_packed(run, opt, source, addin);
    if (loaded.outcome == Outcome::done) announce(run, shown);
    return loaded;
}
