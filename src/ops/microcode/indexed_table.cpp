// The pointers of an indexed micro code component.
#include "ops/microcode/indexed_table.h"

#include "image/microcode_entry.h"
#include "lzh/member.h"

namespace {

constexpr uint16_t INDEX_SEGMENT = 0x4000;
constexpr uint32_t INDEX_BASE = 0x3F000;  // the linear address of data offset 0
constexpr uint16_t INDEX_END = 0xFFFF;

}  // namespace

bool indexed_form(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 && le32(bytes.data()) != 1 && le16(bytes.data() + 2) == INDEX_SEGMENT;
}

IndexedTable indexed_table(const std::vector<uint8_t>& bytes) {
    IndexedTable t;
    t.table_end = bytes.size();
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const uint16_t offset = le16(bytes.data() + at);
        if (offset == INDEX_END) {
            t.table_end = at + 4;
            break;
        }
        ++t.pointers;
        const uint64_t linear = uint64_t{le16(bytes.data() + at + 2)} * 16 + offset;
        if (linear < INDEX_BASE) {
            t.targets.push_back(std::nullopt);
            continue;
        }
        const size_t target = static_cast<size_t>(linear - INDEX_BASE);
        t.targets.push_back(target);
        if (target + uint64_t{MICROCODE_ENTRY_SIZE} <= bytes.size()) t.entries.push_back(target);
    }
    return t;
}

bool indexed_entry_apart(const IndexedTable& t, size_t at) {
    if (at < t.table_end) return false;
    for (size_t other : t.entries)
        if (other != at && other < at + MICROCODE_ENTRY_SIZE && at < other + MICROCODE_ENTRY_SIZE) return false;
    return true;
}

std::vector<size_t> microcode_entry_places(const std::vector<uint8_t>& contents) {
    if (indexed_form(contents)) return indexed_table(contents).entries;
    std::vector<size_t> places;
    for (size_t at = 0; at + MICROCODE_ENTRY_SIZE <= contents.size(); at += MICROCODE_ENTRY_SIZE) places.push_back(at);
    return places;
}
