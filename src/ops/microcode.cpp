// Micro code take-out and the micro code section of the "/d" listing.
#include "ops/microcode.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/chain.h"
#include "lzh/member.h"
#include "lzh/unpack.h"
#include "platform/files.h"

namespace {

constexpr char RECORD_SIGNATURE[] = "*BBSS*";
constexpr size_t RECORD_SIGNATURE_LENGTH = sizeof RECORD_SIGNATURE - 1;
constexpr size_t TABLE_FIELD_AT = 14;  // from the first signature byte: record word 8, the table offset T
constexpr uint32_t BOOT_BLOCK_READ = 0x10000;  // the last 64 KB of the image
constexpr int FIRST_SEPARATOR = 19;
constexpr int SEPARATOR_STEP = 21;
constexpr int LAST_SEPARATOR = 62;  // a mark past this ends the line instead

struct Platform {
    uint8_t flags;
    const char* name;
};
// Names by the low byte of the processor flags; any other value is SLOT1.
constexpr std::array<Platform, 4> PLATFORMS = {{
    {0x02, "MOBILE"},
    {0x08, "MOBILE"},
    {0x04, "SLOT2 "},
    {0x10, "PPGA  "},
}};

const char* platform_name(uint8_t flags) {
    for (const Platform& p : PLATFORMS)
        if (p.flags == flags) return p.name;
    return "SLOT1 ";
}

bool entry_is_valid(const uint8_t* entry) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < MICROCODE_ENTRY_SIZE; i += 4) sum += le32(entry + i);
    if (sum != 0) return false;
    for (uint32_t field = 0; field <= 20; field += 4)
        if (le32(entry + field) == 0) return false;
    return true;
}

// The `count` bytes from window position `from` on. In the first half of a
// two-half image they run on into the second half past area_end; that part is
// read from the image copy, which holds the second half as last stored, so
// that the window (and whatever earlier options changed in it) stays as it is.
// False when the bytes do not all lie in the window and the half after it.
bool component_bytes(const ImageState& image, uint64_t from, uint64_t count, std::vector<uint8_t>& bytes) {
    const ImageGeometry& g = image.geometry;
    bool runs_on = has_second_half(g) && image.half_state < 2;
    uint64_t boundary = runs_on ? std::min(g.area_end, WINDOW_SIZE) : WINDOW_SIZE;
    uint64_t limit = runs_on ? boundary + WINDOW_SIZE : WINDOW_SIZE;
    if (from > limit || count > limit - from) return false;
    bytes.assign(count, 0xFF);
    uint64_t here = from < boundary ? std::min(count, boundary - from) : 0;
    if (here > 0) std::copy_n(image.window.begin() + from, here, bytes.begin());
    if (here == count) return true;
    uint64_t in_second = from + here - boundary;
    size_t rest = static_cast<size_t>(count - here);
    return image_read(image, half_file_offset(g, 2) + in_second, bytes.data() + here, rest) == rest;
}

// Puts the component's contents into MICROCODE_FILE, by a plain copy of a
// stored one or by unpacking it. False (and no MICROCODE_FILE) on any failure.
bool take_out(RunContext& run, OptionContext& opt, uint32_t p, uint32_t s) {
    const ImageState& image = run.image;
    bool stored = method_is_stored(image, p);
    uint64_t from = stored ? uint64_t{p} + header_size_at(image, p) + 2 : p;
    uint64_t count = stored ? packed_size_at(image, p) : s;
    std::vector<uint8_t> bytes;
    if (!component_bytes(image, from, count, bytes)) return false;
    const std::string buffer = run_file(run, COMPONENT_BUFFER_FILE);
    const std::string microcode = run_file(run, MICROCODE_FILE);
    std::string error;
    if (!file_write_all(buffer, bytes.data(), bytes.size())) return false;
    if (stored) return file_move(buffer, microcode, error);

    opt.work_name = buffer;
    const std::string output = run_file(run, UNPACK_OUTPUT);
    if (unpack_archive(run.codec, run.con, opt.work_name, output) != UnpackResult::done) {
        file_remove(output);
        return false;
    }
    return file_move(output, microcode, error);
}

// The updates of the taken-out component: entries at 0, 2048, ... while a
// whole entry lies below M and in the file.
void print_component_entries(Console& con, const std::string& file, const MicrocodeTakeout& takeout,
                             int& column_mark) {
    if (takeout.size == 0 || !takeout.file_ready) return;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return;
    std::array<uint8_t, MICROCODE_ENTRY_SIZE> entry{};
    for (uint64_t o = 0; o + MICROCODE_ENTRY_SIZE <= takeout.size; o += MICROCODE_ENTRY_SIZE) {
        if (std::fread(entry.data(), 1, entry.size(), f) != entry.size()) break;
        microcode_print_entry(con, entry.data(), column_mark);
    }
    std::fclose(f);
}

// The boot block's table: found through the record in the last 64 KB, ended
// by an entry whose word at offset 4 is 0xFFFF. No record, or an entry that
// does not lie wholly in the 64 KB read, ends it (without that entry).
void print_boot_block_entries(Console& con, const ImageState& image, int& column_mark) {
    uint32_t boot_base = image.geometry.boot_base;
    std::vector<uint8_t> block(BOOT_BLOCK_READ, 0xFF);
    image_read(image, uint64_t{boot_base} + 0x10000, block.data(), block.size());

    size_t signature = BOOT_BLOCK_READ;
    for (size_t pos = 0; pos + TABLE_FIELD_AT + 2 <= BOOT_BLOCK_READ; ++pos) {
        if (std::memcmp(block.data() + pos, RECORD_SIGNATURE, RECORD_SIGNATURE_LENGTH) == 0) {
            signature = pos;
            break;
        }
    }
    if (signature == BOOT_BLOCK_READ) return;

    int64_t table = le16(block.data() + signature + TABLE_FIELD_AT);
    int64_t o = table - (boot_base ? 0x1000 : 0x800);
    int64_t step = boot_base ? 0x800 : 0x1000;
    for (; o >= 0 && o + MICROCODE_ENTRY_SIZE <= BOOT_BLOCK_READ; o += step) {
        const uint8_t* entry = block.data() + o;
        if (le16(entry + 4) == 0xFFFF) break;
        microcode_print_entry(con, entry, column_mark);
    }
}

}  // namespace

void microcode_print_entry(Console& con, const uint8_t* entry, int& column_mark) {
    if (!entry_is_valid(entry)) return;
    console_printf(con, "%s %02X   %04X", platform_name(entry[24]), le32(entry + 4) & 0xFF, le32(entry + 12) & 0xFFFF);
    console_move_to_column(con, column_mark);
    if (column_mark > LAST_SEPARATOR) {
        console_write(con, "\n");
        column_mark = FIRST_SEPARATOR;
    } else {
        console_write(con, "|  ");
        column_mark += SEPARATOR_STEP;
    }
}

void microcode_take_out(RunContext& run, OptionContext& opt, uint32_t p, uint32_t s, MicrocodeTakeout& takeout) {
    takeout.size = original_size_at(run.image, p);
    takeout.attempted = true;
    // A file left by an earlier component or run must not pass for this one.
    file_remove(run_file(run, MICROCODE_FILE));
    try {
        takeout.file_ready = take_out(run, opt, p, s);
    } catch (const CodecFatal&) {
        // The run ends; the work file goes all the same.
        file_remove(run_file(run, COMPONENT_BUFFER_FILE));
        throw;
    }
    file_remove(run_file(run, COMPONENT_BUFFER_FILE));
}

void microcode_section(RunContext& run, const MicrocodeTakeout& takeout) {
    Console& con = run.con;
    console_write(con, "\n                      ** Micro Code Information **\n");
    console_write(con, "Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID\n");
    console_write(con, "------------------+--------------------+--------------------+-------------------");
    int column_mark = FIRST_SEPARATOR;
    const std::string microcode = run_file(run, MICROCODE_FILE);
    print_component_entries(con, microcode, takeout, column_mark);
    if (takeout.attempted) file_remove(microcode);
    print_boot_block_entries(con, run.image, column_mark);
}
