// The verify report printed: as text lines or as one JSON document.
#include "ops/readers/readers.h"

#include <optional>
#include <string>
#include <vector>

#include "common/json_writer.h"
#include "image/chain_model.h"
#include "image/checksum.h"
#include "ops/readers/epa_forms.h"
#include "ops/readers/json_listing.h"
#include "platform/text_format.h"

namespace {

// Elements are matched by address: epa_layouts holds pointers into report.model, so `e` must be a
// reference into that same model, as a copy would match nothing. None means that verify read no
// layout for the element, either because it has none or because an earlier check stopped before
// its data was unpacked.
std::optional<EpaLayout> layout_of(const VerifyReport& report, const ModelElement& e) {
    for (const auto& [element, layout] : report.epa_layouts)
        if (element == &e) return layout;
    return std::nullopt;
}

// Matches by address as well, and keeps the order in which the checks added their findings. The
// result points into `all`, so that vector must not grow or move while the result is in use.
std::vector<const VerifyFinding*> findings_of(const std::vector<VerifyFinding>& all, const ModelElement* e) {
    std::vector<const VerifyFinding*> out;
    for (const VerifyFinding& f : all)
        if (f.element == e) out.push_back(&f);
    return out;
}

// Two reasons "a" and "b" give "a; b"; an empty list gives "".
std::string joined(const std::vector<const VerifyFinding*>& findings) {
    std::string text;
    for (const VerifyFinding* f : findings) text += (text.empty() ? "" : "; ") + f->reason;
    return text;
}

}  // namespace

// The report is gathered in one string and written once at the end. Findings without an element
// are printed by check name, so a new check of that sort needs its own general() call below:
// without one it would count in the summary but never show as a line.
void verify_print_text(const RunContext& run, const VerifyReport& report) {
    if (!report.not_family.empty()) return;  // its one line is on standard error
    const ChainModel& model = report.model;
    // Names and the findings that quote bytes of the image, as the stream shows them.
    auto shown = [&](const std::string& text) { return console_name(run.con, ConsoleStream::data, text); };
    std::string out;
    // Taken by reference because the lookups below compare addresses.
    for (const ModelElement& e : model.elements) {
        std::vector<const VerifyFinding*> bad = findings_of(report.problems, &e);
        std::string name = e.kind == ModelKind::kbc ? "" : shown(printable(e.name, HighBytes::keep));
        // The status is padded to five columns, which lines it up with the "BAD  ", "warn ", "ok
        // " and "info " that start the later lines.
        out += string_printf("%-5s%3u. ", bad.empty() ? "ok" : "BAD", e.index) + e.item + " " + name;
        if (std::optional<EpaLayout> layout = layout_of(report, e)) out += " [" + epa_layout_text(*layout) + "]";
        if (!bad.empty()) out += ": " + shown(joined(bad));
        std::vector<const VerifyFinding*> warned = findings_of(report.warnings, &e);
        // A warning leaves the status at "ok". It follows the name as ": warning: ...", or the
        // joined problems as "; warning: ...".
        if (!warned.empty()) out += (bad.empty() ? ": warning: " : "; warning: ") + shown(joined(warned));
        out += "\n";
    }
    // Then the chain's end, the checksum and the warnings, in that order.
    auto general = [&](const std::vector<VerifyFinding>& all, const char* check, const char* word) {
        // Tells the caller whether a line was printed, so that the matching "ok" line is left out.
        // Findings with an element are passed over, since the element's own line has shown them
        // already.
        bool any = false;
        for (const VerifyFinding& f : all)
            if (!f.element && std::string(f.check) == check) {
                out += std::string(word) + shown(f.reason) + "\n";
                any = true;
            }
        return any;
    };
    // These four print only when they fail; there is no "ok" line for them.
    for (const char* check : {"boot_block", "decompression_block", "area_end", "system_bios"})
        general(report.problems, check, "BAD  ");
    // Both calls are made before the test, since each one also prints; joining them with || would
    // skip the second after a hit.
    bool end_bad = general(report.problems, "end", "BAD  ");
    bool end_warned = general(report.warnings, "end", "warn ");
    if (!end_bad && !end_warned)
        out += string_printf("ok   end marker at file offset %05llXh\n", static_cast<unsigned long long>(model.end.file_offset));
    const std::optional<ChecksumState>& c = report.checksum;
    if (is_later(run.image.geometry)) {
        // The later layout's three bytes, then its notes.
        const std::optional<GByteState>& g = report.g_byte;
        // general() stands first in each condition so that a failure is printed in any case; the
        // state is needed only for the "ok" line, and without it neither line appears.
        if (!general(report.problems, "checksum_g", "BAD  ") && g)
            out += string_printf("ok   checksum byte G at file offset %05Xh is %02X (the sum of the first element)\n", g->offset,
                                 g->stored);
        if (!general(report.problems, "checksum_c1", "BAD  ") && c)
            out += string_printf("ok   checksum byte C1 at file offset %05Xh is %02X\n", c->offset, c->stored);
        if (!general(report.problems, "checksum_c2", "BAD  ") && c)
            out += string_printf("ok   checksum byte C2 at file offset %05Xh is %02X (the sum of the record block %05Xh to %05Xh)\n",
                                 c->offset + 1, c->page_stored, c->page_start, c->offset);
        for (const VerifyFinding& f : report.notes) out += "info " + shown(f.reason) + "\n";
    }
    // Without the record there are no checksum bytes: its own finding says so.
    else if (!general(report.warnings, "checksum", "warn ") && c)
        out += string_printf("ok   checksum byte at file offset %05Xh is %02X\n", c->offset, c->stored);
    // Tested apart from the first byte, whose mismatch is only a warning while this one is a
    // problem: one image can show "warn" for the first and "ok" for the second.
    if (!is_later(run.image.geometry) && !general(report.problems, "checksum_page", "BAD  ") && c) {
        out += string_printf("ok   second checksum byte at file offset %05Xh is %02X", c->offset + 1, c->page_stored);
        if (c->page_form == PageForm::record_block)
            out += string_printf(" (the sum of the record block %05Xh to %05Xh)", c->page_start, c->offset);
        out += "\n";
    }
    general(report.warnings, "erased", "warn ");
    // Prints the boot-block slot's update only; a damaged update in the component is on that
    // element's line.
    general(report.warnings, "microcode_checksum", "warn ");
    // The subtraction is unsigned and relies on the free end not lying past the area's end. With
    // the area ending at 1C000h and the free end at 1BF00h the line reports 256 bytes; when both
    // are equal there is no line.
    if (uint64_t kept = model.area_file_end - model.free_file_end)
        out += string_printf("info %llu bytes at the end of the compressed area are not free (kept in place)\n",
                      static_cast<unsigned long long>(kept));

    // Findings are counted, not elements: one element with a wrong trailing byte and a wrong CRC
    // adds two problems. Notes are not counted.
    size_t problems = report.problems.size(), warnings = report.warnings.size();
    out += shown(run.image_name) + (problems ? ": BAD" : ": ok") +
           string_printf(", %zu elements checked", model.elements.size());
    // The problem count is left out at zero, whereas the warning count is printed even then, as "0
    // warnings".
    if (problems) out += string_printf(", %zu problem%s", problems, problems == 1 ? "" : "s");
    out += string_printf(", %zu warning%s\n", warnings, warnings == 1 ? "" : "s");
    console_write_data(run.con, out);
}

namespace {

// The key is written even for an empty list, as an empty array. A finding about no element gets a
// null "item".
void json_findings(JsonWriter& w, const char* key, const std::vector<VerifyFinding>& findings) {
    json_key(w, key);
    json_begin_array(w);
    for (const VerifyFinding& f : findings) {
        json_begin_object(w);
        json_optional_member(w, "index", f.element ? std::optional<int64_t>(f.element->index) : std::nullopt);
        json_key(w, "item");
        if (f.element) json_bytes(w, item_label(*f.element));
        else json_null(w);
        json_text_member(w, "check", f.check);
        json_text_member(w, "reason", f.reason);
        if (const std::optional<FindingUpdate>& u = f.update) {
            json_key(w, "update");
            json_begin_object(w);
            json_text_member(w, "source", u->source);
            json_int_member(w, "index", u->index);
            json_int_member(w, "processor_signature", u->processor_signature);
            json_int_member(w, "processor_flags", u->processor_flags);
            json_int_member(w, "update_revision", u->update_revision);
            // The key tells what the offset counts from: the start of the file for the boot-block
            // slot, the component's data otherwise. The source is a C string, so it is compared by
            // content, not by pointer.
            json_int_member(w, std::string(u->source) == "boot_block" ? "file_offset" : "offset",
                            static_cast<int64_t>(u->offset));
            json_end_object(w);
        }
        json_end_object(w);
    }
    json_end_array(w);
}

void print_json_image(const RunContext& run, const VerifyReport& report) {
    const ChainModel& model = report.model;
    const ImageState& image = run.image;
    JsonWriter w;
    json_begin_object(w);
    json_text_member(w, "image", run.image_name);
    json_int_member(w, "size", static_cast<int64_t>(image.file.size()));
    json_bool_member(w, "family", true);
    json_layout(w, image.geometry, model, run.settings.image_at);
    json_key(w, "elements");
    json_begin_array(w);
    for (const ModelElement& e : model.elements) {
        std::vector<const VerifyFinding*> bad = findings_of(report.problems, &e);
        json_begin_object(w);
        json_element_fields(w, e);
        // An EPA element whose layout was not read still gets this call, with none passed on.
        if (epa_element(e)) json_epa_form(w, e, layout_of(report, e));
        // Only problems decide this; an element's warnings appear just in the document's
        // "warnings" list.
        json_bool_member(w, "ok", bad.empty());
        json_key(w, "problems");
        json_begin_array(w);
        for (const VerifyFinding* f : bad) {
            json_begin_object(w);
            json_text_member(w, "check", f->check);
            json_text_member(w, "reason", f->reason);
            json_end_object(w);
        }
        json_end_array(w);
        json_end_object(w);
    }
    json_end_array(w);
    // A warning on the end, as for a chain that fills its area with only erased bytes behind it,
    // leaves this true.
    bool end_ok = true;
    for (const VerifyFinding& f : report.problems)
        if (!f.element && std::string(f.check) == "end") end_ok = false;
    json_key(w, "end");
    json_begin_object(w);
    json_text_member(w, "kind", chain_end_name(model.end.kind));
    json_int_member(w, "file_offset", static_cast<int64_t>(model.end.file_offset));
    json_bool_member(w, "ok", end_ok);
    json_end_object(w);
    json_key(w, "checksum");
    json_checksum_value(w, image.geometry, report.checksum, report.g_byte);
    // Repeats the problems listed under their elements, here with index and item, and adds those
    // that belong to no element.
    json_findings(w, "problems", report.problems);
    json_findings(w, "warnings", report.warnings);
    // The key is absent for the earlier layout, whose checks add no notes.
    if (is_later(image.geometry)) json_findings(w, "notes", report.notes);
    json_bool_member(w, "ok", report.problems.empty());
    json_end_object(w);
    w.text.push_back('\n');
    console_write_data(run.con, w.text);
}

}  // namespace

void verify_print_json(const RunContext& run, const VerifyReport& report) {
    if (report.not_family.empty()) print_json_image(run, report);
    else not_family_print_json(run, report.not_family);
}

// Has the same "elements", "end", "checksum", "problems" and "warnings" keys as a full report,
// empty or null, so a script can read both documents alike and branch on "family".
void not_family_print_json(const RunContext& run, const std::string& reason) {
    JsonWriter w;
    json_begin_object(w);
    json_text_member(w, "image", run.image_name);
    json_int_member(w, "size", static_cast<int64_t>(run.image.file.size()));
    json_bool_member(w, "family", false);
    json_key(w, "elements");
    json_begin_array(w);
    json_end_array(w);
    json_key(w, "end");
    json_null(w);
    json_key(w, "checksum");
    json_null(w);
    // The reason becomes the single problem, under the check name "family", and "ok" is false to
    // match.
    json_findings(w, "problems", {{nullptr, "family", reason}});
    json_findings(w, "warnings", {});
    json_bool_member(w, "ok", false);
    json_end_object(w);
    w.text.push_back('\n');
    console_write_data(run.con, w.text);
}
