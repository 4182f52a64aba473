// The verify reader.
#include "ops/readers/readers.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "lzh/member.h"
#include "ops/readers/chain_model.h"
#include "ops/readers/checksum_state.h"
#include "ops/readers/epa_forms.h"
#include "ops/readers/json_listing.h"
#include "ops/readers/json_writer.h"
#include "ops/readers/member_check.h"
#include "platform/text_format.h"

namespace {

// One failed check (or warning). The check names are stable for scripts:
// family, boot_block, decompression_block, system_bios, method, area,
// header_sum, trailing_byte, size, unpack, crc, end, erased, checksum,
// checksum_page, epa_form.
struct Finding {
    const ModelElement* element = nullptr;  // none for the chain's end and the checksum
    const char* check = "";
    std::string reason;
};

struct Report {
    std::vector<Finding> problems;
    std::vector<Finding> warnings;
    // The layouts of the EPA elements whose data was read.
    std::vector<std::pair<const ModelElement*, EpaLayout>> epa_layouts;
    std::optional<ChecksumState> checksum;  // read once: it sums the whole image
};

void check_element(RunContext& run, const ModelElement& e, UnpackBudget& budget, Report& report) {
    auto fail = [&](const char* check, std::string reason) { report.problems.push_back({&e, check, std::move(reason)}); };
    if (e.kind == ModelKind::kbc) {
        if (e.stored.size() < e.stored_size) fail("area", string_printf("block of %X bytes runs past the compressed area", e.stored_size));
        return;
    }
    if (!method_known(e.method)) {
        fail("method", "method \"" + printable(e.method, HighBytes::keep) + "\" is neither -lh5- nor -lh0-");
        return;
    }
    if (e.kind == ModelKind::unrecognised) {
        fail("area", "its header or stored size runs past the compressed area");
        return;
    }
    if (e.stored.size() >= size_t{e.header_size} + 2) {
        uint8_t sum = header_checksum(e.stored.data() + HDR_METHOD, e.header_size);
        if (sum != e.header_sum) fail("header_sum", string_printf("header sum %02X, stored %02X", sum, e.header_sum));
    }
    if (e.stored.size() < e.stored_size) {
        uint64_t over = e.file_offset + e.stored_size - e.limit_file_offset;
        const char* where = e.kind == ModelKind::system_bios ? "the image" : "the compressed area";
        fail("area", string_printf("stored size %X runs %llX bytes past %s", e.stored_size,
                            static_cast<unsigned long long>(over), where));
        return;
    }
    uint8_t trailing = e.stored[e.stored_size - 1];
    if (trailing != 0x00) fail("trailing_byte", string_printf("trailing byte %02X, expected 00", trailing));
    if (method_is_stored(e.method) && e.packed_size != e.original_size) {
        fail("size", string_printf("stored member of %X bytes, original size %X", e.packed_size, e.original_size));
        return;
    }
    MemberData data = member_data(run.codec, run.con, e, budget);
    if (!data.unpacked) {
        fail("unpack", data.failure);
        return;
    }
    if (data.bytes.size() != e.original_size)
        fail("size", string_printf("unpacks to %zX bytes, original size %X", data.bytes.size(), e.original_size));
    if (data.crc != e.crc16) fail("crc", string_printf("crc %04X, stored %04X", data.crc, e.crc16));
    if (std::optional<EpaLayout> layout = epa_element_layout(e, data)) {
        report.epa_layouts.push_back({&e, *layout});
        std::string wrong = epa_layout_fault(*layout, data.bytes.size());
        if (!wrong.empty()) report.warnings.push_back({&e, "epa_form", wrong});
    }
}

std::optional<EpaLayout> layout_of(const Report& report, const ModelElement& e) {
    for (const auto& [element, layout] : report.epa_layouts)
        if (element == &e) return layout;
    return std::nullopt;
}

// How many bytes from `from` to the area's end are not erased, and the first of them.
struct Erased {
    uint64_t not_erased = 0;
    uint64_t first = 0;
};

Erased erased_after(const ImageState& image, uint64_t from, uint64_t to) {
    Erased r;
    uint64_t end = std::min<uint64_t>(to, image.file.size());
    if (from >= end) return r;
    auto begin = image.file.begin() + static_cast<long>(from), stop = image.file.begin() + static_cast<long>(end);
    r.not_erased = static_cast<uint64_t>(stop - begin) - static_cast<uint64_t>(std::count(begin, stop, 0xFF));
    if (r.not_erased != 0) r.first = static_cast<uint64_t>(std::find_if(begin, stop, [](uint8_t b) { return b != 0xFF; }) - image.file.begin());
    return r;
}

// What a board needs before it reaches the chain: the boot block's record,
// the decompression block, and the system BIOS as the first element.
void check_boot(const ImageState& image, const ChainModel& model, Report& report) {
    const ImageGeometry& g = image.geometry;
    if (!g.checksum_offset) report.problems.push_back({nullptr, "boot_block", "no boot-block record (*BBSS*)"});
    if (!g.has_decompression_block)
        report.problems.push_back({nullptr, "decompression_block", "no decompression-block signature"});
    bool bios = !model.elements.empty() && model.elements.front().kind == ModelKind::system_bios &&
                method_known(model.elements.front().method);
    if (!bios) report.problems.push_back({nullptr, "system_bios", "no system BIOS as the chain's first element"});
}

void check_end(const ImageState& image, const ChainModel& model, Report& report) {
    const ChainEnd& end = model.end;
    // Bytes from the free end on (code at the end of the area) are no free space.
    Erased rest = erased_after(image, end.file_offset, model.free_file_end);
    switch (end.kind) {
    case ChainEndKind::end_marker:
        if (rest.not_erased != 0)
            report.warnings.push_back({nullptr, "erased",
                                       string_printf("%llu bytes after the end marker are not FF, the first at file offset %05llXh",
                                              static_cast<unsigned long long>(rest.not_erased),
                                              static_cast<unsigned long long>(rest.first))});
        return;
    case ChainEndKind::unrecognised:
        report.problems.push_back({nullptr, "end",
                                   string_printf("no end marker: the walk stopped at the unrecognised element at file offset %05llXh",
                                          static_cast<unsigned long long>(end.file_offset))});
        return;
    case ChainEndKind::margin:
    case ChainEndKind::area_end:
        // An element that runs past the area has its own problem; the walk
        // can't go on behind it.
        if (end.file_offset > model.area_file_end) return;
        // A chain may fill its area up to the margin: the combine adds a
        // component as long as it ends below the area's end. Only bytes
        // that are not erased behind the stop make it a fault.
        if (rest.not_erased == 0) {
            report.warnings.push_back({nullptr, "end", "no end marker: the chain fills the compressed area"});
        } else {
            report.problems.push_back({nullptr, "end",
                                       string_printf("no end marker: the walk stopped at file offset %05llXh at the end of the "
                                              "area, and %llu bytes after it are not FF",
                                              static_cast<unsigned long long>(end.file_offset),
                                              static_cast<unsigned long long>(rest.not_erased))});
        }
        return;
    }
}

void check_checksum(const ImageState& image, Report& report) {
    report.checksum = checksum_state(image);
    const std::optional<ChecksumState>& c = report.checksum;
    if (c && !c->ok())
        report.problems.push_back({nullptr, "checksum", string_printf("checksum byte at file offset %05Xh is %02X, expected %02X",
                                                               c->offset, c->stored, c->expected)});
    if (c && !c->page_ok())
        report.problems.push_back(
            {nullptr, "checksum_page",
             string_printf("second checksum byte at file offset %05Xh is %02X, expected %02X (the sum of its 4 KB page)",
                    c->offset + 1, c->page_stored, c->page_expected)});
}

std::vector<const Finding*> findings_of(const std::vector<Finding>& all, const ModelElement* e) {
    std::vector<const Finding*> out;
    for (const Finding& f : all)
        if (f.element == e) out.push_back(&f);
    return out;
}

std::string joined(const std::vector<const Finding*>& findings) {
    std::string text;
    for (const Finding* f : findings) text += (text.empty() ? "" : "; ") + f->reason;
    return text;
}

void print_text(RunContext& run, const ChainModel& model, const Report& report) {
    std::string out;
    for (const ModelElement& e : model.elements) {
        std::vector<const Finding*> bad = findings_of(report.problems, &e);
        std::string name = e.kind == ModelKind::kbc ? "" : printable(e.name, HighBytes::keep);
        out += string_printf("%-5s%3u. ", bad.empty() ? "ok" : "BAD", e.index) + e.item + " " + name;
        if (std::optional<EpaLayout> layout = layout_of(report, e)) out += " [" + epa_layout_text(*layout) + "]";
        if (!bad.empty()) out += ": " + joined(bad);
        std::vector<const Finding*> warned = findings_of(report.warnings, &e);
        if (!warned.empty()) out += (bad.empty() ? ": warning: " : "; warning: ") + joined(warned);
        out += "\n";
    }
    // Then the chain's end, the checksum and the warnings, in that order.
    auto general = [&](const std::vector<Finding>& all, const char* check, const char* word) {
        bool any = false;
        for (const Finding& f : all)
            if (!f.element && std::string(f.check) == check) {
                out += std::string(word) + f.reason + "\n";
                any = true;
            }
        return any;
    };
    for (const char* check : {"boot_block", "decompression_block", "system_bios"}) general(report.problems, check, "BAD  ");
    bool end_bad = general(report.problems, "end", "BAD  ");
    bool end_warned = general(report.warnings, "end", "warn ");
    if (!end_bad && !end_warned)
        out += string_printf("ok   end marker at file offset %05llXh\n", static_cast<unsigned long long>(model.end.file_offset));
    const std::optional<ChecksumState>& c = report.checksum;
    // Without the record there are no checksum bytes: its own finding says so.
    if (!general(report.problems, "checksum", "BAD  ") && c)
        out += string_printf("ok   checksum byte at file offset %05Xh is %02X\n", c->offset, c->stored);
    if (!general(report.problems, "checksum_page", "BAD  ") && c)
        out += string_printf("ok   second checksum byte at file offset %05Xh is %02X\n", c->offset + 1, c->page_stored);
    general(report.warnings, "erased", "warn ");
    if (uint64_t kept = model.area_file_end - model.free_file_end)
        out += string_printf("info %llu bytes at the end of the compressed area are not free (kept in place)\n",
                      static_cast<unsigned long long>(kept));

    size_t problems = report.problems.size(), warnings = report.warnings.size();
    out += run.image_name + (problems ? ": BAD" : ": ok") + string_printf(", %zu elements checked", model.elements.size());
    if (problems) out += string_printf(", %zu problem%s", problems, problems == 1 ? "" : "s");
    out += string_printf(", %zu warning%s\n", warnings, warnings == 1 ? "" : "s");
    console_write_data(run.con, out);
}

void json_findings(JsonWriter& w, const char* key, const std::vector<Finding>& findings) {
    json_key(w, key);
    json_begin_array(w);
    for (const Finding& f : findings) {
        json_begin_object(w);
        json_optional_member(w, "index", f.element ? std::optional<int64_t>(f.element->index) : std::nullopt);
        json_key(w, "item");
        if (f.element) json_bytes(w, item_label(*f.element));
        else json_null(w);
        json_text_member(w, "check", f.check);
        json_text_member(w, "reason", f.reason);
        json_end_object(w);
    }
    json_end_array(w);
}

void print_json(RunContext& run, const ChainModel& model, const Report& report) {
    const ImageState& image = run.image;
    JsonWriter w;
    json_begin_object(w);
    json_text_member(w, "image", run.image_name);
    json_int_member(w, "size", static_cast<int64_t>(image.file.size()));
    json_bool_member(w, "family", true);
    json_layout(w, image.geometry);
    json_key(w, "elements");
    json_begin_array(w);
    for (const ModelElement& e : model.elements) {
        std::vector<const Finding*> bad = findings_of(report.problems, &e);
        json_begin_object(w);
        json_element_fields(w, e);
        if (epa_element(e)) json_epa_form(w, e, layout_of(report, e));
        json_bool_member(w, "ok", bad.empty());
        json_key(w, "problems");
        json_begin_array(w);
        for (const Finding* f : bad) {
            json_begin_object(w);
            json_text_member(w, "check", f->check);
            json_text_member(w, "reason", f->reason);
            json_end_object(w);
        }
        json_end_array(w);
        json_end_object(w);
    }
    json_end_array(w);
    bool end_ok = true;
    for (const Finding& f : report.problems)
        if (!f.element && std::string(f.check) == "end") end_ok = false;
    json_key(w, "end");
    json_begin_object(w);
    json_text_member(w, "kind", chain_end_name(model.end.kind));
    json_int_member(w, "file_offset", static_cast<int64_t>(model.end.file_offset));
    json_bool_member(w, "ok", end_ok);
    json_end_object(w);
    json_key(w, "checksum");
    json_checksum_value(w, report.checksum);
    json_findings(w, "problems", report.problems);
    json_findings(w, "warnings", report.warnings);
    json_bool_member(w, "ok", report.problems.empty());
    json_end_object(w);
    w.text.push_back('\n');
    console_write_data(run.con, w.text);
}

// The one line for a file that is not of the family; with --json also a
// document that says so.
void report_not_family(RunContext& run, const std::string& reason) {
    console_error_printf(run.con, "%s is not a BIOS image of this family: %s\n", run.image_name.c_str(), reason.c_str());
    if (!run.settings.json) return;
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
    json_findings(w, "problems", {{nullptr, "family", reason}});
    json_findings(w, "warnings", {});
    json_bool_member(w, "ok", false);
    json_end_object(w);
    w.text.push_back('\n');
    console_write_data(run.con, w.text);
}

}  // namespace

bool verify_image(RunContext& run) {
    ChainModel model = chain_model_build(run.image);
    std::string not_family = family_problem(run.image, model);
    if (!not_family.empty()) {
        report_not_family(run, not_family);
        return false;
    }
    Report report;
    UnpackBudget budget;
    check_boot(run.image, model, report);
    for (const ModelElement& e : model.elements) check_element(run, e, budget, report);
    check_end(run.image, model, report);
    check_checksum(run.image, report);
    if (run.settings.json) print_json(run, model, report);
    else print_text(run, model, report);
    return report.problems.empty();
}
