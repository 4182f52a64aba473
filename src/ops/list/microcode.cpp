// Micro code take-out and the micro code section of the "/d" listing.
#include "ops/list/microcode.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string.h>  // memmem
#include <vector>

#include "image/boot_record.h"
#include "image/chain.h"
#include "lzh/member.h"
#include "image/unpack_memory.h"

namespace {

constexpr size_t TABLE_FIELD_AT = RECORD_SIGNATURE_LENGTH + RECORD_MICROCODE_TABLE;  // from the first signature byte
constexpr uint32_t BOOT_BLOCK_READ = 0x10000;  // the last 64 KB of the image
constexpr int FIRST_SEPARATOR = 19;
constexpr int SEPARATOR_STEP = 21;
constexpr int LAST_SEPARATOR = 62;  // a mark past this ends the line instead

// Takes the component's contents into `contents`: its stored bytes as they
// are, or unpacked in memory; no work file is written. False on any failure;
// a fatal codec error's message goes to `failure`.
bool take_out(RunContext& run, const ModelElement& e, std::vector<uint8_t>& contents, std::string& failure) {
    const ImageState& image = run.image;
    if (!e.half) return false;  // only the system BIOS has none
    MicrocodeBytes span = microcode_bytes(e);
    uint64_t p = e.file_offset - half_file_offset(image.geometry, *e.half);
    std::vector<uint8_t> bytes;
    if (!chain_bytes(image, *e.half, p + span.from, span.count, bytes)) return false;
    if (span.as_stored) {
        contents = std::move(bytes);
        return true;
    }
    // A header size of 0 is how an archive without a member begins; the
    // message is the one the unpacker gives such a buffer file.
    if (bytes.empty() || bytes[0] == 0) {
        console_error_printf(run.con, "%s holds no LZH member\n", COMPONENT_BUFFER_FILE);
        return false;
    }
    MemoryUnpack unpacked = unpack_member_caught(run.codec, run.con, bytes.data(), bytes.size());
    if (unpacked.fatal) {
        failure = *unpacked.fatal;
        if (!failure.empty()) failure[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(failure[0])));
        return false;
    }
    if (unpacked.result != UnpackResult::done) return false;
    contents = std::move(unpacked.bytes);
    return true;
}

// The updates of the taken-out component: entries at 0, 2048, ... while a
// whole entry lies below M and in the component's bytes.
void print_component_entries(Console& con, const MicrocodeTakeout& takeout, int& column_mark) {
    for (const uint8_t* entry : microcode_component_entries(takeout)) microcode_print_entry(con, entry, column_mark);
}

// The boot block's table, as the listing prints it.
void print_boot_block_entries(Console& con, const ImageState& image, int& column_mark) {
    for (uint64_t at : boot_block_entry_offsets(image))
        microcode_print_entry(con, boot_block_entry(image, at).data(), column_mark);
}

}  // namespace

std::array<uint8_t, MICROCODE_ENTRY_SIZE> boot_block_entry(const ImageState& image, uint64_t at) {
    std::array<uint8_t, MICROCODE_ENTRY_SIZE> entry;
    entry.fill(0xFF);
    image_read(image, at, entry.data(), entry.size());
    return entry;
}

// Found through the record in the last 64 KB. No record leaves `found` false.
BootBlockTable boot_block_table(const ImageState& image) {
    BootBlockTable t;
    uint32_t boot_base = image.geometry.boot_base;
    // Looked at in place when the image holds the whole 64 KB (it always does
    // from 128 KB on); a shorter file reads as ending in 0xFF.
    const uint64_t block_at = uint64_t{boot_base} + 0x10000;
    std::vector<uint8_t> padded;
    const uint8_t* block = nullptr;
    if (block_at + BOOT_BLOCK_READ > image.file.size()) {
        padded.assign(BOOT_BLOCK_READ, 0xFF);
        image_read(image, block_at, padded.data(), padded.size());
        block = padded.data();
    } else {
        block = image.file.data() + block_at;
    }

    // Start positions whose table field still lies in the block.
    const size_t searched = BOOT_BLOCK_READ - TABLE_FIELD_AT - 2 + RECORD_SIGNATURE_LENGTH;
    const void* hit = memmem(block, searched, RECORD_SIGNATURE, RECORD_SIGNATURE_LENGTH);
    if (!hit) return t;
    size_t signature = static_cast<size_t>(static_cast<const uint8_t*>(hit) - block);

    const size_t fields_at = signature + RECORD_SIGNATURE_LENGTH;
    t.found = true;
    t.block_at = block_at;
    t.table_word = static_cast<uint32_t>(boot_block_record(block + fields_at, BOOT_BLOCK_READ - fields_at).microcode_table);
    t.first = int64_t{t.table_word} - (boot_base ? 0x1000 : 0x800);
    t.step = boot_base ? 0x800 : 0x1000;
    return t;
}

// The table's entries, ended by an entry whose word at offset 4 is 0xFFFF;
// an entry that does not lie wholly in the 64 KB read ends it (without that entry).
std::vector<uint64_t> boot_block_entry_offsets(const ImageState& image) {
    std::vector<uint64_t> offsets;
    BootBlockTable t = boot_block_table(image);
    if (!t.found) return offsets;
    for (int64_t o = t.first; o >= 0 && o + MICROCODE_ENTRY_SIZE <= BOOT_BLOCK_READ; o += t.step) {
        uint64_t at = t.block_at + static_cast<uint64_t>(o);
        if ((microcode_header(boot_block_entry(image, at).data()).revision & 0xFFFF) == 0xFFFF) break;
        offsets.push_back(at);
    }
    return offsets;
}

void microcode_print_entry(Console& con, const uint8_t* entry, int& column_mark) {
    if (!microcode_entry_valid(entry)) return;
    MicrocodeHeader h = microcode_header(entry);
    console_printf(con, "%s %02X   %04X", microcode_platform_name(h.flags), h.revision & 0xFF, h.cpuid & 0xFFFF);
    console_move_to_column(con, column_mark);
    if (column_mark > LAST_SEPARATOR) {
        console_write(con, "\n");
        column_mark = FIRST_SEPARATOR;
    } else {
        console_write(con, "|  ");
        column_mark += SEPARATOR_STEP;
    }
}

MicrocodeBytes microcode_bytes(const ModelElement& e) {
    if (method_is_stored(e.method)) return {true, uint64_t{e.header_size} + 2, e.packed_size};
    return {false, 0, e.stored_size};
}

void microcode_take_out(RunContext& run, const ModelElement& e, MicrocodeTakeout& takeout) {
    takeout.size = e.original_size;
    takeout.bytes.clear();
    takeout.failure.clear();
    takeout.file_offset = e.file_offset;
    takeout.ready = take_out(run, e, takeout.bytes, takeout.failure);
}

std::vector<const uint8_t*> microcode_component_entries(const MicrocodeTakeout& takeout) {
    std::vector<const uint8_t*> entries;
    if (takeout.size == 0 || !takeout.ready) return entries;
    uint64_t end = std::min<uint64_t>(takeout.size, takeout.bytes.size());
    for (uint64_t o = 0; o + MICROCODE_ENTRY_SIZE <= end; o += MICROCODE_ENTRY_SIZE)
        entries.push_back(takeout.bytes.data() + o);
    return entries;
}

void microcode_section(RunContext& run, const MicrocodeTakeout& takeout) {
    Console& con = run.con;
    console_write(con, "\n                      ** Micro Code Information **\n");
    console_write(con, "Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID\n");
    console_write(con, "------------------+--------------------+--------------------+-------------------");
    int column_mark = FIRST_SEPARATOR;
    print_component_entries(con, takeout, column_mark);
    print_boot_block_entries(con, run.image, column_mark);
    if (takeout.failure.empty()) return;
    // After the rule, or a line of four, the cursor is at a line's start already.
    if (column_mark != FIRST_SEPARATOR) console_write(con, "\n");
    console_printf(con, "micro code component at 0x%llX could not be read: %s\n",
                   static_cast<unsigned long long>(takeout.file_offset), takeout.failure.c_str());
}
