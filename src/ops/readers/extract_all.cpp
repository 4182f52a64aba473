// The extract-all reader.
#include "ops/readers/readers.h"

#include <optional>
#include <string>
#include <vector>

#include "image/chain_model.h"
#include "image/member_check.h"
#include "ops/convert/epa_convert.h"
#include "ops/convert/logo_bitmap.h"
#include "ops/readers/epa_forms.h"
#include "ops/readers/safe_names.h"
#include "ops/work_files.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/write_target.h"

namespace {

constexpr int FOLDER_LOCK_WAIT_MS = 10000;   // as long as a run waits for a locked image
constexpr int FOLDER_LOCK_NOTICE_MS = 1000;  // a wait this long is said

// A logo's data in the planar layout is written as the bitmap it draws
// (EPA elements have their own forms).
bool logo_element(const ModelElement& e) { return e.kind == ModelKind::component && is_logo_family(e.component_id) && !epa_element(e); }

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
// files of their own: a link at a name is replaced, never followed, and a
// FIFO or device is refused like a folder, never written into (nothing may
// be reading it, and the run would wait).
WriteTarget folder_target(const std::string& path) {
    WriteTarget target = write_target_replacing_link(path);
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
    WriteTarget target = folder_target(path);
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
    WriteTarget target = write_target_replacing_link(path);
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

// DIR made ready under its lock and the manifest's name checked: false
// (after the message) when nothing may be extracted.
bool folder_ready(RunContext& run, const std::string& folder, FolderLock& lock, const std::string& manifest_path) {
    Console& con = run.con;
    // DIR is reached through links of one's own only, itself included.
    const std::string on_the_way = folder_path_refusal(folder);
    if (!on_the_way.empty()) {
        console_error_printf(con, "Can't write %s: %s; nothing is extracted\n", folder.c_str(), on_the_way.c_str());
        return false;
    }
    std::string error;
    FolderState state = folder_prepare(folder, error);
    if (state == FolderState::empty || state == FolderState::used) {
        if (!hold_folder(con, folder, lock)) return false;
        // Looked at again under the lock: a run that held it may have filled it.
        state = folder_prepare(folder, error);
    }
    switch (state) {
    case FolderState::empty: break;
    case FolderState::used:
        if (run.settings.force) break;
        console_error_printf(con, "%s already holds files; nothing is extracted (--force writes into it)\n", folder.c_str());
        return false;
    case FolderState::not_folder:
        console_error_printf(con, "%s is not a folder; nothing is extracted\n", folder.c_str());
        return false;
    case FolderState::failed:
        console_error_printf(con, "%s; nothing is extracted\n", error.c_str());
        return false;
    }

    // The manifest's name is fixed: one that leads to the image refuses the run.
    if (lands_on_image(run, manifest_path)) {
        console_error_printf(con, "%s is the image of this run; nothing is extracted\n", manifest_path.c_str());
        return false;
    }
    // The manifest goes last: one that could not be written is found before
    // any other file is, so that no folder is left without its manifest.
    const std::string refusal = write_target_refusal(folder_target(manifest_path));
    if (!refusal.empty()) {
        console_error_printf(con, "%s can't be written: %s; nothing is extracted\n", manifest_path.c_str(), refusal.c_str());
        return false;
    }
    return true;
}

// What the files of one extract share: the names taken so far and the
// unpack budget.
struct Extraction {
    NameSet names;
    UnpackBudget budget;
};

// One element unpacked and written into DIR, or left out; false when it was
// left out or does not verify.
bool extract_element(RunContext& run, const ModelElement& e, Extraction& x, ExtractManifest& manifest) {
    Console& con = run.con;
    const std::string& folder = manifest.folder;
    MemberData data = member_data(run.codec, con, e, x.budget);
    if (!data.unpacked) {
        console_error_printf(con, "Element %u (%s) is left out: %s\n", e.index, item_label(e).c_str(), data.failure.c_str());
        manifest.left_out.push_back({&e, data.failure});
        return false;
    }
    bool verified = e.kind == ModelKind::kbc ||
                    (data.crc == e.crc16 && data.bytes.size() == e.original_size);
    std::string wanted = safe_file_name(e.kind == ModelKind::kbc ? "" : e.name, e.index);
    // A logo's data, and an EPA logo's in the planar layout (the logo's), is
    // written as the bitmap it draws.
    std::optional<EpaLayout> epa = epa_element_layout(e, data);
    std::optional<std::vector<uint8_t>> bitmap;
    if (logo_element(e)) bitmap = logo_bitmap(data.bytes);
    else if (epa && epa->form == EpaForm::planar) bitmap = logo_bitmap(data.bytes, true);
    // Planar data with more after its palette, or a palette the bitmap
    // would not bring back, is written as it is.
    if (!bitmap && epa && epa->form == EpaForm::planar) epa->form = EpaForm::raw;
    // The character layout is written as the bitmap it draws when adding
    // that bitmap back gives the same bytes; the icon, which is not part
    // of the picture, goes into the manifest.
    std::string icon;
    if (epa && epa->form == EpaForm::cells) {
        std::vector<uint8_t> bmp = epa_bitmap_that_builds_back(data.bytes.data(), data.bytes.size());
        if (!bmp.empty()) {
            icon = hex_text(data.bytes.data() + data.bytes.size() - EPA_ICON_BYTES, EPA_ICON_BYTES);
            data.bytes = std::move(bmp);
        }
    }
    if (bitmap) wanted = bitmap_file_name(wanted);
    else if (is_logo_family(e.component_id) && e.kind == ModelKind::component && icon.empty())
        wanted = stored_file_name(wanted, data.bytes);
    std::string file = unique_file_name(x.names, wanted);
    // With --force into the image's own folder, an element named like
    // the image must not replace it.
    while (lands_on_image(run, folder_file(folder, file))) file = unique_file_name(x.names, wanted);
    if (!write_file(run, folder_file(folder, file), bitmap ? *bitmap : data.bytes)) {
        manifest.left_out.push_back({&e, "the file could not be written"});
        return false;
    }
    if (!verified) {
        console_error_printf(con, "Element %u (%s) written to %s does not verify: crc %04X, stored %04X\n", e.index,
                             item_label(e).c_str(), file.c_str(), data.crc, e.crc16);
    }
    LogoForm logo = !logo_element(e) ? LogoForm::not_a_logo : bitmap ? LogoForm::bitmap : LogoForm::raw;
    manifest.files.push_back({&e, file, verified, data.bytes.size(), epa, icon, logo});
    return verified;
}

}  // namespace

std::string stored_file_name(const std::string& name, const std::vector<uint8_t>& bytes) {
    size_t n = name.size();
    bool claims_bitmap = n >= 4 && name[n - 4] == '.' && (name.compare(n - 3, 3, "bmp") == 0 || name.compare(n - 3, 3, "BMP") == 0);
    if (!claims_bitmap || (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')) return name;
    return name.substr(0, n - 3) + (name[n - 3] == 'b' ? "bin" : "BIN");
}

std::string bitmap_file_name(const std::string& name) {
    size_t n = name.size();
    if (n >= 4 && name[n - 4] == '.' && (name.compare(n - 3, 3, "bmp") == 0 || name.compare(n - 3, 3, "BMP") == 0))
        return name;
    return name + ".bmp";
}

ExtractAllResult extract_all(RunContext& run, const std::string& folder) {
    ExtractAllResult result;
    ExtractManifest& manifest = result.manifest;
    manifest.model = chain_model_build(run.image);
    std::string not_family = family_problem(run.image, manifest.model);
    if (!not_family.empty()) {
        console_error_printf(run.con, "%s is not a BIOS image of this family: %s\n", run.image_name.c_str(),
                             not_family.c_str());
        return result;
    }
    FolderLock lock;
    const std::string manifest_path = folder_file(folder, MANIFEST_FILE);
    if (!folder_ready(run, folder, lock, manifest_path)) return result;
    manifest.folder = folder;
    Extraction x;
    x.names.taken.push_back(MANIFEST_FILE);
    x.names.taken.push_back(BASE_FILE);
    // Forced into the image's own folder, base.bin may be the image itself:
    // its bytes are there already.
    const std::string base = folder_file(folder, BASE_FILE);
    bool all_ok = lands_on_image(run, base) || write_file(run, base, run.image.file);
    for (const ModelElement& e : manifest.model.elements)
        if (!extract_element(run, e, x, manifest)) all_ok = false;
    manifest.document = manifest_json(run, manifest);
    const std::string& text = manifest.document;
    if (!write_file(run, manifest_path, std::vector<uint8_t>(text.begin(), text.end()))) all_ok = false;
    result.outcome = all_ok ? ExtractAllOutcome::all_written : ExtractAllOutcome::some_failed;
    return result;
}
