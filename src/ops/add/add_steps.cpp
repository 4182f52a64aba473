// The steps the add-in from the command line and the default files share.
#include "ops/add/add_steps.h"

#include <cstring>

#include "image/kbc.h"
#include "image/option_table.h"
#include "lzh/member.h"
#include "lzh/unpack.h"
#include "ops/add/component_file.h"
#include "ops/add/default_table.h"
#include "ops/convert/epa_choice.h"
#include "ops/convert/epa_convert.h"
#include "ops/convert/logo_convert.h"
#include "ops/convert/logo_tag_choice.h"
#include "platform/files.h"

namespace {

// Bitmaps of the EPA kinds keep the EPA palette; all other bitmaps take the logo form.
bool takes_epa_form(int option) {
    return option == OPT_EPA || option == OPT_EPA1 || (option >= OPT_EPA2 && option < OPT_EPA2 + 6);
}

}  // namespace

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

// No component file: the option fails, naming the missing file where its
// kind does; a file that failed to read has been named already.
OpResult no_component(RunContext& run, int option, const std::string& name) {
    if (run.codec.core.read_failed) return ADD_FAILED_WITH_BIT;
    if (names_missing_file(option)) console_highlight_printf(run.con, "Not found %s file !!!", name.c_str());
    else console_write(run.con, "\n");
    return ADD_FAILED_WITH_BIT;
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
        refuse_too_large(run, name, size);
        return true;
    }
    return false;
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

// Packs into the run's own "bios.rom", which the combine reads, and leaves a
// copy of it for the user. A copy that can't be left is said, but the add
// goes on: the image is what the run is for.
bool pack_into_work_file(RunContext& run, OptionContext& opt, const std::string& source, const std::string* stored_name,
                         const std::string& load_address, bool show) {
    opt.work_name = run_file(run, WORK_FILE);
    // Without a private folder the pack itself writes in the current folder.
    if (!work_name_free(run, opt.work_name)) return false;
    if (!pack_file(run.codec, run.con, source, show, stored_name, load_address, opt.work_name, private_dir(run.work)))
        return false;
    const std::string visible = left_work_path(run, WORK_FILE);
    CommitNotes notes;
    bool left = visible == opt.work_name || file_copy(opt.work_name, visible, notes);
    console_lines(run.con, notes.warnings);
    if (!left) console_error_printf(run.con, "Can't leave %s: %s\n", visible.c_str(), notes.error.c_str());
    return true;
}

}  // namespace

bool pack(RunContext& run, OptionContext& opt, const std::string& source, const std::string* stored_name) {
    return pack_into_work_file(run, opt, source, stored_name, opt.target.load_address, !run.settings.quiet);
}

bool pack_quietly(RunContext& run, OptionContext& opt, const std::string& source, const std::string& stored_name,
                  const std::string& load_address) {
    return pack_into_work_file(run, opt, source, &stored_name, load_address, false);
}

// Loads the work file the pack just wrote.
OpResult load_packed(RunContext& run, OptionContext& opt, const std::string& missing_name, AddIn& addin) {
    LoadResult loaded = component_load(run.con, opt.work_name, addin.name, addin);
    if (loaded == LoadResult::refused) return ADD_FAILED_WITH_BIT;
    if (loaded == LoadResult::missing) return no_component(run, opt.option_code, missing_name);
    return ADD_DONE;
}

// Converts a bitmap into the planar logo file, with the tag the image's
// boards draw, or for an EPA option into the layout the image's EPA
// component has (or --epa-form asks), and packs it under `stored_name`
// (none: the logo file's own name).
bool pack_bitmap(RunContext& run, OptionContext& opt, const std::string& bitmap, const std::string& shown,
                 const std::string* stored_name) {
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
        LogoTagChoice tag = logo_tag_choice(run, opt.target.component_id);
        converted = convert_logo_bitmap(run.con, bitmap, logo, reserve_epa, reserve_black_white, tag.tag);
        if (converted) opt.logo_tag_notice = logo_tag_notice(run.image.geometry, tag, shown);
        if (!opt.logo_tag_notice.empty()) console_error_printf(run.con, "%s\n", opt.logo_tag_notice.c_str());
    }
    bool ok = converted && pack(run, opt, logo, stored_name ? stored_name : &own_name);
    file_remove(logo);
    return ok;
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
    return ADD_DONE;
}
