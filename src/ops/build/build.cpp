// The build: the folder checked whole, then base.bin's chain edited the way
// the release and add runs would edit it.
#include "ops/build/build.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "common/sha256.h"
#include "image/chain.h"
#include "image/chain_model.h"
#include "image/chain_run.h"
#include "image/member_check.h"
#include "image/option_table.h"
#include "lzh/member.h"
#include "lzh/unpack.h"
#include "ops/build/build_plan.h"
#include "ops/build/entry_add.h"
#include "ops/build/folder_slot.h"
#include "ops/build/manifest.h"
#include "ops/build/stored_header.h"
#include "ops/convert/component_kinds.h"
#include "ops/convert/microcode_folder.h"
#include "ops/list/microcode.h"
#include "ops/microcode/boot_block_slot.h"
#include "ops/readers/add_back.h"
#include "ops/readers/readers.h"
#include "common/sha256.h"
#include "image/chain_model.h"
#include "image/member_check.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/folder_read.h"

namespace {

constexpr uint64_t MAX_MANIFEST_BYTES = 4u << 20;
// No element unpacks to more than the readers' limit: a larger file is no
// file the extract wrote, and is not read just to be hashed.
constexpr uint64_t MAX_HASHED_FILE = READER_UNPACK_BUDGET;

// The extract's record of the file still holds: base.bin is the image it
// was written from (its size and sha256 were checked), the entry still
// describes the element (index, offset and stored size were checked), and
// the file has the digest the extract gave it. The element is then kept
// without being unpacked.
bool recorded_file_holds(const ManifestEntry& e, const FolderFile& file) {
    if (!e.sha256 || !e.index || !e.file_offset || !e.stored_size || file.size > MAX_HASHED_FILE) return false;
    std::vector<uint8_t> held;
    return folder_file_read(file, file.size, held) && held.size() == file.size &&
           sha256_hex(held.data(), held.size()) == *e.sha256;
}

// The same for a folder of parts: the digest is that of the files joined.
bool recorded_parts_hold(const ManifestEntry& e, const FolderParts& parts) {
    return e.sha256 && e.index && e.file_offset && e.stored_size &&
           sha256_hex(parts.joined.data(), parts.joined.size()) == *e.sha256;
}

// Kept and header-edited elements stay where they are in the chain.
bool stays_in_place(const Planned& p) { return p.action == BuildAction::kept || p.action == BuildAction::header; }

// Whether the file holds these bytes: read only when its size says it may.
bool equal_file(const FolderFile& file, const std::vector<uint8_t>& bytes) {
    if (file.size != bytes.size()) return false;
    std::vector<uint8_t> held;
    return folder_file_read(file, bytes.size(), held) && held == bytes;
}

struct Build {
    RunContext& run;
    const std::string& folder;
    Console& con;
    Manifest manifest;
    std::unique_ptr<ImageState> image{new ImageState};
    ChainModel model;
    std::vector<Planned> plan;
    BuildResult result;
    // The folder and its files, each opened once and read through its
    // descriptor: a name swapped after the checks leads nowhere.
    OpenFolder dir;
    FolderFile base_file;
    std::vector<FolderFile> listed;  // the file of each manifest entry, in its order
    std::vector<FolderParts> parts;  // the same for an entry of a form held as a folder: its files, read
    std::vector<bool> missing;       // the entry's file is not in the folder: its element is released
    std::vector<std::pair<const ModelElement*, std::string>> released;  // those elements, with their files
    std::vector<const ModelElement*> emptied;  // of those, the ones whose folder of parts is there but empty
    // boot-block-update.bin as read since the checks (none: not listed, or
    // missing), where base.bin's slot lies, and whether the file is not the
    // slot's bytes there.
    std::optional<std::vector<uint8_t>> slot_file;
    uint64_t slot_at = 0;
    bool slot_changed = false;

    bool refuse(const std::string& line) {
        console_error_printf(con, "%s\n", line.c_str());
        return false;
    }
    std::string path_of(const std::string& name) const { return folder_file(folder, name); }
    std::string place(size_t k, const char* field) const {
        return std::string(MANIFEST_FILE) + ": files[" + std::to_string(k) + "]." + field;
    }

    bool read_manifest();
    bool usable(const std::string& name, bool* gone, FolderFile& file);
    bool read_parts(size_t k, bool& gone);
    bool check_files();
    bool match_slot();
    bool parts_fit(const Planned& p, const std::vector<uint8_t>& data);
    bool read_base();
    bool match_elements();
    bool classify();
    bool edit();
    bool check_result(size_t kept_kbc, size_t placed_count);
};

bool Build::read_manifest() {
    if (!folder_open(dir, folder)) {
        if (errno == ENOTDIR || errno == ENOENT) return refuse(folder + " is not a folder");
        return refuse(folder + " can't be read");
    }
    const std::string path = path_of(MANIFEST_FILE);
    FolderFile file;
    switch (folder_open_file(dir, MANIFEST_FILE, file)) {
    case FolderEntry::file: break;
    case FolderEntry::missing: return refuse(folder + " has no manifest.json: it is not a folder written by --extract-all");
    case FolderEntry::dangling: return refuse(path + " is a symbolic link to nothing");
    case FolderEntry::not_regular: return refuse(path + " is not a regular file");
    case FolderEntry::leads_out: return refuse(path + " is a symbolic link out of " + folder);
    case FolderEntry::link_loop: return refuse(path + " is a link loop");
    case FolderEntry::unreadable: return refuse(path + " can't be read");
    }
    // A manifest is a few kilobytes; one of megabytes is no manifest of an image.
    const std::string too_large = path + " is too large for a manifest (over 4 MB)";
    if (file.size > MAX_MANIFEST_BYTES) return refuse(too_large);
    std::vector<uint8_t> bytes;
    if (!folder_file_read(file, MAX_MANIFEST_BYTES, bytes)) return refuse(path + " can't be read");
    if (bytes.size() > MAX_MANIFEST_BYTES) return refuse(too_large);
    std::string error;
    if (!manifest_read(std::string(bytes.begin(), bytes.end()), manifest, error)) return refuse(error);
    result.at = manifest.at;
    // One file, one index, each once (names compared as the extract hands them out: case ignored).
    std::map<std::string, size_t> files;
    std::map<unsigned, size_t> indexes;
    for (size_t k = 0; k < manifest.files.size(); ++k) {
        const ManifestEntry& e = manifest.files[k];
        std::string folded = e.file;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        auto [file_at, new_file] = files.emplace(folded, k);
        if (!new_file)
            return refuse(place(k, "file") + ": \"" + e.file + "\" is listed twice (files[" + std::to_string(file_at->second) + "])");
        if (manifest.boot_block_update && folded == BOOT_BLOCK_UPDATE_FILE)
            return refuse(place(k, "file") + ": \"" + e.file + "\" is listed twice (boot_block_update)");
        if (!e.index) continue;
        auto [index_at, new_index] = indexes.emplace(*e.index, k);
        if (!new_index)
            return refuse(place(k, "index") + ": element " + std::to_string(*e.index) + " is listed twice (files[" +
                          std::to_string(index_at->second) + "])");
    }
    return true;
}

// A listed file that is not there at all releases its element (decided
// with the element): `gone` is set; a link to nothing is no removal, but a
// fault. Without `gone`, a missing file is a fault too.
bool Build::usable(const std::string& name, bool* gone, FolderFile& file) {
    std::string path = path_of(name);
    switch (folder_open_file(dir, name, file)) {
    case FolderEntry::file: return true;
    case FolderEntry::missing:
        if (gone) return *gone = true;
        return refuse(path + " is missing");
    case FolderEntry::dangling: return refuse(path + " is a symbolic link to nothing");
    case FolderEntry::not_regular: return refuse(path + " is not a regular file");
    case FolderEntry::leads_out: return refuse(path + " is a symbolic link that leads out of " + folder);
    case FolderEntry::link_loop: return refuse(path + " is a link loop");
    case FolderEntry::unreadable: return refuse(path + " can't be read: " + std::strerror(file.error));
    }
    return false;
}

// The folder of parts of entry k, read whole: every file it lists, in order
// (one that is not there leaves its part out), and nothing in it that it
// does not list. `gone` when the folder itself is not there.
bool Build::read_parts(size_t k, bool& gone) {
    const ManifestEntry& e = manifest.files[k];
    const std::string path = path_of(e.file);
    OpenFolder sub;
    switch (folder_open_sub(dir, e.file, sub)) {
    case FolderEntry::file: break;
    case FolderEntry::missing: return gone = true;
    case FolderEntry::dangling: return refuse(path + " is a symbolic link to nothing");
    case FolderEntry::not_regular: return refuse(path + " is not a folder");
    case FolderEntry::leads_out: return refuse(path + " is a symbolic link that leads out of " + folder);
    case FolderEntry::link_loop: return refuse(path + " is a link loop");
    case FolderEntry::unreadable: return refuse(path + " can't be read");
    }
    std::vector<std::string> names;
    if (!folder_list(sub, names)) return refuse(path + " can't be read");
    const char* key = folder_form_row(e.form).parts_key;
    for (const std::string& name : names) {
        // Hidden names are the user's here too.
        if (name[0] == '.' || std::find(e.parts.begin(), e.parts.end(), name) != e.parts.end()) continue;
        return refuse(folder_file(path, name) + " is in the folder but not in manifest.json's \"" + key + "\" of " +
                      e.file + "; nothing is built (list it there or remove it)");
    }
    FolderParts& read = parts[k];
    for (const std::string& name : e.parts) {
        const std::string inner = folder_file(e.file, name);
        FolderFile file;
        bool lost = false;
        if (!usable(inner, &lost, file)) return false;
        if (lost) {
            if (run.settings.strict)
                return refuse(path_of(inner) + " is listed in manifest.json but missing from the folder; nothing is built (--strict)");
            read.dropped.push_back(inner);
            continue;
        }
        std::vector<uint8_t> bytes;
        if (file.size > MAX_HASHED_FILE || read.joined.size() + file.size > MAX_HASHED_FILE)
            return refuse(path_of(inner) + " is too large for a part of a component");
        if (!folder_file_read(file, MAX_HASHED_FILE, bytes)) return refuse(path_of(inner) + " can't be read");
        if (read.joined.size() + bytes.size() > MAX_HASHED_FILE) return refuse(path_of(inner) + " is too large for a part of a component");
        read.joined.insert(read.joined.end(), bytes.begin(), bytes.end());
        read.names.push_back(name);
        read.bytes.push_back(std::move(bytes));
    }
    result.dropped.insert(result.dropped.end(), read.dropped.begin(), read.dropped.end());
    return true;
}

bool Build::check_files() {
    if (!usable(BASE_FILE, nullptr, base_file)) return false;
    listed.resize(manifest.files.size());
    parts.resize(manifest.files.size());
    missing.assign(manifest.files.size(), false);
    for (size_t k = 0; k < manifest.files.size(); ++k) {
        bool gone = false;
        const ManifestEntry& e = manifest.files[k];
        if (folder_form_row(e.form).parts_key ? !read_parts(k, gone) : !usable(e.file, &gone, listed[k])) return false;
        missing[k] = gone;
    }
    if (manifest.boot_block_update) {
        // Gone from the folder: the slot stays as base.bin holds it.
        FolderFile file;
        bool gone = false;
        const std::string path = path_of(BOOT_BLOCK_UPDATE_FILE);
        if (!usable(BOOT_BLOCK_UPDATE_FILE, &gone, file)) return false;
        if (gone && run.settings.strict)
            return refuse(path + " is listed in manifest.json but missing from the folder; nothing is built (--strict)");
        result.slot_missing = gone;
        if (!gone && file.size != MICROCODE_ENTRY_SIZE)
            return refuse(path + ": " + std::to_string(file.size) + " bytes; the boot-block slot holds one 2048-byte micro code update");
        std::vector<uint8_t> bytes;
        if (!gone && (!folder_file_read(file, MICROCODE_ENTRY_SIZE, bytes) || bytes.size() != MICROCODE_ENTRY_SIZE))
            return refuse(path + " can't be read");
        if (!gone) slot_file = std::move(bytes);
    }
    std::vector<std::string> names;
    if (!folder_list(dir, names)) return refuse(folder + " can't be read");
    for (const std::string& name : names) {
        // Hidden names (a version-control folder, an editor's backup) are
        // the user's; no entry can name them.
        if (name == MANIFEST_FILE || name == BASE_FILE || name[0] == '.') continue;
        if (manifest.boot_block_update && name == BOOT_BLOCK_UPDATE_FILE) continue;
        bool named = std::any_of(manifest.files.begin(), manifest.files.end(),
                                 [&](const ManifestEntry& e) { return e.file == name; });
        if (named) continue;
        if (run.settings.strict) return refuse(name + " is in the folder but not in manifest.json; nothing is built (--strict)");
        console_error_printf(con, "%s is in the folder but not in manifest.json; it is left out\n", name.c_str());
    }
    return true;
}

// boot_block_update: the slot where the extract found it, and whether the
// file is still its bytes. A changed file must be one sound update.
bool Build::match_slot() {
    const std::string place = std::string(MANIFEST_FILE) + ": boot_block_update.file_offset";
    const std::optional<SlotPlace> slot = boot_block_slot_folder(*image);
    if (!slot) return refuse(place + ": base.bin has no boot-block micro code slot the build writes");
    if (slot->file_offset != manifest.boot_block_update->file_offset)
        return refuse(place + ": base.bin's boot-block slot is at " + std::to_string(slot->file_offset) +
                      "; the manifest does not describe it");
    slot_at = slot->file_offset;
    if (!slot_file) return true;
    const std::array<uint8_t, MICROCODE_ENTRY_SIZE> held = boot_block_entry(*image, slot_at);
    slot_changed = !std::equal(held.begin(), held.end(), slot_file->begin(), slot_file->end());
    std::string fault = slot_changed ? microcode_part_fault(*slot_file, {}) : "";
    return fault.empty() || refuse(path_of(BOOT_BLOCK_UPDATE_FILE) + ": " + fault);
}

bool Build::read_base() {
    ImageState& im = *image;
    const std::string mismatch = "base.bin does not match the size and sha256 that manifest.json gives for it";
    // Its size first: a file of another size, or of one no image has, is not read.
    if (base_file.size != manifest.base_size) return refuse(mismatch);
    if (base_file.size > IMAGE_LATER_MAX) return refuse("base.bin is not a BIOS image of this family: " + family_size_problem(base_file.size));
    if (!folder_file_read(base_file, manifest.base_size, im.file)) return refuse(path_of(BASE_FILE) + " can't be read");
    if (im.file.size() != manifest.base_size || sha256_hex(im.file.data(), im.file.size()) != manifest.base_sha256)
        return refuse(mismatch);
    if (im.file.size() < IMAGE_MIN_SIZE) return refuse("base.bin is not a BIOS image: it holds fewer than 131072 bytes");
    probe_image(im);
    model = chain_model_build(im);
    std::string problem = family_problem(im, model);
    if (!problem.empty()) return refuse("base.bin is not a BIOS image of this family: " + problem);
    return !manifest.boot_block_update || match_slot();
}

bool Build::match_elements() {
    for (size_t k = 0; k < manifest.files.size(); ++k) {
        const ManifestEntry& e = manifest.files[k];
        Planned p;
        p.entry = &e;
        if (folder_form_row(e.form).parts_key) p.parts = &parts[k];
        else p.file = &listed[k];
        p.path = path_of(e.file);
        if (e.index) {
            for (const ModelElement& m : model.elements)
                if (m.index == *e.index && m.kind != ModelKind::unrecognised) p.element = &m;
            if (!p.element) return refuse(place(k, "index") + ": " + std::to_string(*e.index) + " is no element of base.bin");
            if (e.file_offset && *e.file_offset != p.element->file_offset)
                return refuse(place(k, "file_offset") + ": element " + std::to_string(*e.index) + " begins at " +
                              std::to_string(p.element->file_offset) + " in base.bin; the manifest does not describe it");
            if (e.stored_size && *e.stored_size != p.element->stored_size)
                return refuse(place(k, "stored_size") + ": element " + std::to_string(*e.index) + " is " +
                              std::to_string(p.element->stored_size) + " bytes in base.bin; the manifest does not describe it");
        }
        // The block is kept or replaced as its bytes; no form holds it in parts.
        if (p.parts && p.element && p.element->kind == ModelKind::kbc)
            return refuse(place(k, "form") + ": the keyboard-controller block is held as one file, not as \"" +
                          folder_form_name(e.form) + "\"");
        if (missing[k]) {
            if (!p.element)
                return refuse(e.file + " is listed in manifest.json as a new component but missing from the folder");
            if (p.element->kind == ModelKind::system_bios)
                return refuse(e.file + " is missing from the folder: the system BIOS can't be released; it stays base.bin's");
            if (run.settings.strict)
                return refuse(e.file + " is listed in manifest.json but missing from the folder; nothing is built (--strict)");
            released.push_back({p.element, e.file});
            continue;
        }
        // A folder of parts whose files are all gone releases its element
        // too: no component is ever left empty.
        if (p.parts && p.parts->names.empty()) {
            if (!p.element) return refuse(e.file + " is listed in manifest.json as a new component but holds none of its files");
            if (run.settings.strict)
                return refuse(e.file + " holds none of the files manifest.json lists; nothing is built (--strict)");
            released.push_back({p.element, e.file});
            emptied.push_back(p.element);
            continue;
        }
        // A name is written into a header only when it is not the element's own.
        if (e.name && e.name->size() > MAX_STORED_NAME && (!p.element || *e.name != p.element->name))
            return refuse(place(k, "name") + ": " + MANIFEST_NAME_RANGE);
        plan.push_back(p);
    }
    return true;
}

// kept, header or packed for the entries of base.bin's elements; the
// option of each file that goes through the add path.
bool Build::classify() {
    const ImageGeometry& g = image->geometry;
    UnpackBudget budget;
    unsigned last_kept = 0;
    bool any_kept = false;
    for (size_t k = 0; k < plan.size(); ++k) {
        Planned& p = plan[k];
        const ManifestEntry& e = *p.entry;
        const ModelElement* m = p.element;
        if (m) {
            // Without the record (or with a file changed since), the file is
            // compared with what the extract would write for the element now.
            bool same = p.parts ? recorded_parts_hold(e, *p.parts) : recorded_file_holds(e, *p.file);
            if (!same && m->kind == ModelKind::kbc) {
                same = equal_file(*p.file, m->stored);
            } else if (!same) {
                MemberData data = member_data(run.codec, con, *m, budget);
                std::optional<std::vector<uint8_t>> written;
                if (data.unpacked) written = folder_form_row(e.form).written(data.bytes);
                same = written && (p.parts ? *written == p.parts->joined : equal_file(*p.file, *written));
                // An older extract wrote planar EPA data as it is.
                if (!same && !p.parts && folder_form_row(e.form).older_as_is) same = equal_file(*p.file, data.bytes);
                if (!same && p.parts && !parts_fit(p, data.unpacked ? data.bytes : std::vector<uint8_t>())) return false;
            }
            bool kbc = m->kind == ModelKind::kbc;
            bool fields = !kbc && ((e.id && *e.id != m->component_id) || (e.load_offset && *e.load_offset != m->load_offset));
            bool renamed = !kbc && e.name && *e.name != m->name;
            if (m->kind == ModelKind::system_bios && (!same || fields || renamed))
                return refuse(e.file + ": a changed system BIOS is not built yet; the system BIOS stays base.bin's");
            p.action = !same ? BuildAction::packed : (fields || renamed) ? BuildAction::header : BuildAction::kept;
            if (!same) {
                AddBack back = add_back_option(g, *m);
                p.option = e.option ? e.option : lookup_option(back.option);
                p.address = !e.address.empty() || e.option ? e.address : back.address;
            } else {
                if (any_kept && m->index < last_kept)
                    return refuse(place(k, "index") + ": the kept elements must stay in base.bin's order");
                last_kept = m->index;
                any_kept = true;
            }
        } else {
            if (p.parts && !parts_fit(p, {})) return false;
            p.action = BuildAction::added;
            p.option = e.option ? e.option : OPT_OTHER;
            p.address = e.address;
            if (!e.option) {
                char text[16];
                std::snprintf(text, sizeof text, "%04X:%X", *e.id, e.load_offset.value_or(0));
                p.address = text;
            }
        }
        if (p.option == OPT_OTHER && p.address.empty() && !stays_in_place(p))
            return refuse(place(k, "address") + ": \"/other\" needs an address");
    }
    for (const ModelElement& m : model.elements) {
        if (m.kind == ModelKind::unrecognised) continue;
        bool named = std::any_of(plan.begin(), plan.end(), [&](const Planned& p) { return p.element == &m; });
        if (named) continue;
        if (m.kind == ModelKind::system_bios)
            return refuse(std::string(MANIFEST_FILE) + ": files: the system BIOS (element 0) has no entry; it stays base.bin's and can't be removed");
        std::string file;
        for (const auto& [element, name] : released)
            if (element == &m) file = name;
        bool none_left = std::find(emptied.begin(), emptied.end(), &m) != emptied.end();
        result.removed.push_back({m.index, item_label(m), m.kind == ModelKind::kbc ? std::string() : m.name, file, none_left});
    }
    return true;
}

// Every file of a changed folder of parts may be joined, by its form's rule
// (`data` the element's data as it was); what of the parts the board will
// not see is warned of, and refuses the build under --strict.
bool Build::parts_fit(const Planned& p, const std::vector<uint8_t>& data) {
    const FolderFormRow& row = folder_form_row(p.entry->form);
    for (size_t k = 0; k < p.parts->names.size(); ++k) {
        std::string fault = row.part_fault ? row.part_fault(p.parts->bytes[k], data) : "";
        if (!fault.empty()) return refuse(path_of(folder_file(p.entry->file, p.parts->names[k])) + ": " + fault);
    }
    if (!row.parts_unseen) return true;
    const std::string folder = path_of(p.entry->file);
    for (const std::string& line : row.parts_unseen(p.parts->names, p.parts->bytes)) {
        if (run.settings.strict) return refuse(folder + ": " + line + "; nothing is built (--strict)");
        console_error_printf(con, "%s: %s\n", folder.c_str(), line.c_str());
    }
    return true;
}

bool Build::edit() {
    ImageState& im = *image;
    std::vector<uint8_t> chain = chain_read(im);
    std::vector<Walked> walked = walk_chain(im);
    std::vector<const ModelElement*> chained;
    for (const ModelElement& m : model.elements)
        if (m.kind == ModelKind::kbc || m.kind == ModelKind::component) chained.push_back(&m);
    if (walked.size() < chained.size()) chained.resize(walked.size());
    // Kept elements with an edited header, where they lie: id and load
    // offset patched, a name rewritten around the same packed data (the
    // elements behind move with it). The last first, so that the places of
    // the others stay as walked.
    bool patched = false;
    for (size_t j = chained.size(); j-- > 0;) {
        const Planned* edited = nullptr;
        for (const Planned& p : plan)
            if (p.element == chained[j] && p.action == BuildAction::header) edited = &p;
        if (!edited) continue;
        const ManifestEntry& e = *edited->entry;
        const Walked& w = walked[j];
        if (w.pos + w.size > chain.size()) return refuse(e.file + ": its element does not lie whole in base.bin's area");
        std::vector<uint8_t> stored(chain.begin() + w.pos, chain.begin() + w.pos + w.size);
        if (!header_whole(stored)) return refuse(e.file + ": its header can't be read whole");
        with_fields(stored, e.id.value_or(chained[j]->component_id), e.load_offset.value_or(chained[j]->load_offset));
        if (e.name && *e.name != chained[j]->name) stored = with_name(stored, *e.name);
        chain.erase(chain.begin() + w.pos, chain.begin() + w.pos + w.size);
        chain.insert(chain.begin() + w.pos, stored.begin(), stored.end());
        patched = true;
    }
    if (patched) chain_write(im, chain);

    // Removed and changed elements come out as a release takes them: the
    // last first, so that the places of the others stay as walked.
    std::vector<size_t> out;
    for (size_t j = 0; j < chained.size(); ++j) {
        bool stays = std::any_of(plan.begin(), plan.end(), [&](const Planned& p) { return p.element == chained[j] && stays_in_place(p); });
        if (!stays) out.push_back(j);
    }
    for (size_t n = out.size(); n-- > 0;) {
        std::vector<Walked> now = walk_chain(im);
        if (out[n] >= now.size()) return refuse("base.bin's chain does not walk as before after an edit of a header; nothing is written");
        chain_cut(im, now[out[n]]);
    }

    // Changed and new files go where the add puts them: the block first, then the others in order.
    std::vector<const Planned*> appended;
    for (const Planned& p : plan)
        if (p.option == OPT_KBC && !stays_in_place(p)) appended.push_back(&p);
    for (const Planned& p : plan)
        if (p.option != OPT_KBC && !stays_in_place(p)) appended.push_back(&p);
    for (const Planned* p : appended) {
        if (!add_entry(run, *image, *p)) return false;
        // The next add walks from the first half, as the driver's next
        // option does: an add that put its component in the second half
        // leaves that half in the window.
        window_restart(im);
    }
    return check_result(chained.size() - out.size(), appended.size());
}

// The result walked again: it must show the kept elements and the placed ones, in that order.
bool Build::check_result(size_t kept, size_t placed) {
    std::vector<Walked> walked = walk_chain(*image);
    if (walked.size() != kept + placed)
        return refuse("the built chain walks as " + std::to_string(walked.size()) + " elements, not the " +
                      std::to_string(kept + placed) +
                      " placed (an add replaced a duplicate ROM, or an element would begin in the area's last 64 bytes); nothing is written");
    std::vector<const Planned*> order;
    for (const Planned& p : plan)
        if (p.element && p.element->kind == ModelKind::system_bios) order.push_back(&p);
    for (const Planned& p : plan)
        if (p.option == OPT_KBC && !stays_in_place(p)) order.push_back(&p);
    std::vector<const Planned*> rest;
    for (const Planned& p : plan) {
        if (p.element && p.element->kind == ModelKind::system_bios) continue;
        if (p.option == OPT_KBC && !stays_in_place(p)) continue;
        (stays_in_place(p) ? order : rest).push_back(&p);
    }
    order.insert(order.end(), rest.begin(), rest.end());
    size_t w = 0;
    for (const Planned* p : order) {
        BuildPlaced placed_entry{p->entry->file, p->action, 0, 0};
        if (p->element && p->element->kind == ModelKind::system_bios) {
            placed_entry.file_offset = p->element->file_offset;
            placed_entry.stored_size = p->element->stored_size;
        } else if (w < walked.size()) {
            placed_entry.file_offset = chain_file_offset(*image, walked[w].pos);
            placed_entry.stored_size = walked[w].size;
            ++w;
        }
        result.placed.push_back(placed_entry);
    }
    uint64_t capacity = 0;
    for (const Span& s : chain_spans(*image)) capacity += s.length;
    uint64_t end = walked.empty() ? 0 : walked.back().pos + walked.back().size;
    result.free = end < capacity ? capacity - end : 0;
    return true;
}

}  // namespace

const char* build_action_name(BuildAction action) {
    switch (action) {
    case BuildAction::kept: return "kept";
    case BuildAction::header: return "header";
    case BuildAction::packed: return "packed";
    case BuildAction::added: return "added";
    }
    // Reached only by a value outside the enumeration.
    return "kept";
}

BuildResult build_folder(RunContext& run, const std::string& folder) {
    Build b{run, folder, run.con, {}, std::make_unique<ImageState>(), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, 0, false};
    if (!b.read_manifest() || !b.check_files() || !b.read_base() || !b.match_elements() || !b.classify()) return {};
    bool untouched = b.result.removed.empty() && !b.slot_changed &&
                     std::all_of(b.plan.begin(), b.plan.end(), [](const Planned& p) { return p.action == BuildAction::kept; });
    b.result.checksum_offset = b.image->geometry.checksum_offset;
    b.result.page = b.image->geometry.page;
    b.result.geometry = b.image->geometry;
    const ImageGeometry& g = b.image->geometry;
    if (!untouched && is_later(g) && g.later.record == RecordStyle::flagged) {
        // Its checksum rule is not known: built as it is, or not at all.
        b.refuse("base.bin: edits of this boot-block record style are not supported; nothing written");
        return {};
    }
    if (untouched) {
        // base.bin itself, whose walk the entries were just checked against.
        if (!b.check_result(walk_chain(*b.image).size(), 0)) return {};
        b.result.image = std::move(b.image->file);
        b.result.identical = true;
    } else {
        std::vector<uint8_t> base = b.image->file;
        if (!b.edit()) return {};
        if (b.slot_changed) {
            std::string error;
            if (!folder_slot_write(*b.image, b.slot_at, *b.slot_file, error)) {
                b.refuse(error);
                return {};
            }
            b.result.slot_written = true;
        }
        b.result.image = std::move(b.image->file);
        b.result.identical = b.result.image == base;
    }
    b.result.built = true;
    // Moved out: a member is not moved by a plain return, and the image is big.
    return std::move(b.result);
}
