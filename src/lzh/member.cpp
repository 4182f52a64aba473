// Member header reading, CRC-16/ARC and the byte movers shared by both codecs.
#include "lzh/member.h"

#include <algorithm>
#include <cstring>

// Moves bytes between stdio streams and memory while keeping a running CRC and byte count in the
// shared CodecCore, and parses a member header on top of that. Readers clear errno before the
// call, so that a short read can be told apart as a stream error, thrown with its reason, or a
// plain end of data. Failures leave by exception, so callers get no error codes.
void codec_fatal(const char* message) { throw CodecFatal{message}; }

void codec_read_exact(CodecCore& core, uint8_t* to, size_t n) {
    if (n > input_left(core)) codec_fatal("Can't read");
    if (n > 0) std::memcpy(to, core.input + core.input_at, n);
    core.input_at += n;
}

size_t read_with_crc(CodecCore& core, uint8_t* buffer, size_t n) {
    size_t k = std::min(n, input_left(core));
    if (k > 0) std::memcpy(buffer, core.input + core.input_at, k);
    core.input_at += k;
    core.original_count += static_cast<uint32_t>(k);
    core.crc = crc16_update(core.crc, buffer, k);
    return k;
}

void write_with_crc(CodecCore& core, const uint8_t* buffer, size_t n) {
    core.output->insert(core.output->end(), buffer, buffer + n);
    core.crc = crc16_update(core.crc, buffer, n);
}

uint8_t header_checksum(const uint8_t* counted_bytes, size_t header_size) {
    unsigned sum = 0;
    for (size_t i = 0; i < header_size; ++i) sum += counted_bytes[i];
    return static_cast<uint8_t>(sum);
}

uint32_t header_field(const CodecCore& core, size_t index, int width) {
    uint32_t value = 0;
    // Goes from the highest byte down, so bytes 34 12 (hex) give 0x1234.
    for (int k = width - 1; k >= 0; --k) {
        size_t at = index + static_cast<size_t>(k);
        uint8_t b = at < core.header_size ? core.header_bytes[at] : 0;
        value = (value << 8) | b;
    }
    return value;
}

bool read_member_header(CodecCore& core) {
    if (input_left(core) == 0 || core.input[core.input_at] == 0) return false;
    core.header_size = core.input[core.input_at++];
    core.header_sum = input_left(core) > 0 ? core.input[core.input_at++] : 0;
    // A short header is used as read; the bytes it lacks count as 0.
    core.header_bytes.fill(0);
    read_with_crc(core, core.header_bytes.data(), core.header_size);
    core.packed_count = header_field(core, 5, 4);
    core.original_count = header_field(core, 9, 4);
    core.file_crc = core.header_size >= 5 ? static_cast<uint16_t>(header_field(core, core.header_size - 5u, 2)) : 0;
    return true;
}
