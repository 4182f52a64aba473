// Cutting executables down to their load image, and appending the DSDT to the
// ACPI table file.
#include "ops/add/payload_cut.h"

#include <cstdio>
#include <vector>

#include "ops/add/addin.h"

namespace {

constexpr size_t MZ_HEADER_WORD = 8;  // header size in 16-byte paragraphs

bool is_executable(const uint8_t* p, size_t n) { return n >= 2 && p[0] == 'M' && p[1] == 'Z'; }

// Where the load image begins: 16 times the header-size word (a missing byte counts as 0).
long load_image_offset(const uint8_t* p, size_t n) {
    uint8_t lo = n > MZ_HEADER_WORD ? p[MZ_HEADER_WORD] : 0;
    uint8_t hi = n > MZ_HEADER_WORD + 1 ? p[MZ_HEADER_WORD + 1] : 0;
    return 16L * (lo | (hi << 8));
}

// Copies everything of `from` from `offset` on into `to`, in pieces.
bool copy_rest(std::FILE* from, long offset, std::FILE* to) {
    if (std::fseek(from, offset, SEEK_SET) != 0) return false;
    std::vector<uint8_t> piece(COPY_PIECE);
    size_t n;
    while ((n = std::fread(piece.data(), 1, piece.size(), from)) > 0)
        if (std::fwrite(piece.data(), 1, n, to) != n) return false;
    return !std::ferror(from);
}

bool close_ok(std::FILE* f) { return std::fclose(f) == 0; }

}  // namespace

bool payload_cut(Console& con, const std::string& exe_file, const std::string& bin_file, bool empty_when_plain) {
    std::FILE* exe = std::fopen(exe_file.c_str(), "rb");
    if (!exe) {
        console_message(con, "%s file open error !!!\n", exe_file.c_str());
        return false;
    }
    uint8_t head[MZ_HEADER_WORD + 2];
    size_t got = std::fread(head, 1, sizeof head, exe);
    if (got == 0) {
        std::fclose(exe);
        return false;
    }
    bool ok = true;
    if (is_executable(head, got) || empty_when_plain) {
        std::FILE* bin = std::fopen(bin_file.c_str(), "w+b");
        if (!bin) {
            std::fclose(exe);
            return false;
        }
        if (is_executable(head, got)) ok = copy_rest(exe, load_image_offset(head, got), bin);
        ok = close_ok(bin) && ok;
    }
    std::fclose(exe);
    return ok;
}

bool executable_cut(const std::string& exe_file, const std::string& target) {
    std::FILE* exe = std::fopen(exe_file.c_str(), "rb");
    if (!exe) return false;
    uint8_t head[MZ_HEADER_WORD + 2];
    size_t got = std::fread(head, 1, sizeof head, exe);
    std::FILE* out = std::fopen(target.c_str(), "w+b");
    if (!out) {
        std::fclose(exe);
        return false;
    }
    bool ok = copy_rest(exe, load_image_offset(head, got), out);
    ok = close_ok(out) && ok;
    std::fclose(exe);
    return ok;
}

void acpi_merge(const std::string& table_file) {
    std::FILE* table = std::fopen(table_file.c_str(), "r+b");
    if (!table) return;
    // An empty table gets nothing appended.
    if (std::fseek(table, 0, SEEK_END) != 0 || std::ftell(table) <= 0) {
        std::fclose(table);
        return;
    }
    if (std::FILE* dsdt = std::fopen(DSDT_FILE, "rb")) {
        copy_rest(dsdt, 0, table);
        std::fclose(dsdt);
    }
    std::fclose(table);
}
