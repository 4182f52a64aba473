// The boot block's record: the bytes that follow its six-character signature,
// with the fields the tool reads named by their offsets, as the member
// header's are.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char RECORD_SIGNATURE[] = "*BBSS*";
constexpr size_t RECORD_SIGNATURE_LENGTH = sizeof RECORD_SIGNATURE - 1;

// Offsets of the fields read, from the first byte after the signature.
constexpr size_t RECORD_DECOMPRESSION_AT = 2;  // 16-bit: the decompression block in the last 64 KB; 0xFFFF: none
constexpr size_t RECORD_AREA_END = 6;          // 16-bit: the compressed area's end in the last half
constexpr size_t RECORD_MICROCODE_TABLE = 8;   // 16-bit: the boot block's micro code table in the last 64 KB
constexpr size_t RECORD_OLD_FORMAT = 20;       // 8-bit: 0xFF marks an old-format image
constexpr size_t RECORD_BLOCK_KB = 0x18;       // 8-bit: the record block's size in KB, when it fits
constexpr size_t RECORD_FIELDS_SIZE = 32;      // every field lies below this

struct BootBlockRecord {
    uint16_t decompression_at = 0;
    uint16_t area_end = 0;
    uint16_t microcode_table = 0;
    bool old_format = false;
    uint8_t block_kb = 0;  // the block byte A + 1 sums, when it ends there (image/checksum.h)
};

// The record whose fields begin at `fields`, of which `available` bytes were
// read: a field past them reads as 0.
BootBlockRecord boot_block_record(const uint8_t* fields, size_t available);
