// Telling this tool's leftovers at work file names from the user's files.
#include "ops/add/work_leftover.h"

#include <cstdint>
#include <vector>

#include "lzh/archive.h"
#include "lzh/member.h"
#include "ops/convert/mib_convert.h"
#include "ops/work_files.h"
#include "platform/files.h"

namespace {

constexpr size_t MEMBER_HEAD = 2 + 255;   // the size byte, the sum and the largest counted header
constexpr size_t LOGO_HEADER = 8;         // tag, W, H
constexpr size_t LOGO_TRAILER = 4 + 48;   // "RGB " and 16 entries of 0 to 63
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

bool is_upper(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// The planar logo file: a tag of two capitals and "BM", W and H, the rows of
// four bit planes, "RGB " and a palette of 6-bit entries, nothing after it.
bool is_planar_logo_file(const std::string& path) {
    std::vector<uint8_t> header;
    uint64_t length = 0;
    if (file_read_regular_part(path, 0, LOGO_HEADER, header, &length) != FileRead::done ||
        header.size() != LOGO_HEADER)
        return false;
    if (!is_upper(header[0]) || !is_upper(header[1]) || header[2] != 'B' || header[3] != 'M') return false;
    const uint64_t rows = uint64_t{(le16(&header[4]) + 7u) / 8u * 4u} * le16(&header[6]);
    if (length != LOGO_HEADER + rows + LOGO_TRAILER) return false;
    std::vector<uint8_t> trailer;
    if (file_read_regular_part(path, LOGO_HEADER + rows, LOGO_TRAILER, trailer) != FileRead::done ||
        trailer.size() != LOGO_TRAILER)
        return false;
    if (trailer[0] != 'R' || trailer[1] != 'G' || trailer[2] != 'B' || trailer[3] != ' ') return false;
    for (size_t k = 4; k < LOGO_TRAILER; ++k)
        if (trailer[k] > 63) return false;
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
