// The steps the add-in from the command line and the default files share.
#include "ops/add/add_steps.h"

#include <cstring>

#include "image/kbc.h"
#include "image/option_table.h"
#include "lzh/member.h"
#include "lzh/unpack.h"
#include "ops/add/component_file.h"
#include "ops/add/default_table.h"
#include "ops/convert/component_kinds.h"
#include "ops/convert/epa_choice.h"
#include "ops/convert/epa_convert.h"
#include "ops/convert/logo_convert.h"
#include "ops/convert/logo_tag_choice.h"
#include "platform/files.h"

bool starts_with(const uint8_t* p, size_t n, const char* text) {
    size_t k = std::strlen(text);
    return n >= k && std::memcmp(p, text, k) == 0;
}

// No component file: the option fails, naming the missing file where its
// kind does; a file that failed to read has been named already.
OpResult no_component(RunContext& run, const AddIn& addin, int option, const std::string& name) {
    if (addin.read_failed) return ADD_FAILED_WITH_BIT;
    if (names_missing_file(option)) console_highlight_printf(run.con, "Not found %s file !!!", name.c_str());
    else console_write(run.con, "\n");
    return ADD_FAILED_WITH_BIT;
}

WholeFile read_add_in(RunContext& run, const std::string& name, bool& refused) {
    WholeFile file = file_read_whole(name, true, UNPACK_LIMIT);
    refused = true;
    if (file.outcome == WholeRead::not_regular) {
        console_highlight_printf(run.con, "%s is not a regular file", name.c_str());
    } else if (file.outcome == WholeRead::too_large) {
        refuse_too_large(run, name, file.size);
    } else {
        refused = false;
    }
    return file;
}

void refuse_too_large(RunContext& run, const std::string& name, uint64_t size) {
    uint32_t room = area_size(run.image.geometry);
    console_highlight_printf(run.con, "%s is too large to add: %llu bytes, the image has room for %u", name.c_str(),
                             static_cast<unsigned long long>(size), room);
}

// --quiet drops the "Combine" line and the packer's "Adding" line, ratio and dots.
void announce(RunContext& run, const std::string& shown) {
    if (run.settings.quiet) return;
    console_write(run.con, "Combine ");
    console_write_name(run.con, shown);
    console_write(run.con, " file to ");
    console_write_name(run.con, run.image_name);
    console_write(run.con, "...\n");
}

namespace {

// Packs into the run's own "bios.rom", and leaves a copy of it for the
// user. A copy that can't be left is said, but the add goes on: the image
// is what the run is for.
bool pack_into_work_file(RunContext& run, const PackSource& source, const std::string& stored_name,
                         const LoadAddress& address, bool show, AddIn& addin) {
    const std::string work_name = run_file(run, WORK_FILE);
    // Without a private folder the pack itself writes in the current folder.
    if (!work_name_free(run, work_name)) return false;
    const MemberFields fields{stored_name, address.component_id, address.load_offset};
    std::vector<uint8_t> member;
    Packed packed = pack_work_file(run.codec, run.con, source, fields, show, work_name, private_dir(run.work), member);
    if (packed == Packed::read_failed) addin.read_failed = true;
    if (packed != Packed::done) return false;
    const std::string visible = left_work_path(run, WORK_FILE);
    CommitNotes notes;
    bool left = visible == work_name || file_commit(visible, member, nullptr, false, notes);
    console_lines(run.con, notes.warnings);
    if (!left) console_error_printf(run.con, "Can't leave %s: %s\n", visible.c_str(), notes.error.c_str());
    addin.component = std::move(member);
    return true;
}

}  // namespace

bool pack(RunContext& run, OptionContext& opt, const PackSource& source, const std::string* stored_name,
          AddIn& addin) {
    return pack_into_work_file(run, source, stored_name ? *stored_name : source.name,
                               parse_load_address(opt.target.load_address), !run.settings.quiet, addin);
}

bool pack_quietly(RunContext& run, const PackSource& source, const std::string& stored_name,
                  const LoadAddress& address, AddIn& addin) {
    return pack_into_work_file(run, source, stored_name, address, false, addin);
}

OpResult load_packed(RunContext& run, OptionContext& opt, const std::string& missing_name, AddIn& addin) {
    std::vector<uint8_t> member = std::move(addin.component);
    const uint64_t length = member.size();
    LoadResult loaded = component_take(run.con, std::move(member), length, addin.name, addin);
    if (loaded == LoadResult::refused) return ADD_FAILED_WITH_BIT;
    if (loaded == LoadResult::missing) return no_component(run, addin, opt.option_code, missing_name);
    return ADD_DONE;
}

// Converts a bitmap into the planar logo file, with the tag the image's
// boards draw, or for an EPA option into the layout the image's EPA
// component has (or --epa-form asks), and packs it under `stored_name`
// (none: the logo file's own name).
BitmapPack pack_bitmap(RunContext& run, OptionContext& opt, const std::vector<uint8_t>& bitmap,
                       const std::string& bitmap_name, const std::string& shown, const std::string* stored_name,
                       AddIn& addin) {
    bool epa = takes_epa_form(opt.option_code);
    uint16_t reserve_epa = epa ? 0 : 1;
    uint16_t reserve_black_white = epa ? 0 : run.image.geometry.logo_flag;
    const std::string logo = run_file(run, LOGO_WORK_FILE);
    // Packed under the logo file's own name, not the private folder's path.
    const std::string own_name = LOGO_WORK_FILE;
    if (!work_name_free(run, logo)) return BitmapPack::failed;
    bool converted = false;
    EpaAddPlan plan;
    if (epa) plan = epa_add_plan(run, opt.target.component_id);
    if (plan.form == FolderForm::cells) {
        converted = convert_epa_bitmap(run.con, bitmap, bitmap_name, logo, plan.icon);
        if (converted && !plan.icon_found)
            console_error_printf(run.con, "%s holds no EPA icon: the %zu icon bytes are zeros\n", run.image_name.c_str(),
                                 EPA_ICON_BYTES);
    } else {
        LogoTagChoice tag = logo_tag_choice(run, opt.target.component_id);
        converted = convert_logo_bitmap(run.con, bitmap, bitmap_name, logo, reserve_epa, reserve_black_white, tag.tag);
        if (converted) opt.logo_tag_notice = logo_tag_notice(run.image.geometry, tag, shown);
        if (!opt.logo_tag_notice.empty()) console_error_printf(run.con, "%s\n", opt.logo_tag_notice.c_str());
    }
    bool ok = converted && pack(run, opt, logo, stored_name ? stored_name : &own_name, addin);
    file_remove(logo);
    // The converter's line says why: no "Not found" after it.
    if (!converted) return BitmapPack::refused;
    return ok ? BitmapPack::packed : BitmapPack::failed;
}

unsigned bitmap_colours_held(RunContext& run, const OptionContext& opt) {
    if (!takes_epa_form(opt.option_code)) return logo_free_entries(1, run.image.geometry.logo_flag);
    if (epa_add_plan(run, opt.target.component_id).form == FolderForm::cells) return EPA_CELLS_COLOURS;
    return logo_free_entries(0, 0);
}

const char* bitmap_logo_word(const OptionContext& opt) { return takes_epa_form(opt.option_code) ? "EPA logo" : "logo"; }

OpResult load_kbc(RunContext& run, int option, const std::string& file, const std::vector<uint8_t>& bytes,
                  AddIn& addin) {
    uint32_t length = kbc_file_check(run.con, bytes.data(), bytes.size());
    if (length == 0) return no_component(run, addin, option, file);
    if (!kbc_block_load(bytes, length, addin)) {
        // The block says it is longer than the file.
        console_message(run.con, "This file not Keyboard Control ROM\n");
        return no_component(run, addin, option, file);
    }
    announce(run, file);
    return ADD_DONE;
}
