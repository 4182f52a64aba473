// Reading the boot-block record's fields, checked against what was read.
#include "image/boot_record.h"

#include <algorithm>
#include <cstring>

#include "lzh/member.h"

BootBlockRecord boot_block_record(const uint8_t* fields, size_t available) {
    uint8_t r[RECORD_FIELDS_SIZE] = {};
    std::memcpy(r, fields, std::min(sizeof r, available));
    BootBlockRecord record;
    record.decompression_at = le16(r + RECORD_DECOMPRESSION_AT);
    record.area_end = le16(r + RECORD_AREA_END);
    record.microcode_table = le16(r + RECORD_MICROCODE_TABLE);
    record.old_format = r[RECORD_OLD_FORMAT] == 0xFF;
    record.block_kb = r[RECORD_BLOCK_KB];
    return record;
}
