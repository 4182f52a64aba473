// Header edits of a stored component, its packed data kept.
#include "ops/build/stored_header.h"

#include "lzh/member.h"

// Edits work on the raw stored bytes and end by making the header sum again, since the bytes it
// covers have changed. with_name indexes without checks, so header_whole must hold first. The size
// byte moves with the name: size 30 with a 5-byte name becomes 33 with 8 bytes; names above 230
// bytes would overflow it.
std::vector<uint8_t> with_name(const std::vector<uint8_t>& stored, const std::string& name) {
    uint8_t size = stored[HDR_SIZE];
    uint8_t old_length = stored[HDR_NAME_LENGTH];
    std::vector<uint8_t> out;
    out.reserve(stored.size() + name.size());
    out.insert(out.end(), stored.begin(), stored.begin() + HDR_NAME);
    for (char c : name) out.push_back(static_cast<uint8_t>(c));
    out.insert(out.end(), stored.begin() + HDR_NAME + old_length, stored.end());
    out[HDR_SIZE] = static_cast<uint8_t>(size - old_length + name.size());
    out[HDR_NAME_LENGTH] = static_cast<uint8_t>(name.size());
    header_sum_set(out.data());
    return out;
}

void with_fields(std::vector<uint8_t>& stored, uint16_t id, uint16_t load_offset) {
    put_le16(stored.data() + HDR_COMPONENT_ID, id);
    put_le16(stored.data() + HDR_LOAD_OFFSET, load_offset);
    header_sum_set(stored.data());
}

bool header_whole(const std::vector<uint8_t>& stored) {
    // The tests run in order: the minimum size guards the subtraction after it.
    return stored.size() > HDR_NAME && stored[HDR_SIZE] >= HDR_FIXED_BYTES &&
           stored[HDR_NAME_LENGTH] <= stored[HDR_SIZE] - HDR_FIXED_BYTES + 0u && stored.size() >= stored[HDR_SIZE] + 2u;
}
