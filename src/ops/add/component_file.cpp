// Taking a component file (the packer's work file, or an add-in file that
// already is an LZH member) after checking that the chain can hold it as it is.
#include "ops/add/component_file.h"

#include "image/chain.h"
#include "lzh/member.h"
#include "platform/text_format.h"

namespace {

// The chain's test on the member's first bytes; false after the CAUTION line.
bool member_fits(Console& con, const std::vector<uint8_t>& head, uint64_t length, const std::string& shown_name,
                 uint32_t& stored) {
    std::string fault = member_fault(head.data(), head.size(), length, stored);
    if (fault.empty()) return true;
    console_highlight_printf(con, "CAUTION: %s can't go into the chain: %s", shown_name.c_str(), fault.c_str());
    return false;
}

}  // namespace

std::string member_fault(const uint8_t* head, size_t available, uint64_t file_length, uint32_t& stored_size) {
    stored_size = 0;
    if (available < HDR_NAME) return "its header is cut short";
    if (!method_known(method_of(head)))
        return "method " + printable(method_of(head), HighBytes::replace) + " (only -lh5- and -lh0- fit)";
    // Levels 0 and 1 keep the whole header in front of the data, counted by
    // header_size; level 2 and later count it differently.
    if (head[HDR_LEVEL] > 1)
        return string_printf("header level %u (only 0 and 1 fit)", head[HDR_LEVEL]);
    uint8_t header_size = head[HDR_SIZE];
    // Name and CRC must lie inside the counted header bytes.
    if (size_t{head[HDR_NAME_LENGTH]} + HDR_NAME > header_size) return "its header is too short for its name";
    uint64_t stored = uint64_t{header_size} + le32(head + HDR_PACKED_SIZE) + 3;
    // The trailing byte may be missing from a bare member; it is supplied.
    if (file_length != stored && file_length + 1 != stored)
        return string_printf("its header gives %llu bytes, the file %llu", static_cast<unsigned long long>(stored),
                             static_cast<unsigned long long>(file_length));
    if (stored > UINT32_MAX) return "it is too large";
    stored_size = static_cast<uint32_t>(stored);
    return "";
}

LoadResult component_take(Console& con, std::vector<uint8_t>&& bytes, uint64_t length, const std::string& shown_name,
                          AddIn& addin) {
    uint32_t stored = 0;
    if (!member_fits(con, bytes, length, shown_name, stored)) return LoadResult::refused;
    addin.stored_size = stored;
    addin.component.clear();
    if (stored <= MAX_ELEMENT_SIZE) {
        if (bytes.size() != length) return LoadResult::missing;
        addin.component = std::move(bytes);
        addin.component.resize(stored, 0x00);
    }
    return LoadResult::loaded;
}

bool kbc_block_load(const std::vector<uint8_t>& file, uint32_t length, AddIn& addin) {
    addin.component.clear();
    if (file.size() < length) return false;
    addin.component.assign(file.begin(), file.begin() + length);
    addin.stored_size = length;
    return true;
}
