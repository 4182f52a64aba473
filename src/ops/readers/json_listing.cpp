// The JSON listing (--json with "/d"): a reader over the chain model.
#include "ops/readers/json_listing.h"

#include "image/checksum.h"
#include "ops/readers/epa_forms.h"
#include "ops/microcode/update_list.h"
#include "ops/readers/readers.h"

namespace {

// The listing's three space figures, unabridged (the listing prints the
// remaining space of a one-half image by its low 16 bits).
void json_space(JsonWriter& w, const ImageGeometry& g, const ChainModel& m) {
    // One call gives all three figures from the same model and geometry, so total, used and remain
    // in a document belong together.
    SpaceFigures f = space_figures(m, g);
    json_key(w, "space");
    json_begin_object(w);
    json_int_member(w, "total", f.total);
    json_int_member(w, "used", f.used);
    json_int_member(w, "remain", f.remain);
    json_end_object(w);
}

// Every update, the ones the text's table leaves out with "listed": false.
void json_microcode(JsonWriter& w, const UpdateList& found) {
    // The array is written even when there are no rows, so a reader finds the key in each listing,
    // with [] for none.
    json_key(w, "microcode");
    json_begin_array(w);
    for (const UpdateRow& r : found.rows) {
        json_begin_object(w);
        json_text_member(w, "platform", update_platform_name(r));
        json_int_member(w, "revision", r.update_revision);
        json_int_member(w, "cpuid", r.processor_signature);
        // Only the low byte of the flags goes out: 0x180 is written as 128 (0x80).
        json_int_member(w, "flags", r.processor_flags & 0xFF);
        json_text_member(w, "source", update_source_key(r.source));
        json_bool_member(w, "listed", r.listed);
        json_end_object(w);
    }
    json_end_array(w);
}

// Writes the key, then leaves the value to json_checksum_value. That function has to write exactly
// one value on each path, or the object around it is no longer valid JSON.
void json_checksum(JsonWriter& w, const ImageState& image) {
    json_key(w, "checksum");
    json_checksum_value(w, image.geometry, checksum_state(image), g_byte_state(image));
}

// Writes members without braces, so the caller must have an object open. That lets the later
// layout put G's members and these into one object.
void json_checksum_fields(JsonWriter& w, const ChecksumState& c) {
    json_int_member(w, "offset", c.offset);
    json_int_member(w, "stored", c.stored);
    json_int_member(w, "expected", c.expected);
    json_bool_member(w, "ok", c.ok());
    // The second byte lies directly after the first: with offset 0x1FFF this gives 0x2000. The
    // offset is widened to 64 bits before the 1 is added, so the largest 32-bit value does not
    // wrap to 0.
    json_int_member(w, "page_offset", int64_t{c.offset} + 1);
    json_int_member(w, "page_stored", c.page_stored);
    json_int_member(w, "page_expected", c.page_expected);
    json_bool_member(w, "page_ok", c.page_ok());
    json_text_member(w, "page_form", page_form_name(c.page_form));
    json_int_member(w, "page_start", c.page_start);
}

}  // namespace

void json_checksum_value(JsonWriter& w, const ImageGeometry& geometry, const std::optional<ChecksumState>& c,
                         const std::optional<GByteState>& g) {
    // The later layout gets an object even when both `c` and `g` are empty; null as the whole
    // value is for the halves only.
    if (is_later(geometry)) {
        // G, then C1 and C2 when the record style's rule is known.
        json_begin_object(w);
        // Without G this member is null, and the four that follow are left out rather than written
        // as null.
        json_optional_member(w, "g_offset", g ? std::optional<int64_t>(g->offset) : std::nullopt);
        if (g) {
            json_int_member(w, "g_from", g->from);
            json_int_member(w, "g_stored", g->stored);
            json_int_member(w, "g_expected", g->expected);
            json_bool_member(w, "g_ok", g->ok());
        }
        // Taken from the record style, not from `c`: a flagged record gives false whether or not
        // checksum fields follow.
        json_bool_member(w, "rule_known", geometry.later.record == RecordStyle::plain);
        if (c) json_checksum_fields(w, *c);
        json_end_object(w);
        return;
    }
    // `g` plays no part in the halves layout; the value depends on `c` alone.
    if (!c) {
        json_null(w);
        return;
    }
    json_begin_object(w);
    json_checksum_fields(w, *c);
    json_end_object(w);
}

// These strings are part of the output, in the listing and in the extract's manifest, so changing
// one changes both documents. A new kind needs its own case, otherwise it falls through to the
// empty string.
const char* kind_name(ModelKind kind) {
    switch (kind) {
    case ModelKind::system_bios: return "system_bios";
    case ModelKind::component: return "component";
    case ModelKind::kbc: return "kbc";
    case ModelKind::unrecognised: return "unrecognised";
    }
    return "";
}

// Gives the "kind" of the listing's "end" object. As in kind_name, a value without a case comes
// out as an empty string.
const char* chain_end_name(ChainEndKind kind) {
    switch (kind) {
    case ChainEndKind::end_marker: return "end_marker";
    case ChainEndKind::margin: return "margin";
    case ChainEndKind::area_end: return "area_end";
    case ChainEndKind::unrecognised: return "unrecognised";
    }
    return "";
}

namespace {

// What both layouts give of the boot block and the probe, in this order.
void json_boot_fields(JsonWriter& w, const ImageGeometry& g) {
    // Stays in the document as null when no offset was found, so both layouts show the same set of
    // boot members.
    json_optional_member(w, "checksum_offset",
                         g.checksum_offset ? std::optional<int64_t>(*g.checksum_offset) : std::nullopt);
    json_bool_member(w, "old_format", g.old_format);
    json_bool_member(w, "has_decompression_block", g.has_decompression_block != 0);
    json_key(w, "signature");
    // An empty signature is written as null, which keeps "none found" apart from a text.
    if (g.signature.empty()) json_null(w);
    else json_bytes(w, g.signature);
    json_int_member(w, "logo_flag", g.logo_flag);
}

// The later layout's places are file offsets; the window's offsets
// (area_end, free_end, walk_start, window_origin) have no meaning there.
void json_later_layout(JsonWriter& w, const ImageGeometry& g, const ChainModel& m) {
    const LaterGeometry& l = g.later;
    // Every style other than plain is written as "flagged"; a third style would need its own name
    // here.
    json_text_member(w, "record", l.record == RecordStyle::plain ? "plain" : "flagged");
    json_int_member(w, "boot_base", g.boot_base);
    // The key is not the halves' "area_end", since that one holds a window offset and this one a
    // file offset.
    json_int_member(w, "area_end_offset", l.area_end);
    json_int_member(w, "chain_start", l.chain_start);
    // Filled only when the chain stopped at an end marker. For the other ends it is null, and the
    // listing's "end" object still tells the kind and the place.
    json_optional_member(w, "chain_end", m.end.kind == ChainEndKind::end_marker
                                             ? std::optional<int64_t>(static_cast<int64_t>(m.end.file_offset))
                                             : std::nullopt);
    json_optional_member(w, "g_offset", l.g_offset ? std::optional<int64_t>(*l.g_offset) : std::nullopt);
    json_boot_fields(w, g);
}

}  // namespace

// Writes its own key, so it must be called inside an open object. `at` is left out altogether when
// not given, while other missing values in the layout are null.
void json_layout(JsonWriter& w, const ImageGeometry& g, const ChainModel& m, std::optional<uint64_t> at) {
    json_key(w, "layout");
    json_begin_object(w);
    json_text_member(w, "kind", is_later(g) ? "later" : "halves");
    if (at) json_int_member(w, "at", static_cast<int64_t>(*at));
    // This branch closes the object itself and returns, because the window offsets below belong to
    // the halves alone.
    if (is_later(g)) {
        json_later_layout(w, g, m);
        json_end_object(w);
        return;
    }
    json_int_member(w, "boot_base", g.boot_base);
    json_int_member(w, "area_end", g.area_end);
    // Worked out by free_end_of from the geometry, where the members around it are read straight
    // from its fields.
    json_int_member(w, "free_end", free_end_of(g));
    json_int_member(w, "walk_start", g.walk_start);
    json_boot_fields(w, g);
    json_int_member(w, "window_origin", g.window_origin);
    json_end_object(w);
}

// The caller writes the braces and may add members of its own after these, as the listing does
// with the EPA form. A kbc element keeps every key, but id, load offset, method, packed size, name
// and CRC are null, so readers need no second set of keys.
void json_element_fields(JsonWriter& w, const ModelElement& e) {
    bool kbc = e.kind == ModelKind::kbc;
    json_int_member(w, "index", e.index);
    json_text_member(w, "kind", kind_name(e.kind));
    json_text_member(w, "item", item_label(e));
    json_optional_member(w, "id", kbc ? std::nullopt : std::optional<int64_t>(e.component_id));
    json_optional_member(w, "load_offset", kbc ? std::nullopt : std::optional<int64_t>(e.load_offset));
    json_key(w, "method");
    if (kbc) json_null(w);
    else json_bytes(w, e.method);
    json_int_member(w, "original_size", e.original_size);
    json_optional_member(w, "packed_size", kbc ? std::nullopt : std::optional<int64_t>(e.packed_size));
    // The keys and fields cross here: "stored_size" is the element's shown_size, and its
    // stored_size goes out as "member_size". The manifest's "stored_size" holds the field of that
    // name, so the two documents' figures are not the same value by definition.
    json_int_member(w, "stored_size", e.shown_size);
    json_int_member(w, "member_size", e.stored_size);
    json_int_member(w, "file_offset", static_cast<int64_t>(e.file_offset));
    json_optional_member(w, "half", e.half ? std::optional<int64_t>(static_cast<int64_t>(*e.half)) : std::nullopt);
    json_key(w, "name");
    if (kbc) json_null(w);
    else json_bytes(w, e.name);
    json_optional_member(w, "crc16", kbc ? std::nullopt : std::optional<int64_t>(e.crc16));
}

// Builds the whole document in memory and writes it with a single call at the end. A failure in
// the micro code component costs only that component's updates: the message goes to the error
// stream, clear of the JSON, and the outcome is still done.
OpResult list_components_json(RunContext& run, OptionContext&) {
    ImageState& image = run.image;
    ChainModel model = chain_model_build(image);
    UpdateList microcode = microcode_update_list(run);
    if (!microcode.component_failure.empty())
        console_error_printf(run.con, "The micro code component's updates are left out: %s\n",
                             microcode.component_failure.c_str());

    JsonWriter w;
    json_begin_object(w);
    json_text_member(w, "image", run.image_name);
    json_int_member(w, "size", static_cast<int64_t>(image.file.size()));
    json_layout(w, image.geometry, model, run.settings.image_at);
    json_key(w, "components");
    json_begin_array(w);
    // One budget is passed to every member_data call in the loop. Declared inside the loop, it
    // would start afresh for each element.
    UnpackBudget budget;
    for (const ModelElement& e : model.elements) {
        json_begin_object(w);
        json_element_fields(w, e);
        // Only the elements epa_element picks have their data fetched; the rest are described from
        // the model alone. The form has to be written before the element's object is closed.
        if (epa_element(e)) json_epa_form(w, e, epa_element_layout(e, member_data(run.codec, run.con, e, budget)));
        json_end_object(w);
    }
    json_end_array(w);
    // Tells how and where the walk over the chain stopped, in both layouts.
    json_key(w, "end");
    json_begin_object(w);
    json_text_member(w, "kind", chain_end_name(model.end.kind));
    json_int_member(w, "file_offset", static_cast<int64_t>(model.end.file_offset));
    json_end_object(w);
    json_space(w, image.geometry, model);
    json_microcode(w, microcode);
    json_checksum(w, image);
    json_end_object(w);
    // The line end comes after the closing brace, so it lies outside the JSON value and parsers
    // skip it as white space.
    w.text.push_back('\n');
    console_write_data(run.con, w.text);
    return {Outcome::done, false};
}
