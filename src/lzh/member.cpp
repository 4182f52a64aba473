// Member header reading, CRC-16/ARC and the byte movers shared by both codecs.
#include "lzh/member.h"

#include <cerrno>
#include <cstring>

// Moves bytes between stdio streams and memory while keeping a running CRC and byte count in the
// shared CodecCore, and parses a member header on top of that. Readers clear errno before the
// call, so that a short read can be told apart as a stream error, thrown with its reason, or a
// plain end of data. Failures leave by exception, so callers get no error codes.
void codec_fatal(const char* message) { throw CodecFatal{message}; }

void codec_read_failed(const std::string& reason) { throw CodecReadError{reason}; }

void codec_check_read(std::FILE* stream) {
    int err = errno;
    if (std::ferror(stream)) codec_read_failed(std::strerror(err != 0 ? err : EIO));
}

void codec_read_exact(std::FILE* stream, uint8_t* to, size_t n) {
    errno = 0;
    if (std::fread(to, 1, n, stream) == n) return;
    codec_check_read(stream);
    codec_fatal("Can't read");
}

void codec_file_buffer(CodecCore& core, std::FILE* f, CodecFileUse use) {
    if (!f) return;
    std::unique_ptr<char[]>& buffer = use == CodecFileUse::read ? core.read_buffer : core.write_buffer;
    if (!buffer) buffer.reset(new char[CODEC_FILE_BUFFER]);  // left unfilled: stdio writes before it reads
    // setvbuf must come before any other operation on the stream, so this has to be called right
    // after opening.
    std::setvbuf(f, buffer.get(), _IOFBF, CODEC_FILE_BUFFER);
}

size_t read_with_crc(CodecCore& core, uint8_t* buffer, size_t n, std::FILE* stream) {
    errno = 0;
    size_t k = std::fread(buffer, 1, n, stream);
    if (k < n) codec_check_read(stream);
    core.original_count += static_cast<uint32_t>(k);
    core.crc = crc16_update(core.crc, buffer, k);
    return k;
}

void write_with_crc(CodecCore& core, const uint8_t* buffer, size_t n, std::FILE* stream) {
    if (n > 0 && std::fwrite(buffer, 1, n, stream) != n) codec_fatal("Unable to write");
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
    errno = 0;
    int first = std::fgetc(core.input);
    if (first == EOF) codec_check_read(core.input);
    if (first == EOF || first == 0) return false;
    core.header_size = static_cast<uint8_t>(first);
    int sum = std::fgetc(core.input);
    if (sum == EOF) codec_check_read(core.input);
    core.header_sum = static_cast<uint8_t>(sum == EOF ? 0 : sum);
    // A short header is used as read; the bytes it lacks count as 0.
    core.header_bytes.fill(0);
    // This call also adds to original_count and crc: the count is overwritten from the header
    // below, but crc still includes the header bytes on return.
    read_with_crc(core, core.header_bytes.data(), core.header_size, core.input);
    core.packed_count = header_field(core, 5, 4);
    core.original_count = header_field(core, 9, 4);
    // The CRC follows the name: a 3-byte name gives header_size 28 and index 23. Below 5 the
    // subtraction would wrap.
    core.file_crc = core.header_size >= 5 ? static_cast<uint16_t>(header_field(core, core.header_size - 5u, 2)) : 0;
    return true;
}
