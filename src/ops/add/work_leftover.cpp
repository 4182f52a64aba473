// Telling this tool's leftovers at work file names from the user's files.
#include "ops/add/work_leftover.h"

#include <cstdint>
#include <vector>

#include "lzh/archive.h"
#include "lzh/member.h"
#include "ops/convert/mib_convert.h"
#include "ops/convert/planar_logo.h"
#include "ops/work_files.h"
#include "platform/files.h"

namespace {

constexpr size_t MEMBER_HEAD = 2 + 255;   // the size byte, the sum and the largest counted header
constexpr size_t LOGO_FILE_MAX = 16u << 20;  // larger is taken for the user's: no add-in that size is packed
constexpr size_t MIB_HEAD = 22;           // the fixed header and the two table fields

// The packer's work file: a sound component header, its packed data and the
// 0x00 byte that ends the one-member archive, nothing after it.
bool is_packed_work_file(const std::string& path) {
    std::vector<uint8_t> head;
    uint64_t length = 0;
    if (file_read_regular_part(path, 0, MEMBER_HEAD, head, &length) != FileRead::done) return false;
    if (!is_component_header(head.data(), head.size())) return false;
    const size_t header_size = head[HDR_SIZE];
    if (header_checksum(head.data() + HDR_METHOD, header_size) != head[HDR_SUM]) return false;
    const uint32_t packed = le32(&head[HDR_PACKED_SIZE]);
    if (method_is_stored(method_of(head.data())) && packed != le32(&head[HDR_ORIGINAL_SIZE])) return false;
    if (length != uint64_t{header_size} + packed + 3) return false;
    std::vector<uint8_t> last;
    return file_read_regular_part(path, length - 1, 1, last) == FileRead::done && last.size() == 1 && last[0] == 0;
}

// The planar logo file: a tag of its form, W and H, the rows of four bit
// planes, "RGB " and a palette of 6-bit entries, nothing after it.
bool is_planar_logo_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    uint64_t length = 0;
    if (file_read_regular_part(path, 0, LOGO_FILE_MAX, bytes, &length) != FileRead::done || bytes.size() != length)
        return false;
    if (planar_logo_size(bytes.data(), bytes.size()) != bytes.size()) return false;
    for (size_t k = bytes.size() - PLANAR_LOGO_TRAILER + 4; k < bytes.size(); ++k)
        if (bytes[k] > 63) return false;
    return true;
}

bool is_mib_document(const std::string& path) {
    std::vector<uint8_t> head;
    uint64_t length = 0;
    return file_read_regular_part(path, 0, MIB_HEAD, head, &length) == FileRead::done &&
           mib_document_head(head.data(), head.size(), length);
}

}  // namespace

bool is_tool_leftover(const std::string& path, const std::string& name) {
    if (name == WORK_FILE) return is_packed_work_file(path);
    if (name == LOGO_WORK_FILE) return is_planar_logo_file(path);
    if (name == MIB_WORK_FILE) return is_mib_document(path);
    return false;
}
