// The LZH member header, the CRC-16/ARC over a member's unpacked bytes, and the
// state that the packer and the unpacker share (one of them runs at a time).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lzh/crc16.h"

// A fatal codec error: a stream that can't be unpacked or memory that can't
// be had. It unwinds to main(), which prints the message on standard output
// and exits with status 1; whoever holds a file made for the codec's bytes
// removes it on the way.
struct CodecFatal {
    std::string message;
};
[[noreturn]] void codec_fatal(const char* message);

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

// The state that the packer and the unpacker share. The codec works on bytes
// in memory alone: the caller reads the files and writes what comes out.
struct CodecCore {
    // The bytes read: unpack: the archive; pack: the source. input_at is the
    // next one, never past input_size.
    const uint8_t* input = nullptr;
    size_t input_size = 0;
    size_t input_at = 0;
    std::vector<uint8_t>* output = nullptr;  // unpack: the member's bytes; pack: the archive
    uint16_t crc = 0;             // running CRC-16 of the bytes moved
    uint32_t packed_count = 0;    // unpack: packed bytes left; pack: packed bytes written
    uint32_t original_count = 0;  // unpack: bytes still to produce; pack: source bytes read

    // The member header as read: header_bytes[0] is the first method byte.
    uint8_t header_size = 0;
    uint8_t header_sum = 0;
    std::array<uint8_t, 255> header_bytes{};
    uint16_t file_crc = 0;
};

// Points core.output at `out` while it lives, so that no pointer to it is
// left behind, a fatal error's unwinding included.
struct OutputTo {
    CodecCore& core;
    OutputTo(CodecCore& c, std::vector<uint8_t>& out) : core(c) { core.output = &out; }
    ~OutputTo() { core.output = nullptr; }
    OutputTo(const OutputTo&) = delete;
    OutputTo& operator=(const OutputTo&) = delete;
};

// Sets the bytes that the next reads take, from their first.
inline void codec_input(CodecCore& core, const uint8_t* data, size_t size) {
    core.input = data;
    core.input_size = size;
    core.input_at = 0;
}
// Input bytes not read yet.
inline size_t input_left(const CodecCore& core) { return core.input_size - core.input_at; }
// Takes exactly n input bytes, or ends with "Can't read" when fewer are left.
void codec_read_exact(CodecCore& core, uint8_t* to, size_t n);

// Takes up to n input bytes, adds the count to original_count and the bytes to crc.
size_t read_with_crc(CodecCore& core, uint8_t* buffer, size_t n);
// Appends the n bytes to the output and adds them to crc.
void write_with_crc(CodecCore& core, const uint8_t* buffer, size_t n);
// Sum modulo 256 of the header_size counted bytes (component offsets 2 on).
uint8_t header_checksum(const uint8_t* counted_bytes, size_t header_size);
// Sets the sum of the header at `header` after its bytes were changed (its
// header_size bytes after the sum must be there).
inline void header_sum_set(uint8_t* header) { header[HDR_SUM] = header_checksum(header + HDR_METHOD, header[HDR_SIZE]); }
// Little-endian value of `width` bytes of header_bytes from `index`; bytes
// outside the counted header read as 0.
uint32_t header_field(const CodecCore& core, size_t index, int width);
// Reads a member header from the input; false when the first byte is 0 or
// the archive is empty.
bool read_member_header(CodecCore& core);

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
