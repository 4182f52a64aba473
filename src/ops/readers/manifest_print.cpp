// The extract's manifest: the document DIR/manifest.json holds, and what
// standard output gets after the extract.
#include "ops/readers/readers.h"

#include <optional>
#include <string>

#include "common/json_writer.h"
#include "common/sha256.h"
#include "image/chain_model.h"
#include "ops/readers/add_back.h"
#include "ops/readers/json_listing.h"
#include "ops/readers/safe_names.h"
#include "ops/work_files.h"

namespace {

// Goes out as the manifest's "format" member, by which a reader can tell the document's structure.
constexpr int MANIFEST_FORMAT = 1;

// Shared by the written files and the left-out elements, so both lists name an element by the same
// members. A kbc element has a null id and is found by its index and item.
void json_element_ref(JsonWriter& w, const ModelElement& e) {
    json_int_member(w, "index", e.index);
    json_optional_member(w, "id", e.kind == ModelKind::kbc ? std::nullopt : std::optional<int64_t>(e.component_id));
    json_text_member(w, "item", item_label(e));
}

// One written file's object: the element it holds and the arguments that add it back.
void json_file_entry(JsonWriter& w, const ImageGeometry& g, const ExtractedFile& f) {
    // The pointer is followed without a test: an entry must have its element set, and that element
    // must still exist when the manifest is written.
    const ModelElement& e = *f.element;
    bool kbc = e.kind == ModelKind::kbc;
    // Supplies the option, its address and which side of the file name the address goes. An empty
    // option means there is no way to add the element back, and "option" and "arguments" both
    // become null.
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
    // A folder of parts is no file an option takes: it has none.
    json_key(w, "arguments");
    // With parts, "option" can still hold a value while "arguments" is null, so a reader building
    // a command must go by "arguments".
    if (back.option.empty() || !f.parts.empty()) {
        json_null(w);
    } else {
        // The two address tests exclude each other, so the address appears at most once. The array
        // is option, address, file or option, file, address, and just option, file when there is
        // no address.
        json_begin_array(w);
        json_bytes(w, back.option);
        if (!back.address.empty() && !back.address_after_file) json_bytes(w, back.address);
        // The name passes through name_as_argument here, while "file" above holds it as it is, so
        // the two strings need not be equal.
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
    // Size and hash describe the extracted file as recorded in `f`, not the element's stored bytes
    // in the image, whose length is "stored_size".
    json_int_member(w, "size", static_cast<int64_t>(f.size));
    json_text_member(w, "sha256", f.sha256);
    json_bool_member(w, "verified", f.verified);
    // There are three results: the form's name when it is known, null when a form is expected but
    // none was recognised, and no key at all for files that have no form.
    if (f.names_form && f.form) {
        json_text_member(w, "form", folder_form_name(*f.form));
    } else if (f.names_form) {
        json_key(w, "form");
        json_null(w);
    }
    if (!f.icon.empty()) json_text_member(w, "icon", f.icon);
    // The key itself comes from the form's row, so its name changes with the form. A row without a
    // key gets no list, and one with a key gets [] when there are no parts.
    if (f.form && folder_form_row(*f.form).parts_key) {
        json_key(w, folder_form_row(*f.form).parts_key);
        json_begin_array(w);
        for (const std::string& part : f.parts) json_bytes(w, part);
        json_end_array(w);
    }
    json_end_object(w);
}

}  // namespace

// Returns the text without writing it anywhere. Size and hash of the base are taken from the image
// in memory at this moment, so the image must still hold the bytes that the base file gets.
std::string manifest_json(const RunContext& run, const ExtractManifest& manifest) {
    const ImageGeometry& g = run.image.geometry;
    JsonWriter w;
    json_begin_object(w);
    json_text_member(w, "image", run.image_name);
    json_int_member(w, "size", static_cast<int64_t>(run.image.file.size()));
    // --at: where the image lies in its file, for a build back into it.
    if (run.settings.image_at) json_int_member(w, "at", static_cast<int64_t>(*run.settings.image_at));
    json_text_member(w, "folder", manifest.folder);
    json_int_member(w, "format", MANIFEST_FORMAT);
    json_key(w, "base");
    json_begin_object(w);
    json_text_member(w, "file", BASE_FILE);
    json_int_member(w, "size", static_cast<int64_t>(run.image.file.size()));
    json_text_member(w, "sha256", sha256_hex(run.image.file.data(), run.image.file.size()));
    json_end_object(w);
    // Present only when an offset was recorded; its absence says there is no such file.
    if (manifest.boot_block_update_at) {
        json_key(w, "boot_block_update");
        json_begin_object(w);
        json_text_member(w, "file", BOOT_BLOCK_UPDATE_FILE);
        json_int_member(w, "file_offset", static_cast<int64_t>(*manifest.boot_block_update_at));
        json_end_object(w);
    }
    json_key(w, "files");
    json_begin_array(w);
    for (const ExtractedFile& f : manifest.files) json_file_entry(w, g, f);
    json_end_array(w);
    // Written even when nothing was left out, as an empty array. Each entry carries the reason as
    // text.
    json_key(w, "left_out");
    json_begin_array(w);
    for (const LeftOutElement& l : manifest.left_out) {
        json_begin_object(w);
        json_element_ref(w, *l.element);
        json_key(w, "name");
        json_bytes(w, l.element->name);
        json_text_member(w, "reason", l.reason);
        json_end_object(w);
    }
    json_end_array(w);
    json_end_object(w);
    // The line end is part of the returned string, so the text needs nothing added when it is
    // saved or printed.
    w.text.push_back('\n');
    return w.text;
}


// The first figure counts the files, the second all elements of the model: 9 files from 11
// elements print "9 of 11". The temporary holding the folder's name lives until the call ends, so
// its c_str() stays valid.
void extract_print_text(const RunContext& run, const ExtractManifest& manifest) {
    console_printf(run.con, "%zu of %zu elements extracted into %s\n", manifest.files.size(), manifest.model.elements.size(),
                   console_name(run.con, ConsoleStream::out, manifest.folder).c_str());
}

// Prints the document already held in the manifest instead of building it again, so it must be
// filled in before this call.
void extract_print_json(const RunContext& run, const ExtractManifest& manifest) {
    console_write_data(run.con, manifest.document);
}
