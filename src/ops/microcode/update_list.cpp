// The updates one by one, and "/cpucode list".
#include "ops/microcode/update_list.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "common/json_writer.h"
#include "image/identifiers.h"
#include "image/member_check.h"
#include "image/microcode_entry.h"
#include "lzh/member.h"
#include "ops/list/microcode.h"
#include "ops/microcode/boot_block_slot.h"
#include "ops/microcode/component_contents.h"
#include "ops/microcode/indexed_table.h"

namespace {

// An update's size by its header; one its fields give none of, or that runs
// past what was read, counts as the 2048 bytes the image's table takes, as
// the "/d" table sums them.
uint64_t total_size_of(const uint8_t* p, uint64_t room) {
    const MicrocodeCheck c = microcode_check(p, room);
    return c.fits ? c.total : MICROCODE_ENTRY_SIZE;
}

// Why the "/d" table leaves out an update it reads ("" when it shows it).
std::string hidden_why(const UpdateRow& r) {
    if (!r.checksum_ok) return "bad checksum";
    if (r.size != MICROCODE_ENTRY_SIZE) return "not 2048 bytes";
    if (r.update_revision == 0) return "revision 0";
    if (r.date == 0) return "date 0";
    if (r.processor_signature == 0) return "signature 0";
    if (r.checksum == 0) return "checksum field 0";
    if (r.loader_revision == 0) return "loader revision 0";
    return "not shown";
}

// The row of the update at `p`, whose `room` bytes lie in what was read;
// false when no update of header version 1 fits there.
bool read_row(const uint8_t* p, uint64_t room, UpdateRow& r) {
    if (room < MICROCODE_HEADER_SIZE) return false;
    // An entry the "/d" table shows is one, whatever its header version.
    if (le32(p) != 1 && !(room >= MICROCODE_ENTRY_SIZE && microcode_entry_valid(p))) return false;
    const MicrocodeHeader h = microcode_header(p);
    r.header_version = h.header_version;
    r.update_revision = h.revision;
    r.date = h.date;
    r.processor_signature = h.cpuid;
    r.checksum = h.checksum;
    r.loader_revision = h.loader_revision;
    r.processor_flags = h.processor_flags;
    r.data_size = h.data_size;
    r.total_size = h.total_size;
    const uint64_t total = total_size_of(p, room);
    r.size = static_cast<uint32_t>(total);
    r.checksum_ok = total <= room && microcode_words_sum_to_zero(p, total);
    return true;
}

void component_rows(const std::vector<uint8_t>& bytes, UpdateList& out) {
    const uint64_t end = bytes.size();
    if (indexed_form(bytes)) {
        const IndexedTable t = indexed_table(bytes);
        unsigned unused = 0;
        for (size_t k = 0; k < t.targets.size(); ++k) {
            const std::optional<size_t> at = t.targets[k];
            UpdateRow r;
            r.index = static_cast<unsigned>(k);
            if (!at || *at >= end || !read_row(bytes.data() + *at, end - *at, r)) {
                ++unused;
                continue;
            }
            r.offset = *at;
            r.hidden = "the listing reads no indexed table";
            out.rows.push_back(r);
        }
        char line[160];
        std::snprintf(line, sizeof line, "component: an indexed table of %u pointers (%u point past the data)",
                      t.pointers, unused);
        out.facts.push_back(line);
        return;
    }
    unsigned index = 0;
    for (uint64_t at = 0; at + MICROCODE_ENTRY_SIZE <= end; at += MICROCODE_ENTRY_SIZE) {
        UpdateRow r;
        if (!read_row(bytes.data() + at, end - at, r)) continue;
        r.index = index++;
        r.offset = at;
        r.listed = microcode_entry_valid(bytes.data() + at);
        if (!r.listed) r.hidden = hidden_why(r);
        out.rows.push_back(r);
    }
    out.facts.push_back("component: plain, " + std::to_string(end) + " bytes");
}

void boot_block_rows(const ImageState& image, UpdateList& out) {
    BootBlockTable t = boot_block_table(image);
    if (!t.found) {
        out.facts.push_back("boot-block slot: no boot-block record found");
        return;
    }
    char line[200];
    if (t.first < 0 || t.first + MICROCODE_ENTRY_SIZE > 0x10000) {
        std::snprintf(line, sizeof line, "boot-block slot: none (micro code word 0x%04X)", t.table_word);
        out.facts.push_back(line);
        return;
    }
    const uint64_t slot_at = t.block_at + static_cast<uint64_t>(t.first);
    std::array<uint8_t, MICROCODE_ENTRY_SIZE> slot = boot_block_entry(image, slot_at);
    bool erased = true;
    for (uint8_t b : slot) erased = erased && b == 0xFF;
    UpdateRow first;
    const char* state = erased ? "empty (0xFF bytes)"
                        : read_row(slot.data(), slot.size(), first) ? "holds an update"
                                                                     : "holds no update";
    std::snprintf(line, sizeof line, "boot-block slot: %s at 0x%llX (micro code word 0x%04X)", state,
                  static_cast<unsigned long long>(slot_at), t.table_word);
    // Why --boot-block would leave it as it is.
    const SlotPlace place = boot_block_slot(image);
    out.facts.push_back(place.writable ? line : std::string(line) + "; may not be written: " + place.why_not);
    unsigned index = 0;
    for (uint64_t at : boot_block_entry_offsets(image)) {
        std::array<uint8_t, MICROCODE_ENTRY_SIZE> entry = boot_block_entry(image, at);
        UpdateRow r;
        if (!read_row(entry.data(), entry.size(), r)) {
            ++index;
            continue;
        }
        r.source = UpdateSource::boot_block;
        r.index = index++;
        r.offset = at;
        r.listed = microcode_entry_valid(entry.data());
        if (!r.listed) r.hidden = hidden_why(r);
        out.rows.push_back(r);
    }
}

// Updates built into the system BIOS: a valid update on a 16-byte boundary.
void system_bios_rows(RunContext& run, const ModelElement& e, UnpackBudget& budget, UpdateList& out) {
    MemberData data = member_data(run.codec, run.con, e, budget);
    if (!data.unpacked) return;
    const std::vector<uint8_t>& b = data.bytes;
    unsigned index = 0;
    for (uint64_t at = 0; at + MICROCODE_HEADER_SIZE <= b.size(); at += 16) {
        if (le32(b.data() + at) != 1) continue;
        UpdateRow r;
        if (!read_row(b.data() + at, b.size() - at, r) || !r.checksum_ok) continue;
        if (r.processor_signature == 0) continue;
        r.source = UpdateSource::system_bios;
        r.index = index++;
        r.offset = at;
        r.hidden = "in the system BIOS";
        out.rows.push_back(r);
        at += r.size - 16;
    }
}

const char* source_text(UpdateSource s) {
    switch (s) {
    case UpdateSource::component: return "component";
    case UpdateSource::boot_block: return "boot block";
    case UpdateSource::system_bios: return "system BIOS";
    }
    return "";
}

// YYYY-MM-DD from the format's 0xMMDDYYYY; the raw hex when it is no date.
std::string date_text(uint32_t date) {
    unsigned month = date >> 24, day = (date >> 16) & 0xFF, year = date & 0xFFFF;
    char text[16];
    bool bcd = true;
    for (unsigned shift = 0; shift < 32; shift += 4) bcd = bcd && ((date >> shift) & 0xF) < 10;
    if (!bcd || month == 0 || month > 0x12 || day == 0 || day > 0x31) {
        std::snprintf(text, sizeof text, "0x%08X", date);
        return text;
    }
    std::snprintf(text, sizeof text, "%04X-%02X-%02X", year, month, day);
    return text;
}

// Family, model and stepping as the processor reports them, in hex.
std::string fms_text(uint32_t sig) {
    unsigned family = (sig >> 8) & 0xF, model = (sig >> 4) & 0xF, stepping = sig & 0xF;
    if (family == 0xF) family += (sig >> 20) & 0xFF;
    if (family == 0x6 || family >= 0xF) model |= ((sig >> 16) & 0xF) << 4;
    char text[24];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X", family, model, stepping);
    return text;
}

// Written as data: a line longer than the screen's 80 columns stays one line.
void print_text(Console& con, const UpdateList& list) {
    std::string text;
    for (const UpdateRow& r : list.rows) {
        const std::string platform = update_platform_name(r);
        char line[256];
        std::snprintf(line, sizeof line, "%-11s %2u  sig 0x%05X  %s  flags 0x%02X %-6s  rev 0x%08X  %s  %u bytes  %s",
                      source_text(r.source), r.index, r.processor_signature, fms_text(r.processor_signature).c_str(),
                      r.processor_flags, platform.c_str(), r.update_revision, date_text(r.date).c_str(), r.size,
                      r.checksum_ok ? "ok" : "BAD");
        text += line;
        if (!r.hidden.empty()) text += "  hidden (" + r.hidden + ")";
        text += "\n";
    }
    if (list.rows.empty()) text += "no micro code updates\n";
    for (const std::string& fact : list.facts) text += fact + "\n";
    console_write_data(con, text);
}

void print_json(Console& con, const UpdateList& list) {
    JsonWriter w;
    json_begin_array(w);
    for (const UpdateRow& r : list.rows) {
        json_begin_object(w);
        const std::string platform = update_platform_name(r);
        json_text_member(w, "platform", platform);
        json_int_member(w, "revision", r.update_revision);
        json_int_member(w, "cpuid", r.processor_signature);
        json_int_member(w, "flags", r.processor_flags & 0xFF);
        json_text_member(w, "source", update_source_key(r.source));
        json_int_member(w, "index", r.index);
        json_int_member(w, r.source == UpdateSource::boot_block ? "file_offset" : "offset",
                        static_cast<int64_t>(r.offset));
        json_int_member(w, "header_version", r.header_version);
        json_int_member(w, "update_revision", r.update_revision);
        json_int_member(w, "date", r.date);
        json_int_member(w, "processor_signature", r.processor_signature);
        json_int_member(w, "checksum", r.checksum);
        json_int_member(w, "loader_revision", r.loader_revision);
        json_int_member(w, "processor_flags", r.processor_flags);
        json_int_member(w, "data_size", r.data_size);
        json_int_member(w, "total_size", r.total_size);
        json_bool_member(w, "checksum_ok", r.checksum_ok);
        json_bool_member(w, "listed", r.listed);
        json_end_object(w);
    }
    json_end_array(w);
    w.text.push_back('\n');
    console_write_data(con, w.text);
}

}  // namespace

UpdateList microcode_update_list(RunContext& run) {
    UpdateList out;
    ChainModel model = chain_model_build(run.image);
    microcode_component_updates(run, model, out);
    microcode_boot_block_updates(run.image, out);
    const ModelElement* system = nullptr;
    for (const ModelElement& e : model.elements)
        if (e.kind == ModelKind::system_bios && !system) system = &e;
    UnpackBudget budget;
    if (system) system_bios_rows(run, *system, budget, out);
    return out;
}

void microcode_component_updates(RunContext& run, const ChainModel& model, UpdateList& out) {
    const ModelElement* last = microcode_component_of(model);
    if (!last) {
        out.facts.push_back("component: none");
    } else if (last->original_size == 0) {
        out.facts.push_back("component: empty");  // the listing takes nothing out of it
    } else {
        std::vector<uint8_t> bytes;
        if (microcode_component_contents(run.codec, run.con, *last, bytes, out.component_failure))
            component_rows(bytes, out);
    }
}

void microcode_boot_block_updates(const ImageState& image, UpdateList& out) { boot_block_rows(image, out); }

UpdateList microcode_contents_updates(const std::vector<uint8_t>& contents) {
    UpdateList out;
    component_rows(contents, out);
    return out;
}

bool update_valid(const UpdateRow& r) { return r.header_version == 1 && r.checksum_ok; }

OpResult microcode_list(RunContext& run, OptionContext&) {
    UpdateList list = microcode_update_list(run);
    if (!list.component_failure.empty())
        console_error_printf(run.con, "The micro code component's updates are left out: %s\n",
                             list.component_failure.c_str());
    if (run.settings.json) print_json(run.con, list);
    else print_text(run.con, list);
    return {Outcome::done, false};
}

const char* update_source_key(UpdateSource s) {
    switch (s) {
    case UpdateSource::component: return "component";
    case UpdateSource::boot_block: return "boot_block";
    case UpdateSource::system_bios: return "system_bios";
    }
    return "";
}

std::string update_platform_name(const UpdateRow& r) {
    std::string platform = microcode_platform_name(static_cast<uint8_t>(r.processor_flags));
    while (!platform.empty() && platform.back() == ' ') platform.pop_back();
    return platform;
}
