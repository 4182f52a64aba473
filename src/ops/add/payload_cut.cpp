// Cutting executables down to their load image, and appending the DSDT to the
// ACPI table file.
#include "ops/add/payload_cut.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ops/add/addin.h"
#include "platform/files.h"
#include "platform/write_target.h"

namespace {

constexpr size_t MZ_HEADER_WORD = 8;  // header size in 16-byte paragraphs

bool is_executable(const uint8_t* p, size_t n) { return n >= 2 && p[0] == 'M' && p[1] == 'Z'; }

// Where the load image begins: 16 times the header-size word (a missing byte counts as 0).
uint64_t load_image_offset(const uint8_t* p, size_t n) {
    uint8_t lo = n > MZ_HEADER_WORD ? p[MZ_HEADER_WORD] : 0;
    uint8_t hi = n > MZ_HEADER_WORD + 1 ? p[MZ_HEADER_WORD + 1] : 0;
    return 16u * (lo | (hi << 8));
}

// Where the load image begins in the bytes read, which a header that
// reaches past them leaves empty.
size_t load_image_start(const std::vector<uint8_t>& b) {
    return static_cast<size_t>(std::min<uint64_t>(load_image_offset(b.data(), b.size()), b.size()));
}

// Everything of the executable from its load image on, written as a new
// file at `target`; false when the executable's read failed or `target`
// can't be written (what was read stands there all the same).
bool write_load_image(const WholeFile& exe, const std::string& target) {
    const std::vector<uint8_t>& b = exe.bytes;
    const size_t from = load_image_start(b);
    return file_write_new(target, b.data() + from, b.size() - from) == FileMade::done &&
           exe.outcome == WholeRead::done;
}

}  // namespace

bool payload_cut(Console& con, const std::string& exe_file, const WholeFile& exe, const std::string& bin_file,
                 bool empty_when_plain) {
    if (exe.outcome != WholeRead::done && exe.outcome != WholeRead::failed) {
        console_message(con, "%s file open error !!!\n", exe_file.c_str());
        return false;
    }
    if (exe.bytes.empty()) return false;
    if (is_executable(exe.bytes.data(), exe.bytes.size())) return write_load_image(exe, bin_file);
    if (empty_when_plain) return file_write_new(bin_file, nullptr, 0) == FileMade::done;
    return true;
}

bool executable_cut(const WholeFile& exe, const std::string& target) { return write_load_image(exe, target); }

std::vector<uint8_t> load_image_of(const std::vector<uint8_t>& exe) {
    return std::vector<uint8_t>(exe.begin() + static_cast<std::ptrdiff_t>(load_image_start(exe)), exe.end());
}

void acpi_merge(const std::string& table_file) {
    // The table is the run's own cut, or the user's file at that name, which
    // is never written through a link.
    WriteTarget table = write_target_replacing_link(table_file);
    // An empty table gets nothing appended.
    if (table.kind != TargetKind::regular || table.st.st_size <= 0) return;
    std::vector<uint8_t> dsdt;
    file_read_all(DSDT_FILE, dsdt);  // what could be read of it is appended
    if (!dsdt.empty()) file_append(table.path, dsdt.data(), dsdt.size());
}
