// The extract-all reader.
#include "ops/readers/readers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "image/chain_model.h"
#include "image/member_check.h"
#include "image/microcode_entry.h"
#include "ops/convert/component_kinds.h"
#include "ops/convert/microcode_folder.h"
#include "ops/list/microcode.h"
#include "ops/microcode/boot_block_slot.h"
#include "ops/readers/safe_names.h"
#include "common/sha256.h"
#include "ops/work_files.h"
#include "platform/files.h"
#include "platform/folder.h"

namespace {

constexpr int FOLDER_LOCK_WAIT_MS = 10000;   // as long as a run waits for a locked image
constexpr int FOLDER_LOCK_NOTICE_MS = 1000;  // a wait this long is said

// What an extract writes into: DIR, opened once and held, every file made
// relative to it; and where the image is, which no file may replace.
struct Destination {
    const std::string& folder;  // as given, for messages
    OutputFolder out;
    FilePlace image;
    bool renamed = false;  // a file was put in: the folder's names are to be flushed
};

// Whether writing `leaf` into `out` would replace the image (a link at the
// name is replaced, never followed, so only a file there can be it).
bool lands_on_image(const OutputFolder& out, const FilePlace& image, const std::string& leaf) {
    struct stat st {};
    return output_folder_at(out, leaf, st) == FolderName::regular && image.exists && st.st_dev == image.dev &&
           st.st_ino == image.ino;
}
bool lands_on_image(const Destination& d, const std::string& leaf) { return lands_on_image(d.out, d.image, leaf); }

// The folder's files are files of their own: a link at a name, whoever's,
// is replaced, never followed, and a FIFO or device is refused like a
// folder, never written into (nothing may be reading it, and the run would
// wait).
//
// The folder is written as archivers write theirs: each file whole under a
// temporary name, renamed into place, without a flush to disk per file (the
// bytes are the image's own, and a whole image's worth of flushes would take
// many times the run); the manifest goes last, so that a folder without one
// is plainly unfinished. A file that already is what would be written stays.
bool write_file_into(RunContext& run, OutputFolder& out, const std::string& shown_folder, const std::string& leaf,
                     const std::vector<uint8_t>& bytes, bool& renamed) {
    const std::string shown = folder_file(shown_folder, leaf);
    struct stat st {};
    std::string error;
    switch (output_folder_at(out, leaf, st)) {
    case FolderName::regular:
        // Extracted again from the same image: the file stays as it is.
        if (output_folder_holds(out, leaf, st, bytes)) return true;
        [[fallthrough]];
    case FolderName::free:
    case FolderName::link:
        if (output_folder_put(out, leaf, bytes, error)) return renamed = true;
        break;
    case FolderName::other: error = "it is not a regular file"; break;
    case FolderName::failed: error = std::string("cannot look at it: ") + std::strerror(errno); break;
    }
    console_error_printf(run.con, "%s is not written: %s\n", shown.c_str(), error.c_str());
    return false;
}

// A name ending ".bmp" or ".BMP".
bool ends_in_bmp(const std::string& name) {
    const size_t n = name.size();
    return n >= 4 && name[n - 4] == '.' && (name.compare(n - 3, 3, "bmp") == 0 || name.compare(n - 3, 3, "BMP") == 0);
}

bool write_file(RunContext& run, Destination& d, const std::string& leaf, const std::vector<uint8_t>& bytes) {
    return write_file_into(run, d.out, d.folder, leaf, bytes, d.renamed);
}

// Holds DIR for the whole run, so that two runs never mix their files under
// one manifest; false (after the message) when another run keeps it.
bool hold_folder(Console& con, const Destination& d) {
    if (output_folder_lock_within(d.out, FOLDER_LOCK_NOTICE_MS)) return true;
    console_error_printf(con, "waiting for another tarven run on %s...\n", d.folder.c_str());
    console_flush(con);
    if (output_folder_lock_within(d.out, FOLDER_LOCK_WAIT_MS - FOLDER_LOCK_NOTICE_MS)) return true;
    console_error_printf(con, "%s is being written by another tarven run\n", d.folder.c_str());
    return false;
}

// DIR opened, made ready under its lock and the manifest's name checked:
// false (after the message) when nothing may be extracted.
bool folder_ready(RunContext& run, Destination& d) {
    Console& con = run.con;
    const std::string& folder = d.folder;
    std::string error;
    // Reached through links of one's own only, itself included.
    FolderState state = output_folder_open(d.out, folder, error);
    if (state == FolderState::empty || state == FolderState::used) {
        if (!hold_folder(con, d)) return false;
        // Looked at again under the lock: a run that held it may have filled it.
        state = output_folder_look(d.out, error);
        if (state == FolderState::failed) error = "cannot read " + folder + ": " + error;
    }
    switch (state) {
    case FolderState::empty: break;
    case FolderState::used:
        if (run.settings.force) break;
        console_error_printf(con, "%s already holds files; nothing is extracted (--force writes into it)\n", folder.c_str());
        return false;
    case FolderState::refused:
        console_error_printf(con, "Can't write %s: %s; nothing is extracted\n", folder.c_str(), error.c_str());
        return false;
    case FolderState::not_folder:
        console_error_printf(con, "%s is not a folder; nothing is extracted\n", folder.c_str());
        return false;
    case FolderState::failed:
        console_error_printf(con, "%s; nothing is extracted\n", error.c_str());
        return false;
    }

    // The manifest's name is fixed: one that leads to the image refuses the run.
    const std::string manifest_path = folder_file(folder, MANIFEST_FILE);
    if (lands_on_image(d, MANIFEST_FILE)) {
        console_error_printf(con, "%s is the image of this run; nothing is extracted\n", manifest_path.c_str());
        return false;
    }
    // The manifest goes last: one that could not be written is found before
    // any other file is, so that no folder is left without its manifest.
    struct stat st {};
    if (output_folder_at(d.out, MANIFEST_FILE, st) == FolderName::other) {
        console_error_printf(con, "%s can't be written: it is not a regular file; nothing is extracted\n",
                             manifest_path.c_str());
        return false;
    }
    return true;
}

// What the files of one extract share: the names taken so far and the
// unpack budget.
struct Extraction {
    Destination& to;
    NameSet names;
    UnpackBudget budget;
};

// A form held as a folder: DIR/NAME made (or found) and one file written
// into it per part, under the part's name (another where that would replace
// the image), their names in `written` in order. False (after the message)
// when the folder or a file of it could not be written. Files already there
// that are none of the parts are left, with a word: the build refuses them.
bool write_parts(RunContext& run, Destination& d, const std::string& name, const std::vector<FolderPart>& parts,
                 const std::vector<uint8_t>& data, std::vector<std::string>& written) {
    const std::string shown = folder_file(d.folder, name);
    OutputFolder sub;
    std::string error;
    if (!output_folder_sub(d.out, name, sub, error)) {
        console_error_printf(run.con, "%s is not written: %s\n", shown.c_str(), error.c_str());
        return false;
    }
    d.renamed = true;
    NameSet names;
    bool renamed = false;
    for (const FolderPart& part : parts) {
        std::string file = unique_file_name(names, part.file);
        while (lands_on_image(sub, d.image, file)) file = unique_file_name(names, part.file);
        const std::vector<uint8_t> bytes(data.begin() + static_cast<std::ptrdiff_t>(part.offset),
                                         data.begin() + static_cast<std::ptrdiff_t>(part.offset + part.size));
        if (!write_file_into(run, sub, shown, file, bytes, renamed)) return false;
        written.push_back(file);
    }
    if (renamed && !output_folder_flush(sub))
        console_error_printf(run.con, "%s: its folder could not be flushed to disk: %s\n", shown.c_str(), std::strerror(errno));
    std::vector<std::string> there;
    folder_names_at(sub.fd.fd, there);
    for (const std::string& file : there)
        if (file[0] != '.' && std::find(written.begin(), written.end(), file) == written.end())
            console_error_printf(run.con, "%s is none of the files this extract wrote; --build refuses %s while it is there\n",
                                 folder_file(shown, file).c_str(), shown.c_str());
    return true;
}

struct SlotUpdate {
    uint64_t at = 0;
    std::array<uint8_t, MICROCODE_ENTRY_SIZE> bytes{};
};

// Where the slot lies and what it holds when it holds an update (header
// version 1, words summing to 0, whatever its size fields say): none when
// it holds 0xFF bytes, code or a damaged update (base.bin keeps those bytes).
std::optional<SlotUpdate> boot_block_update(const ImageState& image) {
    const std::optional<SlotPlace> slot = boot_block_slot_folder(image);
    if (!slot) return std::nullopt;
    SlotUpdate held{slot->file_offset, boot_block_entry(image, slot->file_offset)};
    if (!microcode_check(held.bytes.data(), held.bytes.size()).header ||
        !microcode_words_sum_to_zero(held.bytes.data(), held.bytes.size()))
        return std::nullopt;
    return held;
}

// One element unpacked and written into DIR, or left out; false when it was
// left out or does not verify.
bool extract_element(RunContext& run, const ModelElement& e, Extraction& x, ExtractManifest& manifest) {
    Console& con = run.con;
    MemberData data = member_data(run.codec, con, e, x.budget);
    if (!data.unpacked) {
        console_error_printf(con, "Element %u (%s) is left out: %s\n", e.index, item_label(e).c_str(), data.failure.c_str());
        manifest.left_out.push_back({&e, data.failure});
        return false;
    }
    bool verified = e.kind == ModelKind::kbc ||
                    (data.crc == e.crc16 && data.bytes.size() == e.original_size);
    std::string wanted = safe_file_name(e.kind == ModelKind::kbc ? "" : e.name, e.index);
    // A kind with a folder way writes its data in the form the way
    // chooses: a picture as the bitmap it draws, under a ".bmp" name.
    const ComponentKind* kind = kind_of_element(e);
    FolderWritten form;
    if (kind && kind->folder) form = kind->folder->write(e, data);
    // A form held as a folder: NAME.d, with a file per part.
    const FolderFormRow* held = form.form ? &folder_form_row(*form.form) : nullptr;
    std::vector<FolderPart> parts;
    if (held && held->parts) parts = held->parts(data.bytes);
    if (form.bitmap) wanted = bitmap_file_name(wanted);
    else if (!parts.empty()) wanted += PARTS_FOLDER_SUFFIX;
    else if (kind && kind->folder && form.icon.empty()) wanted = stored_file_name(wanted, data.bytes);
    std::string file = unique_file_name(x.names, wanted);
    // With --force into the image's own folder, an element named like
    // the image must not replace it.
    while (lands_on_image(x.to, file)) file = unique_file_name(x.names, wanted);
    const std::vector<uint8_t>& bytes = form.bitmap ? *form.bitmap : data.bytes;
    std::vector<std::string> written;
    if (!parts.empty() ? !write_parts(run, x.to, file, parts, data.bytes, written) : !write_file(run, x.to, file, bytes)) {
        manifest.left_out.push_back({&e, parts.empty() ? "the file could not be written" : "its folder could not be written"});
        return false;
    }
    if (!verified) {
        console_error_printf(con, "Element %u (%s) written to %s does not verify: crc %04X, stored %04X\n", e.index,
                             item_label(e).c_str(), file.c_str(), data.crc, e.crc16);
    }
    manifest.files.push_back({&e, file, verified, data.bytes.size(), sha256_hex(bytes.data(), bytes.size()),
                              kind && kind->folder, form.form, form.icon, std::move(written)});
    return verified;
}

}  // namespace

std::string stored_file_name(const std::string& name, const std::vector<uint8_t>& bytes) {
    if (!ends_in_bmp(name) || (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')) return name;
    const size_t n = name.size();
    return name.substr(0, n - 3) + (name[n - 3] == 'b' ? "bin" : "BIN");
}

std::string bitmap_file_name(const std::string& name) { return ends_in_bmp(name) ? name : name + ".bmp"; }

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
    Destination to{folder, OutputFolder{}, file_place(run.image_name)};
    if (!folder_ready(run, to)) return result;
    manifest.folder = folder;
    Extraction x{to, {}, {}};
    x.names.taken.push_back(MANIFEST_FILE);
    x.names.taken.push_back(BASE_FILE);
    const std::optional<SlotUpdate> slot = boot_block_update(run.image);
    if (slot) x.names.taken.push_back(BOOT_BLOCK_UPDATE_FILE);
    // Forced into the image's own folder, base.bin may be the image itself:
    // its bytes are there already.
    bool all_ok = lands_on_image(to, BASE_FILE) || write_file(run, to, BASE_FILE, run.image.file);
    for (const ModelElement& e : manifest.model.elements)
        if (!extract_element(run, e, x, manifest)) all_ok = false;
    // Like base.bin, the name may be the image's own: then it is neither written nor listed.
    if (slot && !lands_on_image(to, BOOT_BLOCK_UPDATE_FILE)) {
        if (write_file(run, to, BOOT_BLOCK_UPDATE_FILE, std::vector<uint8_t>(slot->bytes.begin(), slot->bytes.end())))
            manifest.boot_block_update_at = slot->at;
        else
            all_ok = false;
    }
    manifest.document = manifest_json(run, manifest);
    const std::string& text = manifest.document;
    if (!write_file(run, to, MANIFEST_FILE, std::vector<uint8_t>(text.begin(), text.end()))) all_ok = false;
    // One flush of the folder's names, after the last rename.
    if (to.renamed && !output_folder_flush(to.out))
        console_error_printf(run.con, "%s: its folder could not be flushed to disk: %s\n", folder.c_str(), std::strerror(errno));
    result.outcome = all_ok ? ExtractAllOutcome::all_written : ExtractAllOutcome::some_failed;
    return result;
}
