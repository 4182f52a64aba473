// A file of the folder through the add path, for the build.
#include "ops/build/entry_add.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "image/chain_run.h"
#include "image/identifiers.h"
#include "image/option_table.h"
#include "lzh/member.h"
#include "lzh/unpack.h"
#include "ops/add/add_steps.h"
#include "ops/add/addin.h"
#include "ops/add/combine.h"
#include "ops/build/stored_header.h"
#include "ops/convert/logo_tag_choice.h"
#include "ops/work_files.h"
#include "platform/files.h"
#include "platform/folder_read.h"

namespace {

bool refuse(RunContext& run, const std::string& line) {
    console_error_printf(run.con, "%s\n", line.c_str());
    return false;
}

std::string option_text(int option) { return option_entry(option).text; }

// The add path's run for one entry: quiet, with its messages kept for the refusal.
struct QuietAdd {
    std::string out, err, record;
    Console con = console_capture(&out, &err);
    RunSettings settings;
    WorkPaths work;
};

// The add's first word on the entry is the reason for the refusal; what
// follows it ("Not found ... !!!") only repeats that the add failed.
// The add read the copy; the user knows the file by its name in the folder,
// and names made from it (a picture's ".bmp") by that folder too.
std::string in_folder_terms(std::string text, const Planned& p, const std::string& copy) {
    if (copy.empty()) return text;
    const size_t own = p.entry->file.size();
    const std::string from = copy.substr(0, copy.size() - own), to = p.path.substr(0, p.path.size() - own);
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

std::string add_refusal(QuietAdd& q, const Planned& p, const std::string& copy) {
    console_flush(q.con);
    std::string text = in_folder_terms(q.err + q.record, p, copy);
    if (text.empty()) text = q.out;
    size_t start = text.find_first_not_of('\n');
    std::string line = start == std::string::npos ? "" : text.substr(start, text.find('\n', start) - start);
    if (line.empty()) line = "the " + option_text(p.option) + " add refused it";
    if (line.find(p.path) == std::string::npos) line = p.path + ": " + line;
    return line;
}

// The name of a folder of parts: its element's (the add of one update keeps
// the component's name), else the folder's without its ".d".
std::string parts_name(const Planned& p) {
    if (p.element) return p.element->name;
    const std::string& file = p.entry->file;
    const std::string suffix = PARTS_FOLDER_SUFFIX;
    bool ends = file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0;
    return ends ? file.substr(0, file.size() - suffix.size()) : file;
}

// The add stores the file's name, as typed inside the folder; an entry of an
// element keeps the element's name only when edited.
void store_entry_name(const Planned& p, const std::string& typed, AddIn& addin) {
    const ManifestEntry& e = *p.entry;
    bool name_edited = e.name && (!p.element || *e.name != p.element->name);
    std::string wanted = name_edited ? *e.name : p.parts ? parts_name(p) : e.file;
    if (p.option == OPT_KBC || !header_whole(addin.component)) return;
    std::string stored(addin.component.begin() + HDR_NAME,
                       addin.component.begin() + HDR_NAME + addin.component[HDR_NAME_LENGTH]);
    // The path was typed for the add; an archive member's own name stays unless the entry names one.
    if ((stored == typed || name_edited) && stored != wanted) {
        addin.component = with_name(addin.component, wanted);
        addin.stored_size = static_cast<uint32_t>(addin.component.size());
    }
}

// Sets up the add path's run for the entry; false (after the message) when
// it has nowhere to put its work files.
bool quiet_add(RunContext& run, const Planned& p, QuietAdd& q) {
    q.con.message_record = &q.record;
    q.settings = run.settings;
    q.settings.quiet = true;
    // The file's form tells the add how to make it again (the EPA layouts).
    if (auto settings = folder_form_row(p.entry->form).add_settings) settings(p.entry->icon, q.settings);
    // A logo made from an edited bitmap keeps the tag of the element it
    // replaces, which the build has taken out of the chain the add reads.
    if (p.element) {
        UnpackBudget budget;
        q.settings.logo_tag = element_logo_tag(run.codec, run.con, *p.element, budget);
    }
    // A build leaves no work file anywhere: bios.rom and the rest stay in the run's own folder.
    q.work = run.work;
    q.work.visible_dir = private_dir(run.work);
    if (q.work.visible_dir.empty()) return refuse(run, "tarven: can't make a private work folder");
    return true;
}

// An id or load offset the entry gives, where the add gave another, set in
// the header of the component the add put last: an entry of base.bin's
// element that keeps the element's values takes what the add gave (the slot
// it found free), as the release and add would.
bool set_entry_fields(ImageState& image, const Planned& p) {
    const ManifestEntry& e = *p.entry;
    auto edited = [&](const std::optional<uint16_t>& v, uint16_t original) -> std::optional<uint16_t> {
        if (!v || (p.element && *v == original)) return std::nullopt;
        return v;
    };
    std::optional<uint16_t> id = edited(e.id, p.element ? p.element->component_id : 0);
    std::optional<uint16_t> load_offset = edited(e.load_offset, p.element ? p.element->load_offset : 0);
    if (p.option == OPT_KBC || (!id && !load_offset)) return true;
    std::vector<Walked> walked = walk_chain(image);
    std::vector<uint8_t> chain = chain_read(image);
    if (walked.empty()) return false;
    const Walked& last = walked.back();
    std::vector<uint8_t> stored(chain.begin() + last.pos,
                                chain.begin() + std::min<uint64_t>(chain.size(), last.pos + last.size));
    if (!header_whole(stored)) return false;
    with_fields(stored, id.value_or(le16(&stored[HDR_COMPONENT_ID])), load_offset.value_or(le16(&stored[HDR_LOAD_OFFSET])));
    std::copy(stored.begin(), stored.begin() + stored[HDR_SIZE] + 2, chain.begin() + last.pos);
    chain_write(image, chain);
    return true;
}

// Adds the copy as the entry's file; false after the refusal.
bool add_copy(RunContext& run, RunContext& inner, QuietAdd& q, ImageState& image, const Planned& p,
              const std::string& copy) {
    OptionContext opt;
    opt.option_code = p.option;
    opt.operand = copy;
    if (p.option == OPT_ISA && !p.address.empty()) opt.isa_argument = p.address;
    // On that command line "/other" has its address next, the other options their file.
    const std::string& next = p.option == OPT_OTHER ? p.address : copy;
    if (!derive_identifier(q.con, p.option, &next, image.geometry, opt.target)) return refuse(run, add_refusal(q, p, copy));
    AddIn addin;
    if (addin_prepare(inner, opt, addin).outcome != Outcome::done) return refuse(run, add_refusal(q, p, copy));
    store_entry_name(p, copy, addin);
    if (combine_component(inner, opt, addin).outcome != Outcome::done) return refuse(run, add_refusal(q, p, copy));
    if (!set_entry_fields(image, p)) return refuse(run, add_refusal(q, p, copy));
    if (!opt.logo_tag_notice.empty())
        console_error_printf(run.con, "%s\n", in_folder_terms(opt.logo_tag_notice, p, copy).c_str());
    return true;
}

// The entry's file for the add, which reads its operand by name: a copy in
// the run's private folder, made from the descriptor the checks opened, so
// that the folder's name is never opened again. "" (after the message) when
// none could be made.
std::string entry_copy(RunContext& run, RunContext& inner, QuietAdd& q, const Planned& p) {
    // A folder of parts was read whole by the checks: its files joined.
    std::vector<uint8_t> bytes;
    const uint64_t size = p.parts ? p.parts->joined.size() : p.file->size;
    if (p.parts) bytes = p.parts->joined;
    else if (size <= UNPACK_LIMIT && !folder_file_read(*p.file, UNPACK_LIMIT, bytes)) {
        refuse(run, p.path + " can't be read");
        return "";
    }
    if (size > UNPACK_LIMIT || bytes.size() > UNPACK_LIMIT) {
        refuse_too_large(inner, p.path, std::max<uint64_t>(size, bytes.size()));
        refuse(run, add_refusal(q, p, ""));
        return "";
    }
    // No work file's name begins so; the entry's own name is a plain one.
    std::string copy = q.work.visible_dir + "in-" + p.entry->file;
    if (file_write_new(copy, bytes.data(), bytes.size()) != FileMade::done) {
        refuse(run, "tarven: can't copy " + p.path + " into the private work folder");
        return "";
    }
    return copy;
}

}  // namespace

bool add_entry(RunContext& run, ImageState& image, const Planned& p) {
    QuietAdd q;
    if (!quiet_add(run, p, q)) return false;
    RunContext inner{q.con, image, run.codec, run.image_name, run.slots, q.settings, q.work};
    const std::string copy = entry_copy(run, inner, q, p);
    if (copy.empty()) return false;
    bool added = add_copy(run, inner, q, image, p, copy);
    file_remove(copy);
    return added;
}
