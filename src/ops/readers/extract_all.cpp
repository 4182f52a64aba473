// The extract-all reader.
#include "ops/readers/readers.h"

#include <optional>
#include <string>
#include <vector>

#include "ops/convert/epa_convert.h"
#include "ops/convert/logo_bitmap.h"
#include "ops/readers/add_back.h"
#include "ops/readers/chain_model.h"
#include "ops/readers/epa_forms.h"
#include "ops/readers/json_writer.h"
#include "ops/readers/member_check.h"
#include "ops/readers/safe_names.h"
#include "ops/readers/sha256.h"
#include "ops/work_files.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/write_target.h"

namespace {

constexpr int MANIFEST_FORMAT = 1;
constexpr int FOLDER_LOCK_WAIT_MS = 10000;   // as long as a run waits for a locked image
constexpr int FOLDER_LOCK_NOTICE_MS = 1000;  // a wait this long is said

struct Written {
    const ModelElement* element;
    std::string file;
    bool verified;
    uint64_t size;
    std::optional<EpaLayout> epa;  // the layout of an EPA element's data
    std::string icon;              // the icon bytes in hex of the character layout written as a bitmap; else ""
    bool bitmap;                   // a logo written as its bitmap, not its planar bytes
};

struct LeftOut {
    const ModelElement* element;
    std::string reason;
};

const char* kind_name(ModelKind kind) {
    switch (kind) {
    case ModelKind::system_bios: return "system_bios";
    case ModelKind::kbc: return "kbc";
    case ModelKind::unrecognised: return "unrecognised";
    case ModelKind::component: break;
    }
    return "component";
}

// A logo's data in the planar layout is written as the bitmap it draws
// (EPA elements have their own forms).
bool logo_element(const ModelElement& e) { return e.kind == ModelKind::component && is_logo_family(e.component_id) && !epa_element(e); }

void json_element_ref(JsonWriter& w, const ModelElement& e) {
    json_int_member(w, "index", e.index);
    json_optional_member(w, "id", e.kind == ModelKind::kbc ? std::nullopt : std::optional<int64_t>(e.component_id));
    json_text_member(w, "item", item_label(e));
}

std::string manifest_text(RunContext& run, const std::string& folder, const std::vector<Written>& written,
                          const std::vector<LeftOut>& left_out) {
    const ImageGeometry& g = run.image.geometry;
    JsonWriter w;
    json_begin_object(w);
    json_text_member(w, "image", run.image_name);
    json_int_member(w, "size", static_cast<int64_t>(run.image.file.size()));
    json_text_member(w, "folder", folder);
    json_int_member(w, "format", MANIFEST_FORMAT);
    json_key(w, "base");
    json_begin_object(w);
    json_text_member(w, "file", BASE_FILE);
    json_int_member(w, "size", static_cast<int64_t>(run.image.file.size()));
    json_text_member(w, "sha256", sha256_hex(run.image.file.data(), run.image.file.size()));
    json_end_object(w);
    json_key(w, "files");
    json_begin_array(w);
    for (const Written& f : written) {
        const ModelElement& e = *f.element;
        bool kbc = e.kind == ModelKind::kbc;
        AddBack back = add_back_option(g, e);
        json_begin_object(w);
        json_text_member(w, "file", f.file);
        json_element_ref(w, e);
        json_optional_member(w, "load_offset", kbc ? std::nullopt : std::optional<int64_t>(e.load_offset));
        json_key(w, "name");
        if (kbc) json_null(w);
        else json_bytes(w, e.name);
        json_key(w, "option");
        if (back.option.empty()) json_null(w);
        else json_bytes(w, back.option);
        json_key(w, "address");
        if (back.address.empty()) json_null(w);
        else json_bytes(w, back.address);
        // The arguments that add the file back, in command-line order.
        json_key(w, "arguments");
        if (back.option.empty()) {
            json_null(w);
        } else {
            json_begin_array(w);
            json_bytes(w, back.option);
            if (!back.address.empty() && !back.address_after_file) json_bytes(w, back.address);
            json_bytes(w, name_as_argument(f.file));
            if (!back.address.empty() && back.address_after_file) json_bytes(w, back.address);
            json_end_array(w);
        }
        json_int_member(w, "file_offset", static_cast<int64_t>(e.file_offset));
        json_int_member(w, "stored_size", e.stored_size);
        json_text_member(w, "kind", kind_name(e.kind));
        json_key(w, "method");
        if (kbc) json_null(w);
        else json_bytes(w, e.method);
        json_optional_member(w, "crc16", kbc ? std::nullopt : std::optional<int64_t>(e.crc16));
        json_int_member(w, "size", static_cast<int64_t>(f.size));
        json_bool_member(w, "verified", f.verified);
        if (logo_element(e)) json_text_member(w, "form", f.bitmap ? "bitmap" : "raw");
        json_epa_form(w, e, f.epa);
        if (!f.icon.empty()) json_text_member(w, "icon", f.icon);
        json_end_object(w);
    }
    json_end_array(w);
    json_key(w, "left_out");
    json_begin_array(w);
    for (const LeftOut& l : left_out) {
        json_begin_object(w);
        json_element_ref(w, *l.element);
        json_key(w, "name");
        json_bytes(w, l.element->name);
        json_text_member(w, "reason", l.reason);
        json_end_object(w);
    }
    json_end_array(w);
    json_end_object(w);
    w.text.push_back('\n');
    return w.text;
}

std::string hex_text(const uint8_t* bytes, size_t n) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 0x0F];
    }
    return text;
}

// What a file of the folder would be written to. The folder's files are
// files of their own: a FIFO or device at a name is refused like a folder,
// never written into (nothing may be reading it, and the run would wait).
WriteTarget folder_target(const RunContext& run, const std::string& path) {
    WriteTarget target = write_target(path, run.settings.force);
    if (target.kind == TargetKind::stream) target.kind = TargetKind::not_regular;
    return target;
}

// A new file of the running user whatever stood at the name; another
// user's link there is replaced only under --force (without it the used
// folder was refused).
//
// The folder is written as archivers write theirs: a new name is created and
// written without a flush to disk per file (a whole image's worth would take
// many times the run), and the manifest goes last, so that a folder without
// one is plainly unfinished.
bool write_file(RunContext& run, const std::string& path, const std::vector<uint8_t>& bytes) {
    CommitNotes notes;
    WriteTarget target = folder_target(run, path);
    if (target.kind == TargetKind::fresh) {
        switch (folder_write_new(path, bytes.data(), bytes.size(), notes.error)) {
        case NewFile::written: return true;
        case NewFile::exists: break;  // a dangling link: the safe writer decides
        case NewFile::failed:
            console_error_printf(run.con, "%s is not written: %s\n", path.c_str(), notes.error.c_str());
            return false;
        }
    }
    bool written = write_target_put(target, bytes, nullptr, notes);
    console_lines(run.con, notes.warnings);
    if (written) return true;
    console_error_printf(run.con, "%s is not written: %s\n", path.c_str(), notes.error.c_str());
    return false;
}

// Whether writing `path` would replace the image (another user's link that
// --force replaces leads nowhere).
bool lands_on_image(const RunContext& run, const std::string& path) {
    WriteTarget target = write_target(path, run.settings.force);
    return target.kind == TargetKind::regular && file_same(target.path, run.image_name);
}

// Holds DIR for the whole run, so that two runs never mix their files under
// one manifest; false (after the message) when another run keeps it.
bool hold_folder(Console& con, const std::string& folder, FolderLock& lock) {
    std::string error;
    if (!folder_lock_open(lock, folder, error)) {
        console_error_printf(con, "%s; nothing is extracted\n", error.c_str());
        return false;
    }
    if (folder_lock_within(lock, FOLDER_LOCK_NOTICE_MS)) return true;
    console_error_printf(con, "waiting for another tarven run on %s...\n", folder.c_str());
    console_flush(con);
    if (folder_lock_within(lock, FOLDER_LOCK_WAIT_MS - FOLDER_LOCK_NOTICE_MS)) return true;
    console_error_printf(con, "%s is being written by another tarven run\n", folder.c_str());
    return false;
}

}  // namespace

std::string bitmap_file_name(const std::string& name) {
    size_t n = name.size();
    if (n >= 4 && name[n - 4] == '.' && (name.compare(n - 3, 3, "bmp") == 0 || name.compare(n - 3, 3, "BMP") == 0))
        return name;
    return name + ".bmp";
}

ExtractAllOutcome extract_all(RunContext& run, const std::string& folder) {
    Console& con = run.con;
    ChainModel model = chain_model_build(run.image);
    std::string not_family = family_problem(run.image, model);
    if (!not_family.empty()) {
        console_error_printf(con, "%s is not a BIOS image of this family: %s\n", run.image_name.c_str(), not_family.c_str());
        return ExtractAllOutcome::refused;
    }
    std::string error;
    FolderState state = folder_prepare(folder, error);
    FolderLock lock;
    if (state == FolderState::empty || state == FolderState::used) {
        if (!hold_folder(con, folder, lock)) return ExtractAllOutcome::refused;
        // Looked at again under the lock: a run that held it may have filled it.
        state = folder_prepare(folder, error);
    }
    switch (state) {
    case FolderState::empty: break;
    case FolderState::used:
        if (run.settings.force) break;
        console_error_printf(con, "%s already holds files; nothing is extracted (--force writes into it)\n", folder.c_str());
        return ExtractAllOutcome::refused;
    case FolderState::not_folder:
        console_error_printf(con, "%s is not a folder; nothing is extracted\n", folder.c_str());
        return ExtractAllOutcome::refused;
    case FolderState::failed:
        console_error_printf(con, "%s; nothing is extracted\n", error.c_str());
        return ExtractAllOutcome::refused;
    }

    // The manifest's name is fixed: one that leads to the image refuses the run.
    const std::string manifest = folder_file(folder, MANIFEST_FILE);
    if (lands_on_image(run, manifest)) {
        console_error_printf(con, "%s is the image of this run; nothing is extracted\n", manifest.c_str());
        return ExtractAllOutcome::refused;
    }
    // The manifest goes last: one that could not be written is found before
    // any other file is, so that no folder is left without its manifest.
    if (const char* refusal = write_target_refusal(folder_target(run, manifest))) {
        console_error_printf(con, "%s can't be written: %s; nothing is extracted\n", manifest.c_str(), refusal);
        return ExtractAllOutcome::refused;
    }
    NameSet names;
    names.taken.push_back(MANIFEST_FILE);
    names.taken.push_back(BASE_FILE);
    std::vector<Written> written;
    std::vector<LeftOut> left_out;
    // Forced into the image's own folder, base.bin may be the image itself:
    // its bytes are there already.
    const std::string base = folder_file(folder, BASE_FILE);
    bool all_ok = lands_on_image(run, base) || write_file(run, base, run.image.file);
    UnpackBudget budget;
    for (const ModelElement& e : model.elements) {
        MemberData data = member_data(run.codec, con, e, budget);
        if (!data.unpacked) {
            console_error_printf(con, "Element %u (%s) is left out: %s\n", e.index, item_label(e).c_str(), data.failure.c_str());
            left_out.push_back({&e, data.failure});
            all_ok = false;
            continue;
        }
        bool verified = e.kind == ModelKind::kbc ||
                        (data.crc == e.crc16 && data.bytes.size() == e.original_size);
        std::string wanted = safe_file_name(e.kind == ModelKind::kbc ? "" : e.name, e.index);
        std::optional<std::vector<uint8_t>> bitmap;
        if (logo_element(e)) bitmap = logo_bitmap(data.bytes);
        if (bitmap) wanted = bitmap_file_name(wanted);
        std::string file = unique_file_name(names, wanted);
        // With --force into the image's own folder, an element named like
        // the image must not replace it.
        while (lands_on_image(run, folder_file(folder, file))) file = unique_file_name(names, wanted);
        // The character layout is written as the bitmap it draws when adding
        // that bitmap back gives the same bytes; the icon, which is not part
        // of the picture, goes into the manifest.
        std::optional<EpaLayout> epa = epa_element_layout(e, data);
        std::string icon;
        if (epa && epa->form == EpaForm::cells) {
            std::vector<uint8_t> bmp = epa_bitmap_that_builds_back(data.bytes.data(), data.bytes.size());
            if (!bmp.empty()) {
                icon = hex_text(data.bytes.data() + data.bytes.size() - EPA_ICON_BYTES, EPA_ICON_BYTES);
                data.bytes = std::move(bmp);
            }
        }
        if (!write_file(run, folder_file(folder, file), bitmap ? *bitmap : data.bytes)) {
            left_out.push_back({&e, "the file could not be written"});
            all_ok = false;
            continue;
        }
        if (!verified) {
            console_error_printf(con, "Element %u (%s) written to %s does not verify: crc %04X, stored %04X\n", e.index,
                                 item_label(e).c_str(), file.c_str(), data.crc, e.crc16);
            all_ok = false;
        }
        written.push_back({&e, file, verified, data.bytes.size(), epa, icon, bitmap.has_value()});
    }
    if (!write_file(run, manifest, [&] {
            std::string text = manifest_text(run, folder, written, left_out);
            return std::vector<uint8_t>(text.begin(), text.end());
        }()))
        all_ok = false;
    if (run.settings.json) {
        console_write_data(con, manifest_text(run, folder, written, left_out));
    } else {
        console_printf(con, "%zu of %zu elements extracted into %s\n", written.size(), model.elements.size(), folder.c_str());
    }
    return all_ok ? ExtractAllOutcome::all_written : ExtractAllOutcome::some_failed;
}
