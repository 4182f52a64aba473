// CPU micro code updates: the take-out of the micro code component as the
// listing meets it, and the table of updates from it and from the boot block.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/chain_model.h"
#include "image/microcode_entry.h"
#include "ops/operation.h"
#include "ops/work_files.h"

// What the take-out left for the section, per "/d" option.
struct MicrocodeTakeout {
    uint32_t size = 0;           // M: original_size of the last micro code component met, 0 when none
    bool ready = false;          // bytes holds that component's contents
    std::vector<uint8_t> bytes;  // its stored bytes (-lh0-) or its unpacked bytes
    // Why a codec error stopped the take-out ("" when none did), and the
    // component's file offset: the section says so in one line.
    std::string failure;
    uint64_t file_offset = 0;
};

// Where the contents of a micro code member lie in its stored bytes (counted
// from its first byte): a -lh0- member holds them as they are, in the
// packed_size bytes after its header; any other is unpacked from all of them.
struct MicrocodeBytes {
    bool as_stored = false;
    uint64_t from = 0;
    uint64_t count = 0;
};
MicrocodeBytes microcode_bytes(const ModelElement& e);

// Takes the micro code component e out into takeout.bytes, in memory, its
// bytes read as the walk met them: in the window it was met in and the half
// after it, which may reach past the compressed area. A component whose bytes
// do not all lie there, or an unpack that fails, leaves `ready` false. A fatal
// codec error belongs to the component, not to the run: it is kept in `failure`.
void microcode_take_out(RunContext& run, const ModelElement& e, MicrocodeTakeout& takeout);

// The updates the section reads from the taken-out contents: entries at 0,
// 2048, ... while a whole entry lies below M and in the contents; none when
// M is 0 or the take-out failed.
std::vector<const uint8_t*> microcode_component_entries(const MicrocodeTakeout& takeout);

// Prints the micro code section: head, then the valid updates of the taken-out
// component and of the boot block's table, four to a line.
void microcode_section(RunContext& run, const MicrocodeTakeout& takeout);

// Prints the update at `entry` (MICROCODE_ENTRY_SIZE bytes) when its words
// sum to zero and none of its six leading fields is zero; column_mark is where
// the separator after it goes (19, 40, 61, then the line break).
void microcode_print_entry(Console& con, const uint8_t* entry, int& column_mark);

// Where the boot block's table of updates begins: the record's micro code
// word T, the first entry's place in the last 64 KB (T - 0x800, or T - 0x1000
// when the boot block begins 64 KB lower; it may lie below the block) and the step.
struct BootBlockTable {
    bool found = false;     // the record is there
    uint64_t block_at = 0;  // file offset of the last 64 KB
    uint32_t table_word = 0;
    int64_t first = 0;      // from block_at
    int64_t step = 0;
};
BootBlockTable boot_block_table(const ImageState& image);
// File offsets of the boot block's table entries the section reads, in
// order, valid or not (the 0xFFFF end entry not included).
std::vector<uint64_t> boot_block_entry_offsets(const ImageState& image);
// The entry at file offset `at`; bytes past a short file's end read as erased flash.
std::array<uint8_t, MICROCODE_ENTRY_SIZE> boot_block_entry(const ImageState& image, uint64_t at);
