// The LZH member header, the CRC-16/ARC over a member's unpacked bytes, and the
// state that the packer and the unpacker share (one of them runs at a time).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lzh/crc16.h"

// A fatal codec error. It unwinds to main(), which prints the message on
// standard output, removes the packer's temporary file and exits with status 1.
struct CodecFatal {
    std::string message;
};
[[noreturn]] void codec_fatal(const char* message);

// A read of a codec file failed (or, for the packer's source, ended before
// the size it had when it was opened). Not taken as the end of the data: the
// pack and unpack entry points catch it, print "Can't read %s: %s" and fail,
// so that nothing short is ever made of it.
struct CodecReadError {
    std::string reason;
};
[[noreturn]] void codec_read_failed(const std::string& reason);
// After a read that gave less than asked: throws CodecReadError when the
// stream's error flag says the read failed rather than ended.
void codec_check_read(std::FILE* stream);
// Reads exactly n bytes, or ends with "Can't read" (a failed read with its
// reason, through CodecReadError).
void codec_read_exact(std::FILE* stream, uint8_t* to, size_t n);

// Offsets of the fields in a stored component (from its first byte).
constexpr size_t HDR_SIZE = 0;
constexpr size_t HDR_SUM = 1;
constexpr size_t HDR_METHOD = 2;
constexpr size_t HDR_PACKED_SIZE = 7;
constexpr size_t HDR_ORIGINAL_SIZE = 11;
constexpr size_t HDR_LOAD_OFFSET = 15;
constexpr size_t HDR_COMPONENT_ID = 17;
constexpr size_t HDR_ATTRIBUTE = 19;
constexpr size_t HDR_LEVEL = 20;
constexpr size_t HDR_NAME_LENGTH = 21;
constexpr size_t HDR_NAME = 22;
constexpr size_t HDR_FIXED_BYTES = 25;  // header_size = name_length + 25
constexpr size_t MAX_NAME_LENGTH = 230;
constexpr uint8_t COMPONENT_OS_ID = 0x20;  // the os_id byte of the packer's headers

// The two methods a component may have: packed by the -lh5- stream, or stored as it is.
constexpr char METHOD_PACKED[] = "-lh5-";
constexpr char METHOD_STORED[] = "-lh0-";
// The five method bytes of the header that begins at `header`.
inline std::string_view method_of(const uint8_t* header) {
    return {reinterpret_cast<const char*>(header + HDR_METHOD), 5};
}
inline bool method_known(std::string_view method) { return method == METHOD_PACKED || method == METHOD_STORED; }
inline bool method_is_stored(std::string_view method) { return method == METHOD_STORED; }

struct CodecCore {
    std::FILE* input = nullptr;   // unpack: the archive; pack: the source
    std::FILE* output = nullptr;  // unpack: "original.tmp"; pack: the archive
    std::vector<uint8_t>* output_bytes = nullptr;  // unpack: when set, the bytes go here instead of output
    uint16_t crc = 0;             // running CRC-16 of the bytes moved
    uint32_t packed_count = 0;    // unpack: packed bytes left; pack: packed bytes written
    uint32_t original_count = 0;  // unpack: bytes still to produce; pack: source bytes read
    bool read_failed = false;     // the last pack or unpack failed on a read ("Can't read" was printed)

    // The member header as read: header_bytes[0] is the first method byte.
    uint8_t header_size = 0;
    uint8_t header_sum = 0;
    std::array<uint8_t, 255> header_bytes{};
    uint16_t file_crc = 0;

    // The stdio buffers of the codec's files (at most one read and one
    // written are open at a time), made on first use.
    std::unique_ptr<char[]> read_buffer;
    std::unique_ptr<char[]> write_buffer;
};

// Reads up to n bytes, adds the count to original_count and the bytes to crc.
size_t read_with_crc(CodecCore& core, uint8_t* buffer, size_t n, std::FILE* stream);
// Writes all n bytes or ends the run with "Unable to write"; adds them to crc.
void write_with_crc(CodecCore& core, const uint8_t* buffer, size_t n, std::FILE* stream);
// Sum modulo 256 of the header_size counted bytes (component offsets 2 on).
uint8_t header_checksum(const uint8_t* counted_bytes, size_t header_size);
// Sets the sum of the header at `header` after its bytes were changed (its
// header_size bytes after the sum must be there).
inline void header_sum_set(uint8_t* header) { header[HDR_SUM] = header_checksum(header + HDR_METHOD, header[HDR_SIZE]); }
// Little-endian value of `width` bytes of header_bytes from `index`; bytes
// outside the counted header read as 0.
uint32_t header_field(const CodecCore& core, size_t index, int width);
// Reads a member header from input; false when the first byte is 0 or the
// archive is empty.
bool read_member_header(CodecCore& core);

// The codec's files get large stdio buffers: fewer system calls per member.
// The C library takes the size only along with a buffer of the caller's: the
// codec's own, which outlives the files (they are closed before the codec).
constexpr size_t CODEC_FILE_BUFFER = 65536;
enum class CodecFileUse { read, write };
void codec_file_buffer(CodecCore& core, std::FILE* f, CodecFileUse use);

// Little-endian helpers for byte buffers.
inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void put_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_le32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
