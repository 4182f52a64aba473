// The verify reader.
#include "ops/readers/readers.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "image/chain_model.h"
#include "image/checksum.h"
#include "image/member_check.h"
#include "lzh/member.h"
#include "ops/microcode/component_contents.h"
#include "ops/microcode/update_list.h"
#include "ops/readers/epa_forms.h"
#include "platform/text_format.h"

namespace {

// Checks an image against the chain model built from it and gathers the findings in one
// VerifyReport. verify_image builds the model and stops there if the image is not of the family;
// otherwise it checks the boot block, each element, the chain's end and the checksum, in that
// order. Problems and warnings go into separate lists, and a finding points at its element or
// holds null when it concerns the whole image. check_element stops early on an element where a
// finding leaves the later checks nothing sound to work on.
void check_element(RunContext& run, const ModelElement& e, UnpackBudget& budget, VerifyReport& report) {
    auto fail = [&](const char* check, std::string reason) { report.problems.push_back({&e, check, std::move(reason)}); };
    // A kbc element is checked for its length only; the header, method and crc checks below are
    // for the other kinds.
    if (e.kind == ModelKind::kbc) {
        if (e.stored.size() < e.stored_size) fail("area", string_printf("block of %X bytes runs past the compressed area", e.stored_size));
        return;
    }
    // Tested before the unrecognised kind, so an unrecognised element with an unknown method is
    // reported for its method and not for the area.
    if (!method_known(e.method)) {
        fail("method", "method \"" + printable(e.method, HighBytes::keep) + "\" is neither -lh5- nor -lh0-");
        return;
    }
    if (e.kind == ModelKind::unrecognised) {
        fail("area", "its header or stored size runs past the compressed area");
        return;
    }
    // An element too short for its header skips the sum without a finding and goes on to the size
    // test. A wrong sum does not end the checks, so the same element can get further findings.
    if (e.stored.size() >= size_t{e.header_size} + 2) {
        uint8_t sum = header_checksum(e.stored.data() + HDR_METHOD, e.header_size);
        if (sum != e.header_sum) fail("header_sum", string_printf("header sum %02X, stored %02X", sum, e.header_sum));
    }
    if (e.stored.size() < e.stored_size) {
        // How far the element would reach past its limit: offset 0x1000, stored size 0x300 and
        // limit 0x1200 give 0x100 bytes.
        uint64_t over = e.file_offset + e.stored_size - e.limit_file_offset;
        const char* where = e.kind == ModelKind::system_bios ? "the image" : "the compressed area";
        fail("area", string_printf("stored size %X runs %llX bytes past %s", e.stored_size,
                            static_cast<unsigned long long>(over), where));
        return;
    }
    // Read only after the size test, since in a truncated element this index would lie past the
    // end of e.stored.
    uint8_t trailing = e.stored[e.stored_size - 1];
    if (trailing != 0x00) fail("trailing_byte", string_printf("trailing byte %02X, expected 00", trailing));
    // A stored member is not compressed, so both sizes must agree; when they differ, unpacking is
    // not tried.
    if (method_is_stored(e.method) && e.packed_size != e.original_size) {
        fail("size", string_printf("stored member of %X bytes, original size %X", e.packed_size, e.original_size));
        return;
    }
    // The budget is the single one verify_image makes for the run, handed by reference from
    // element to element.
    MemberData data = member_data(run.codec, run.con, e, budget);
    if (!data.unpacked) {
        fail("unpack", data.failure);
        return;
    }
    // A wrong length does not return: the crc is still compared, and both can be reported.
    if (data.bytes.size() != e.original_size)
        fail("size", string_printf("unpacks to %zX bytes, original size %X", data.bytes.size(), e.original_size));
    if (data.crc != e.crc16) fail("crc", string_printf("crc %04X, stored %04X", data.crc, e.crc16));
    // Reached even after a size or crc problem. The layout is recorded for printing whether or not
    // it has a fault, and a fault is only a warning.
    if (std::optional<EpaLayout> layout = epa_element_layout(e, data)) {
        report.epa_layouts.push_back({&e, *layout});
        std::string wrong = epa_layout_fault(*layout, data.bytes.size());
        if (!wrong.empty()) report.warnings.push_back({&e, "epa_form", wrong});
    }
}

// How many bytes from `from` to the area's end are not erased, and the first of them.
struct Erased {
    uint64_t not_erased = 0;
    // A file offset, not a distance from `from`; it means something only when not_erased is not 0.
    uint64_t first = 0;
};

// Looks at the bytes from `from` up to but not including `to`, cut to the file's size. An empty or
// reversed range gives zeros.
Erased erased_after(const ImageState& image, uint64_t from, uint64_t to) {
    Erased r;
    uint64_t end = std::min<uint64_t>(to, image.file.size());
    if (from >= end) return r;
    auto begin = image.file.begin() + static_cast<long>(from), stop = image.file.begin() + static_cast<long>(end);
    // The length less the number of FF bytes: FF 00 FF 12 at offset 100 gives not_erased 2 and
    // first 101.
    r.not_erased = static_cast<uint64_t>(stop - begin) - static_cast<uint64_t>(std::count(begin, stop, 0xFF));
    if (r.not_erased != 0) r.first = static_cast<uint64_t>(std::find_if(begin, stop, [](uint8_t b) { return b != 0xFF; }) - image.file.begin());
    return r;
}

// What a board needs before it reaches the chain: the boot block's record,
// the decompression block, and the system BIOS as the first element.
void check_boot(const ImageState& image, const ChainModel& model, VerifyReport& report) {
    const ImageGeometry& g = image.geometry;
    // The later layout is known by its record (the flagged style has no byte A).
    if (!g.checksum_offset && !is_later(g))
        report.problems.push_back({nullptr, "boot_block", "no boot-block record (*BBSS*)"});
    if (!g.has_decompression_block)
        report.problems.push_back({nullptr, "decompression_block", "no decompression-block signature"});
    if (is_later(g) && g.later.area_end_overlap)
        report.problems.push_back(
            {nullptr, "area_end",
             string_printf("the record's area end %05Xh overlaps the decompression block, the record or checksum byte A; the area is taken to end at %05Xh",
                           g.later.area_end_overlap, g.later.area_end)});
    if (g.area_end_overlap)
        report.problems.push_back(
            {nullptr, "area_end",
             string_printf("the record's area end %05Xh overlaps the decompression block or the record; the area is taken to end at %05Xh",
                           g.window_origin + g.area_end_overlap, g.window_origin + g.area_end)});
    bool bios = !model.elements.empty() && model.elements.front().kind == ModelKind::system_bios &&
                method_known(model.elements.front().method);
    if (!bios) report.problems.push_back({nullptr, "system_bios", "no system BIOS as the chain's first element"});
}

// The later layout's chain ends at an FFh byte inside its area; bytes after
// it that are not FFh are no fault (real images have a few, or a stale copy
// of code), only no free space.
void check_flat_end(const ImageState& image, const ChainModel& model, VerifyReport& report) {
    const ChainEnd& end = model.end;
    switch (end.kind) {
    case ChainEndKind::end_marker: {
        Erased rest = erased_after(image, end.file_offset, model.area_file_end);
        if (rest.not_erased != 0)
            report.notes.push_back({nullptr, "unused",
                                    string_printf("%llu bytes after the chain's end are not FF, the first at file offset %05llXh (no free space; kept)",
                                                  static_cast<unsigned long long>(rest.not_erased),
                                                  static_cast<unsigned long long>(rest.first))});
        return;
    }
    case ChainEndKind::unrecognised:
        report.problems.push_back({nullptr, "end",
                                   string_printf("no end byte: the walk stopped at the unrecognised element at file offset %05llXh",
                                                 static_cast<unsigned long long>(end.file_offset))});
        return;
    case ChainEndKind::margin:
    case ChainEndKind::area_end:
        if (end.file_offset > model.area_file_end) return;  // the element's own problem says so
        report.problems.push_back({nullptr, "end", string_printf("no end byte: the chain runs to the end of the compressed area at file offset %05llXh",
                                                                 static_cast<unsigned long long>(model.area_file_end))});
        return;
    }
}

void check_end(const ImageState& image, const ChainModel& model, VerifyReport& report) {
    if (is_later(image.geometry)) {
        check_flat_end(image, model, report);
        return;
    }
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

// Byte A is only a warning: boards seen do not check it at start-up, and
// many untouched images hold FFh or another value there. Byte A + 1 they do
// check (a board whose byte is off skips its decompression).
// The later layout's three bytes, each checked by the boot code (a board
// goes to its recovery code when any one is off); the flagged style's C1 and
// C2 follow a rule not known.
void check_flat_checksums(const ImageState& image, VerifyReport& report) {
    report.checksum = checksum_state(image);
    report.g_byte = g_byte_state(image);
    if (const std::optional<GByteState>& g = report.g_byte; g && !g->ok())
        report.problems.push_back({nullptr, "checksum_g",
                                   string_printf("checksum byte G at file offset %05Xh is %02X, expected %02X (the sum of the first element, %05Xh to %05Xh)",
                                                 g->offset, g->stored, g->expected, g->from, g->offset - 1)});
    if (image.geometry.later.record == RecordStyle::flagged) {
        report.notes.push_back({nullptr, "checksum_rule", "C1 and C2 not checked: checksum rule of this record style not known"});
        return;
    }
    const std::optional<ChecksumState>& c = report.checksum;
    if (!c) return;
    if (!c->ok())
        report.problems.push_back({nullptr, "checksum_c1",
                                   string_printf("checksum byte C1 at file offset %05Xh is %02X, expected %02X (the sum of bytes 0 to %05Xh)",
                                                 c->offset, c->stored, c->expected, c->offset - 1)});
    if (!c->page_ok())
        report.problems.push_back({nullptr, "checksum_c2",
                                   string_printf("checksum byte C2 at file offset %05Xh is %02X, expected %02X (the sum of the record block %05Xh to %05Xh)",
                                                 c->offset + 1, c->page_stored, c->page_expected, c->page_start, c->offset)});
}

void check_checksum(const ImageState& image, VerifyReport& report) {
    if (is_later(image.geometry)) {
        check_flat_checksums(image, report);
        return;
    }
    report.checksum = checksum_state(image);
    const std::optional<ChecksumState>& c = report.checksum;
    if (!c) return;
    if (!c->ok())
        report.warnings.push_back({nullptr, "checksum",
                                   string_printf("checksum byte at file offset %05Xh is %02X, the sum is %02X; boards seen do "
                                                 "not check it at start-up",
                                                 c->offset, c->stored, c->expected)});
    if (c->page_ok()) return;
    std::string reason = string_printf("second checksum byte at file offset %05Xh is %02X, expected %02X", c->offset + 1,
                                       c->page_stored, c->page_expected);
    if (c->page_form == PageForm::record_block)
        reason += string_printf(" (the sum of the record block %05Xh to %05Xh)", c->page_start, c->offset);
    else
        reason += " (the sum of its 4 KB page)";
    report.problems.push_back({nullptr, "checksum_page", reason});
}

// A damaged update (its words do not sum to 0) is a warning, not a failure:
// the processor refuses it and the board boots on without it, and untouched
// images were seen carrying one. In the slot it costs more: the board tries
// the slot first for a processor it matches and then loads none from the
// component. The later layout's slot is not known, so only its component is read.
void check_microcode(RunContext& run, const ChainModel& model, VerifyReport& report) {
    const ModelElement* component = microcode_component_of(model);
    UpdateList list;
    // An unknown method's element has its own finding; the unpacker's message is not repeated.
    if (component && method_known(component->method)) microcode_component_updates(run, model, list);
    if (!is_later(run.image.geometry)) microcode_boot_block_updates(run.image, list);
    for (const UpdateRow& r : list.rows) {
        if (r.checksum_ok) continue;
        const FindingUpdate named{update_source_key(r.source), r.index, r.processor_signature, r.processor_flags,
                                  r.update_revision, r.offset};
        if (r.source == UpdateSource::component)
            report.warnings.push_back(
                {component, "microcode_checksum",
                 string_printf("micro code update %u (0x%X/0x%X rev 0x%X, at offset %04llXh in its data) has a bad checksum; "
                               "the board skips it",
                               r.index, r.processor_signature, r.processor_flags, r.update_revision,
                               static_cast<unsigned long long>(r.offset)),
                 named});
        else if (r.source == UpdateSource::boot_block && r.index == 0)
            report.warnings.push_back(
                {nullptr, "microcode_checksum",
                 string_printf("micro code update 0x%X/0x%X rev 0x%X in the boot-block slot at file offset %05llXh has "
                               "a bad checksum; a board whose processor it matches loads no update",
                               r.processor_signature, r.processor_flags, r.update_revision,
                               static_cast<unsigned long long>(r.offset)),
                 named});
    }
}

}  // namespace

VerifyReport verify_image(RunContext& run) {
    VerifyReport report;
    report.model = chain_model_build(run.image);
    const ChainModel& model = report.model;
    report.not_family = family_problem(run.image, model);
    if (!report.not_family.empty()) {
        console_error_printf(run.con, "%s\n", not_family_line(run.image_name, report.not_family).c_str());
        return report;
    }
    UnpackBudget budget;
    check_boot(run.image, model, report);
    for (const ModelElement& e : model.elements) check_element(run, e, budget, report);
    check_end(run.image, model, report);
    check_checksum(run.image, report);
    check_microcode(run, model, report);
    return report;
}

std::string image_family_problem(ImageState& image) {
    return family_problem(image, chain_model_build(image, ModelBytes::none));
}

std::string not_family_line(const std::string& image_name, const std::string& reason) {
    return image_name + " is not a BIOS image of this family: " + reason;
}
