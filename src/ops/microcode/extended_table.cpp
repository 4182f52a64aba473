// One 2048-byte copy per signature of an update with an extended table.
#include "ops/microcode/extended_table.h"

#include <algorithm>

#include "image/microcode_entry.h"
#include "lzh/member.h"

namespace {

constexpr uint32_t HEADER_SIZE = 48;
constexpr uint32_t TABLE_HEADER_SIZE = 20;  // count, checksum, 12 reserved bytes
constexpr uint32_t ENTRY_SIZE = 12;         // signature, flags, checksum
constexpr uint32_t DATA_SIZE = MICROCODE_ENTRY_SIZE - HEADER_SIZE;

// The copy of the update at `p` for one signature and flags. Makers give an
// entry's checksum either for the copy as it stands or for the copy with
// the update's own total size kept; either is taken, anything else is not.
bool copy_for(const uint8_t* p, uint32_t signature, uint32_t flags, uint32_t checksum, std::vector<uint8_t>& out) {
    std::vector<uint8_t> copy(p, p + MICROCODE_ENTRY_SIZE);
    const uint32_t total = le32(p + 32);
    put_le32(copy.data() + 12, signature);
    put_le32(copy.data() + 24, flags);
    put_le32(copy.data() + 32, MICROCODE_ENTRY_SIZE);
    put_le32(copy.data() + 16, 0);
    const uint32_t fixed = 0u - microcode_word_sum(copy.data(), copy.size());
    if (fixed != checksum && fixed != checksum + (total - MICROCODE_ENTRY_SIZE)) return false;
    put_le32(copy.data() + 16, fixed);
    out.insert(out.end(), copy.begin(), copy.end());
    return true;
}

}  // namespace

bool split_extended_tables(Console& con, const std::string& name, std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    bool split = false;
    uint64_t at = 0;
    while (bytes.size() - at >= HEADER_SIZE && le32(bytes.data() + at) == 1) {
        const uint8_t* p = bytes.data() + at;
        const uint32_t data = le32(p + 28), total = data == 0 ? MICROCODE_ENTRY_SIZE : le32(p + 32);
        if (total < HEADER_SIZE || total % 4 != 0 || total > bytes.size() - at) break;  // the reader says why
        if (data != DATA_SIZE || total <= MICROCODE_ENTRY_SIZE) {
            out.insert(out.end(), p, p + total);
            at += total;
            continue;
        }
        const uint32_t signature = le32(p + 12), flags = le32(p + 24);
        const uint8_t* table = p + MICROCODE_ENTRY_SIZE;
        const uint32_t room = total - MICROCODE_ENTRY_SIZE;
        const uint32_t count = room >= TABLE_HEADER_SIZE ? le32(table) : 0;
        const uint32_t used = count <= (room - std::min(room, TABLE_HEADER_SIZE)) / ENTRY_SIZE
                                  ? TABLE_HEADER_SIZE + count * ENTRY_SIZE
                                  : room + 1;
        // The table fills the update's room, or a total size rounded up to
        // whole kilobytes leaves zeros after it.
        bool padded = used < room && total % 1024 == 0;
        for (uint32_t i = used; padded && i < room; ++i) padded = table[i] == 0;
        if (room < TABLE_HEADER_SIZE || count == 0 || (used != room && !padded)) {
            console_failure_printf(con, "update 0x%X/0x%X of %s has an extended signature table that does not fit its %u bytes\n",
                                 signature, flags, name.c_str(), total);
            return false;
        }
        if (!microcode_words_sum_to_zero(p, total) || !microcode_words_sum_to_zero(table, room)) {
            console_failure_printf(con, "update 0x%X/0x%X of %s has a bad checksum\n", signature, flags, name.c_str());
            return false;
        }
        if (!copy_for(p, signature, flags, le32(p + 16), out)) {
            console_failure_printf(con, "update 0x%X/0x%X of %s has a bad checksum\n", signature, flags, name.c_str());
            return false;
        }
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t* e = table + TABLE_HEADER_SIZE + k * ENTRY_SIZE;
            if (!copy_for(p, le32(e), le32(e + 4), le32(e + 8), out)) {
                console_failure_printf(con,
                                     "update 0x%X/0x%X of %s: its extended signature entry %u (0x%X/0x%X) has a bad checksum\n",
                                     signature, flags, name.c_str(), k + 1, le32(e), le32(e + 4));
                return false;
            }
        }
        split = true;
        at += total;
    }
    if (!split) return true;
    out.insert(out.end(), bytes.begin() + static_cast<long>(at), bytes.end());
    bytes = std::move(out);
    return true;
}
