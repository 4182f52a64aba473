// The build: the folder checked whole, then base.bin's chain edited the way
// the release and add runs would edit it.
#include "ops/build/build.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "image/chain.h"
#include "image/option_table.h"
#include "image/splice.h"
#include "lzh/member.h"
#include "lzh/unpack.h"
#include "ops/add/addin.h"
#include "ops/add/combine.h"
#include "ops/build/manifest.h"
#include "ops/convert/epa_convert.h"
#include "ops/convert/logo_bitmap.h"
#include "ops/readers/add_back.h"
#include "ops/readers/chain_model.h"
#include "ops/readers/member_check.h"
#include "ops/readers/sha256.h"
#include "platform/files.h"
#include "platform/folder.h"

namespace {

constexpr uint64_t MAX_MANIFEST_BYTES = 4u << 20;

// One manifest entry with what the checks found out about it.
struct Planned {
    const ManifestEntry* entry = nullptr;
    const ModelElement* element = nullptr;  // the element of base.bin it names, if any
    BuildAction action = BuildAction::kept;
    std::string path;                       // the file in the folder
    int option = 0;                         // the add option for a changed or new file
    std::string address;
};

// The chain as one run of bytes: the first half from walk_start to
// area_end, then the second half (when the walk goes on into it), in the
// order a walk meets them.
struct Span {
    uint64_t file_offset;
    uint32_t length;
};

std::vector<Span> chain_spans(const ImageGeometry& g) {
    uint32_t start = std::min(g.walk_start, g.area_end);
    std::vector<Span> spans = {{half_file_offset(g, initial_half(g)) + uint64_t{start}, g.area_end - start}};
    if (has_second_half(g)) spans.push_back({half_file_offset(g, 2), g.area_end});
    return spans;
}

std::vector<uint8_t> chain_read(const ImageState& image) {
    std::vector<uint8_t> bytes;
    for (const Span& s : chain_spans(image.geometry)) {
        size_t at = bytes.size();
        bytes.resize(at + s.length, 0xFF);
        image_read(image, s.file_offset, bytes.data() + at, s.length);
    }
    return bytes;
}

// Puts the run back (padded with erased flash, cut to the area) and reloads the window.
void chain_write(ImageState& image, std::vector<uint8_t> bytes) {
    size_t at = 0;
    for (const Span& s : chain_spans(image.geometry)) {
        bytes.resize(std::max(bytes.size(), at + s.length), 0xFF);
        image_write(image, s.file_offset, bytes.data() + at, s.length);
        at += s.length;
    }
    window_load(image, initial_half(image.geometry));
}

uint64_t chain_file_offset(const ImageGeometry& g, uint64_t pos) {
    for (const Span& s : chain_spans(g)) {
        if (pos < s.length) return s.file_offset + pos;
        pos -= s.length;
    }
    return 0;
}

struct Walked {
    ElementKind kind;
    uint32_t p;      // window position in its half
    uint8_t half;
    uint64_t pos;    // place in the chain run
    uint32_t size;
};

// The elements a walk of the chain meets, as the combine's own check walks
// it; the window is left on the first half.
std::vector<Walked> walk_chain(ImageState& image) {
    const ImageGeometry& g = image.geometry;
    std::vector<Walked> walked;
    window_load(image, initial_half(g));
    uint32_t p = walk_begin(image);
    uint64_t second = g.area_end - std::min(g.walk_start, g.area_end);
    for (;;) {
        Element e = classify_element(image, p);
        if (e.kind == ElementKind::end_of_chain || e.kind == ElementKind::unrecognised) break;
        bool in_second = has_second_half(g) && image.half_state == 2;
        walked.push_back({e.kind, p, image.half_state, in_second ? second + p : p - g.walk_start, e.size});
        if (walk_advance(image, p, e.size) == Advance::margin) break;
    }
    window_load(image, initial_half(g));
    return walked;
}

// The stored bytes with another name: the header's other bytes, the packed
// data and the trailing byte as they were.
std::vector<uint8_t> with_name(const std::vector<uint8_t>& stored, const std::string& name) {
    uint8_t size = stored[HDR_SIZE];
    uint8_t old_length = stored[HDR_NAME_LENGTH];
    std::vector<uint8_t> out;
    out.reserve(stored.size() + name.size());
    out.insert(out.end(), stored.begin(), stored.begin() + HDR_NAME);
    for (char c : name) out.push_back(static_cast<uint8_t>(c));
    out.insert(out.end(), stored.begin() + HDR_NAME + old_length, stored.end());
    out[HDR_SIZE] = static_cast<uint8_t>(size - old_length + name.size());
    out[HDR_NAME_LENGTH] = static_cast<uint8_t>(name.size());
    out[HDR_SUM] = header_checksum(out.data() + HDR_METHOD, out[HDR_SIZE]);
    return out;
}

void with_fields(std::vector<uint8_t>& stored, uint16_t id, uint16_t load_offset) {
    put_le16(stored.data() + HDR_COMPONENT_ID, id);
    put_le16(stored.data() + HDR_LOAD_OFFSET, load_offset);
    stored[HDR_SUM] = header_checksum(stored.data() + HDR_METHOD, stored[HDR_SIZE]);
}

// Whether a component's header can be read whole from its stored bytes.
bool header_whole(const std::vector<uint8_t>& stored) {
    return stored.size() > HDR_NAME && stored[HDR_SIZE] >= HDR_FIXED_BYTES &&
           stored[HDR_NAME_LENGTH] <= stored[HDR_SIZE] - HDR_FIXED_BYTES + 0u && stored.size() >= stored[HDR_SIZE] + 2u;
}

// The bytes --extract-all writes for an element's data in that form; none
// (no file can equal it) when the data has not that form's layout.
std::optional<std::vector<uint8_t>> written_form(ManifestEntry::Form form, const std::vector<uint8_t>& data) {
    switch (form) {
    case ManifestEntry::Form::raw: return data;
    case ManifestEntry::Form::bitmap: return logo_bitmap(data);
    case ManifestEntry::Form::cells: {
        std::vector<uint8_t> bitmap = epa_bitmap_that_builds_back(data.data(), data.size());
        // A layout that does not build back is written as it is.
        return bitmap.empty() ? data : bitmap;
    }
    }
    return data;
}

// Kept and header-edited elements stay where they are in the chain.
bool stays_in_place(const Planned& p) { return p.action == BuildAction::kept || p.action == BuildAction::header; }

bool equal_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    uint64_t size = 0;
    // An empty element is an empty file: file_holds is not asked about no bytes at all.
    return file_size(path, size) && size == bytes.size() && (bytes.empty() || file_holds(path, bytes));
}

std::string option_text(int option) { return option_entry(option).text; }

struct Build {
    RunContext& run;
    const std::string& folder;
    Console& con;
    Manifest manifest;
    std::unique_ptr<ImageState> image{new ImageState};
    ChainModel model;
    std::vector<Planned> plan;
    BuildResult result;

    bool refuse(const std::string& line) {
        console_error_printf(con, "%s\n", line.c_str());
        return false;
    }
    std::string place(size_t k, const char* field) const {
        return std::string(MANIFEST_FILE) + ": files[" + std::to_string(k) + "]." + field;
    }

    bool read_manifest();
    bool check_files();
    bool read_base();
    bool match_elements();
    bool classify();
    bool edit();
    bool append(const Planned& p);
    bool check_result(size_t kept_kbc, size_t placed_count);
};

bool Build::read_manifest() {
    if (!file_is_folder(folder)) return refuse(folder + " is not a folder");
    switch (folder_entry(folder, MANIFEST_FILE)) {
    case FolderEntry::file: break;
    case FolderEntry::missing: return refuse(folder + " has no manifest.json: it is not a folder written by --extract-all");
    case FolderEntry::not_regular: return refuse(folder_file(folder, MANIFEST_FILE) + " is not a regular file");
    case FolderEntry::leads_out: return refuse(folder_file(folder, MANIFEST_FILE) + " is a symbolic link out of " + folder);
    }
    // A manifest is a few kilobytes; one of megabytes is no manifest of an image.
    uint64_t size = 0;
    if (file_size(folder_file(folder, MANIFEST_FILE), size) && size > MAX_MANIFEST_BYTES)
        return refuse(folder_file(folder, MANIFEST_FILE) + " is too large for a manifest (over 4 MB)");
    std::vector<uint8_t> bytes;
    if (!file_read_all(folder_file(folder, MANIFEST_FILE), bytes)) return refuse(folder_file(folder, MANIFEST_FILE) + " can't be read");
    std::string error;
    if (!manifest_read(std::string(bytes.begin(), bytes.end()), manifest, error)) return refuse(error);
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
        if (!e.index) continue;
        auto [index_at, new_index] = indexes.emplace(*e.index, k);
        if (!new_index)
            return refuse(place(k, "index") + ": element " + std::to_string(*e.index) + " is listed twice (files[" +
                          std::to_string(index_at->second) + "])");
    }
    return true;
}

bool Build::check_files() {
    auto usable = [&](const std::string& name, bool listed) {
        std::string path = folder_file(folder, name);
        switch (folder_entry(folder, name)) {
        case FolderEntry::file: return true;
        case FolderEntry::missing:
            if (listed) return refuse(name + " is listed in manifest.json but missing; remove its entry to drop the component");
            return refuse(path + " is missing");
        case FolderEntry::not_regular: return refuse(path + " is not a regular file");
        case FolderEntry::leads_out: return refuse(path + " is a symbolic link that leads out of " + folder);
        }
        return false;
    };
    if (!usable(BASE_FILE, false)) return false;
    for (const ManifestEntry& e : manifest.files)
        if (!usable(e.file, true)) return false;
    std::vector<std::string> names;
    if (!folder_names(folder, names)) return refuse(folder + " can't be read");
    for (const std::string& name : names) {
        // Hidden names (a version-control folder, an editor's backup) are
        // the user's; no entry can name them.
        if (name == MANIFEST_FILE || name == BASE_FILE || name[0] == '.') continue;
        bool named = std::any_of(manifest.files.begin(), manifest.files.end(),
                                 [&](const ManifestEntry& e) { return e.file == name; });
        if (named) continue;
        if (run.settings.strict) return refuse(name + " is in the folder but not in manifest.json; nothing is built (--strict)");
        console_error_printf(con, "%s is in the folder but not in manifest.json; it is left out\n", name.c_str());
    }
    return true;
}

bool Build::read_base() {
    ImageState& im = *image;
    if (!file_read_all(folder_file(folder, BASE_FILE), im.file)) return refuse(folder_file(folder, BASE_FILE) + " can't be read");
    if (im.file.size() != manifest.base_size || sha256_hex(im.file.data(), im.file.size()) != manifest.base_sha256)
        return refuse("base.bin does not match the size and sha256 that manifest.json gives for it");
    if (im.file.size() < IMAGE_MIN_SIZE) return refuse("base.bin is not a BIOS image: it holds fewer than 131072 bytes");
    probe_image(im);
    model = chain_model_build(im);
    std::string problem = family_problem(im, model);
    if (!problem.empty()) return refuse("base.bin is not a BIOS image of this family: " + problem);
    return true;
}

bool Build::match_elements() {
    for (size_t k = 0; k < manifest.files.size(); ++k) {
        const ManifestEntry& e = manifest.files[k];
        Planned p;
        p.entry = &e;
        p.path = folder_file(folder, e.file);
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
            MemberData data = member_data(run.codec, con, *m, budget);
            bool same = false;
            if (m->kind == ModelKind::kbc) {
                same = equal_file(p.path, m->stored);
            } else if (data.unpacked) {
                std::optional<std::vector<uint8_t>> written = written_form(e.form, data.bytes);
                same = written && equal_file(p.path, *written);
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
        result.removed.push_back({m.index, item_label(m), m.kind == ModelKind::kbc ? std::string() : m.name});
    }
    return true;
}

// Through the add path, as "tarven IMAGE OPTION FILE" from inside the folder:
// then stored under the entry's name (default: the file's own).
bool Build::append(const Planned& p) {
    const ManifestEntry& e = *p.entry;
    std::vector<std::string> args = {"tarven", option_text(p.option)};
    if (p.option == OPT_OTHER) args.push_back(p.address);
    args.push_back(p.path);
    if (p.option == OPT_ISA && !p.address.empty()) args.push_back(p.address);

    std::string out, err, record;
    Console quiet = console_capture(&out, &err);
    quiet.message_record = &record;
    RunSettings settings = run.settings;
    settings.quiet = true;
    // A character-layout EPA entry is made in that layout again, with the
    // icon its manifest keeps, as "/epa FILE" onto base.bin would make it
    // from the component it replaces (which the build has taken out).
    if (e.form == ManifestEntry::Form::cells) {
        settings.epa_form = EpaFormChoice::cells;
        settings.epa_icon = e.icon;
    }
    // A build leaves no work file anywhere: bios.rom and the rest stay in the run's own folder.
    WorkPaths work = run.work;
    work.visible_dir = private_dir(run.work);
    if (work.visible_dir.empty()) return refuse("tarven: can't make a private work folder");
    RunContext inner{quiet, *image, run.codec, args, run.image_name, run.slots, settings, work};
    OptionContext opt;
    opt.option_index = 1;
    opt.option_code = p.option;
    auto failed = [&]() {
        console_flush(quiet);
        std::string text = err + record;
        if (text.empty()) text = out;
        // The add's first word on it is the reason; what follows it ("Not
        // found ... !!!") only repeats that the add failed.
        size_t start = text.find_first_not_of('\n');
        std::string line = start == std::string::npos ? "" : text.substr(start, text.find('\n', start) - start);
        if (line.empty()) line = "the " + args[1] + " add refused it";
        if (line.find(p.path) == std::string::npos) line = p.path + ": " + line;
        return refuse(line);
    };
    if (!derive_identifier(quiet, p.option, args, opt.option_index, image->geometry, opt.target)) return failed();
    opt.option_alone = false;
    AddIn addin;
    {
        OpResult prepared = addin_prepare(inner, opt, addin);
        if (prepared.outcome != Outcome::done) return failed();
        // The add stores the file's name, as typed inside the folder; an
        // entry of an element keeps the element's name only when edited.
        bool name_edited = e.name && (!p.element || *e.name != p.element->name);
        std::string wanted = name_edited ? *e.name : e.file;
        if (p.option != OPT_KBC && header_whole(addin.component)) {
            std::string stored(addin.component.begin() + HDR_NAME,
                               addin.component.begin() + HDR_NAME + addin.component[HDR_NAME_LENGTH]);
            // The path was typed for the add; an archive member's own name stays unless the entry names one.
            if ((stored == p.path || name_edited) && stored != wanted) {
                addin.component = with_name(addin.component, wanted);
                addin.stored_size = static_cast<uint32_t>(addin.component.size());
            }
        }
    }
    OpResult combined = combine_component(inner, opt, addin);
    if (combined.outcome != Outcome::done) return failed();
    // An id or load offset the entry gives, where the add gave another: an
    // entry of base.bin's element that keeps the element's values takes
    // what the add gave (the slot it found free), as the release and add would.
    auto edited = [&](const std::optional<uint16_t>& v, uint16_t original) -> std::optional<uint16_t> {
        if (!v || (p.element && *v == original)) return std::nullopt;
        return v;
    };
    std::optional<uint16_t> id = edited(e.id, p.element ? p.element->component_id : 0);
    std::optional<uint16_t> load_offset = edited(e.load_offset, p.element ? p.element->load_offset : 0);
    if (p.option != OPT_KBC && (id || load_offset)) {
        std::vector<Walked> walked = walk_chain(*image);
        std::vector<uint8_t> chain = chain_read(*image);
        if (walked.empty()) return failed();
        const Walked& last = walked.back();
        std::vector<uint8_t> stored(chain.begin() + last.pos,
                                    chain.begin() + std::min<uint64_t>(chain.size(), last.pos + last.size));
        if (!header_whole(stored)) return failed();
        with_fields(stored, id.value_or(le16(&stored[HDR_COMPONENT_ID])), load_offset.value_or(le16(&stored[HDR_LOAD_OFFSET])));
        std::copy(stored.begin(), stored.begin() + stored[HDR_SIZE] + 2, chain.begin() + last.pos);
        chain_write(*image, chain);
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
        const Walked& w = now[out[n]];
        window_load(im, w.half);
        splice_out(im, w.p, w.size);
        window_store(im);
        window_load(im, initial_half(im.geometry));
    }

    // Changed and new files go where the add puts them: the block first, then the others in order.
    std::vector<const Planned*> appended;
    for (const Planned& p : plan)
        if (p.option == OPT_KBC && !stays_in_place(p)) appended.push_back(&p);
    for (const Planned& p : plan)
        if (p.option != OPT_KBC && !stays_in_place(p)) appended.push_back(&p);
    for (const Planned* p : appended)
        if (!append(*p)) return false;
    return check_result(chained.size() - out.size(), appended.size());
}

// The result walked again: it must show the kept elements and the placed ones, in that order.
bool Build::check_result(size_t kept, size_t placed) {
    std::vector<Walked> walked = walk_chain(*image);
    if (walked.size() != kept + placed)
        return refuse("the built chain walks as " + std::to_string(walked.size()) + " elements, not the " +
                      std::to_string(kept + placed) +
                      " placed (an add replaced a duplicate ROM, or an element would begin in the area's last 64 bytes); nothing is written");
    const ImageGeometry& g = image->geometry;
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
            placed_entry.file_offset = chain_file_offset(g, walked[w].pos);
            placed_entry.stored_size = walked[w].size;
            ++w;
        }
        result.placed.push_back(placed_entry);
    }
    uint64_t capacity = 0;
    for (const Span& s : chain_spans(g)) capacity += s.length;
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
    return "kept";
}

BuildResult build_folder(RunContext& run, const std::string& folder) {
    Build b{run, folder, run.con, {}, std::make_unique<ImageState>(), {}, {}, {}};
    if (!b.read_manifest() || !b.check_files() || !b.read_base() || !b.match_elements() || !b.classify()) return {};
    bool untouched = b.result.removed.empty() &&
                     std::all_of(b.plan.begin(), b.plan.end(), [](const Planned& p) { return p.action == BuildAction::kept; });
    b.result.checksum_offset = b.image->geometry.checksum_offset;
    if (untouched) {
        // base.bin itself, whose walk the entries were just checked against.
        if (!b.check_result(walk_chain(*b.image).size(), 0)) return {};
        b.result.image = std::move(b.image->file);
        b.result.identical = true;
    } else {
        std::vector<uint8_t> base = b.image->file;
        if (!b.edit()) return {};
        b.result.image = std::move(b.image->file);
        b.result.identical = b.result.image == base;
    }
    b.result.built = true;
    return b.result;
}
