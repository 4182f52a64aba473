// The scan run: each file read once under a shared lock, its images found
// and printed.
#include "cli/scan_run.h"

#include "cli/command_line.h"
#include "cli/image_access.h"
#include "common/json_writer.h"
#include "ops/readers/readers.h"
#include "platform/image_file.h"

namespace {

const char* layout_name(const ImageGeometry& g) { return is_later(g) ? "later" : "halves"; }

const char* record_name(const ImageGeometry& g) {
    if (!is_later(g)) return nullptr;
    return g.later.record == RecordStyle::plain ? "plain" : "flagged";
}

void print_text(Console& con, const std::string& name, const std::vector<FoundImage>& found) {
    if (found.empty()) {
        console_write_name(con, name);
        console_write(con, ": no image of this family\n");
    }
    for (const FoundImage& f : found) {
        console_write_name(con, name);
        console_printf(con, ": 0x%llX: %u KB, %s layout", static_cast<unsigned long long>(f.offset), f.size / 1024,
                       layout_name(f.geometry));
        if (const char* record = record_name(f.geometry)) console_printf(con, ", %s record", record);
        console_printf(con, ", %d component%s\n", f.components, f.components == 1 ? "" : "s");
    }
}

void print_json(Console& con, const std::string& name, const std::vector<FoundImage>& found) {
    JsonWriter w;
    json_begin_object(w);
    json_text_member(w, "file", name);
    json_key(w, "images");
    json_begin_array(w);
    for (const FoundImage& f : found) {
        json_begin_object(w);
        json_int_member(w, "offset", static_cast<int64_t>(f.offset));
        json_int_member(w, "size", f.size);
        json_text_member(w, "layout", layout_name(f.geometry));
        json_key(w, "record");
        if (const char* record = record_name(f.geometry)) json_bytes(w, record);
        else json_null(w);
        json_key(w, "system_bios");
        if (f.system_bios.empty()) json_null(w);
        else json_bytes(w, f.system_bios);
        json_int_member(w, "components", f.components);
        json_end_object(w);
    }
    json_end_array(w);
    json_end_object(w);
    w.text.push_back('\n');
    console_write_data(con, w.text);
}

}  // namespace

int run_scan(Console& con, const std::vector<std::string>& args, const RunSettings& settings) {
    if (args.size() < 2) {
        console_error_printf(con, "tarven: --scan needs at least one file name\n");
        return 2;
    }
    if (settings.json) console_people_to_stderr(con);
    if (!settings.json && !settings.quiet) print_banner(con);
    bool any = false;
    std::vector<uint8_t> bytes;
    for (size_t k = 1; k < args.size(); ++k) {
        const std::string& name = args[k];
        ImageFile file;
        file.con = &con;
        ImageOpen opened = image_file_open(file, name, false, IMAGE_LOCK_WAIT_MS, bytes);
        image_file_close(file);
        std::vector<FoundImage> found;
        if (opened != ImageOpen::opened) console_error_printf(con, "%s\n", reader_open_line(file, opened, name).c_str());
        else found = scan_images(bytes);
        if (!found.empty()) any = true;
        if (settings.json) print_json(con, name, found);
        else print_text(con, name, found);
    }
    console_flush(con);
    return any ? 0 : 1;
}
