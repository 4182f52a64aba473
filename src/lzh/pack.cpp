// The pack driver: one file into a one-member -lh5- archive in the work file.
#include "lzh/pack.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sys/stat.h>

#include "platform/files.h"

namespace {

constexpr size_t METHOD_AT = HDR_METHOD - 2;  // offsets within header_out
constexpr size_t PACKED_SIZE_AT = HDR_PACKED_SIZE - 2;
constexpr size_t ORIGINAL_SIZE_AT = HDR_ORIGINAL_SIZE - 2;
constexpr size_t LOAD_OFFSET_AT = HDR_LOAD_OFFSET - 2;
constexpr size_t COMPONENT_ID_AT = HDR_COMPONENT_ID - 2;
constexpr size_t ATTRIBUTE_AT = HDR_ATTRIBUTE - 2;
constexpr size_t LEVEL_AT = HDR_LEVEL - 2;
constexpr size_t NAME_LENGTH_AT = HDR_NAME_LENGTH - 2;
constexpr size_t NAME_AT = HDR_NAME - 2;
constexpr uint8_t ATTRIBUTE_VALUE = 0x20;
constexpr uint8_t LEVEL_VALUE = 0x01;

}  // namespace

int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    int up = std::toupper(static_cast<unsigned char>(ch));
    if (up >= 'A' && up <= 'F') return up - 'A' + 10;
    return 0;
}

void address_set(Encoder& encoder, const std::string& load_address) {
    encoder.address_text.fill('\0');
    std::memcpy(encoder.address_text.data(), load_address.data(), std::min(load_address.size(), ADDRESS_TEXT_CHARS));
    address_parse(encoder);
}

void address_parse(Encoder& encoder) {
    uint16_t value = 0, segment = 0;
    for (size_t i = 0; i < encoder.address_text.size() && encoder.address_text[i] != '\0'; ++i) {
        char ch = encoder.address_text[i];
        if (ch == ':') {
            segment = value;
            value = 0;
        } else {
            value = static_cast<uint16_t>(value * 16 + hex_digit(ch));
        }
    }
    encoder.component_id = segment;
    encoder.load_offset = value;
}

uint16_t pack_ratio(uint32_t packed, uint32_t original) {
    uint32_t a = packed, b = original;
    for (int k = 0; k < 3; ++k) {
        if (a <= 429496729u)
            a *= 10;
        else
            b /= 10;
    }
    if (static_cast<uint64_t>(a) + b / 2 > UINT32_MAX) {
        a /= 2;
        b /= 2;
    }
    if (b == 0) return 0;
    return static_cast<uint16_t>((a + b / 2) / b);
}

void header_number(Encoder& encoder, size_t index, int width, uint32_t value) {
    for (int k = 0; k < width; ++k)
        if (index + static_cast<size_t>(k) < encoder.header_out.size())
            encoder.header_out[index + static_cast<size_t>(k)] = static_cast<uint8_t>(value >> (8 * k));
}

void header_fill(Encoder& encoder, const char* method, const std::string& stored_name, uint32_t packed_size,
                 uint32_t original_size) {
    size_t name_length = std::min(stored_name.size(), MAX_NAME_LENGTH);
    encoder.header_out.fill(0);
    encoder.header_size = static_cast<uint8_t>(name_length + HDR_FIXED_BYTES);
    std::memcpy(&encoder.header_out[METHOD_AT], method, 5);
    header_number(encoder, PACKED_SIZE_AT, 4, packed_size);
    header_number(encoder, ORIGINAL_SIZE_AT, 4, original_size);
    header_number(encoder, LOAD_OFFSET_AT, 2, encoder.load_offset);
    header_number(encoder, COMPONENT_ID_AT, 2, encoder.component_id);
    header_number(encoder, ATTRIBUTE_AT, 1, ATTRIBUTE_VALUE);
    header_number(encoder, LEVEL_AT, 1, LEVEL_VALUE);
    encoder.header_out[NAME_LENGTH_AT] = static_cast<uint8_t>(name_length);
    std::memcpy(&encoder.header_out[NAME_AT], stored_name.data(), name_length);
    size_t tail = encoder.header_size - 3u;  // os_id, then the extended header size (0: none)
    encoder.header_out[tail] = COMPONENT_OS_ID;
}

void header_write(CodecCore& core, Encoder& encoder) {
    std::fputc(encoder.header_size, core.output);
    header_number(encoder, encoder.header_size - 5u, 2, encoder.saved_crc);
    std::fputc(header_checksum(encoder.header_out.data(), encoder.header_size), core.output);
    write_with_crc(core, encoder.header_out.data(), encoder.header_size, core.output);
}

// The header is written twice at one place: provisionally before the data,
// then with the sizes, CRC and checksum once they are known.
//
// Data that does not shrink is packed all the same, a little larger than it
// is: boot blocks of one family run every member through the -lh5- decoder
// without looking at the method, so a stored (-lh0-) member stops them.
bool member_pack(CodecCore& core, Encoder& encoder, Console& con, bool show) {
    core.input = std::fopen(encoder.pack_source.c_str(), "rb");
    if (!core.input) {
        console_error_printf(con, "Can't open %s\n", encoder.pack_source.c_str());
        return false;
    }
    codec_file_buffer(core, core.input, CodecFileUse::read);
    // A regular file must give all the bytes it had at the open: one that
    // gives fewer was cut short under the pack, which must not pass for its end.
    struct stat st {};
    bool sized = ::fstat(::fileno(core.input), &st) == 0 && S_ISREG(st.st_mode);
    if (show) {
        console_write(con, "Adding ");
        console_write_name(con, encoder.pack_name.c_str());
        console_write(con, " ");
    }
    long header_pos = std::ftell(core.output);

    // The sizes and the CRC are not known yet: the second write gives them.
    header_fill(encoder, METHOD_PACKED, encoder.pack_name, 0, 0);
    encoder.saved_crc = 0;
    header_write(core, encoder);

    core.packed_count = 0;
    core.original_count = 0;
    core.crc = 0;
    pack_stream(core, encoder.match, encoder.block, con, show);
    if (sized && uint64_t{core.original_count} < static_cast<uint64_t>(st.st_size))
        codec_read_failed("it ended after " + std::to_string(core.original_count) + " of its " +
                          std::to_string(st.st_size) + " bytes");
    encoder.saved_crc = core.crc;
    std::fclose(core.input);
    core.input = nullptr;

    header_fill(encoder, METHOD_PACKED, encoder.pack_name, core.packed_count, core.original_count);
    std::fseek(core.output, header_pos, SEEK_SET);
    header_write(core, encoder);
    std::fseek(core.output, 0, SEEK_END);

    uint16_t r = pack_ratio(core.packed_count, core.original_count);
    if (show) console_printf(con, " %d.%d%%\n", r / 10, r % 10);
    return true;
}

bool pack_file(CodecCore& core, Encoder& encoder, Console& con, const std::string& source, bool show,
               const std::string* stored_name, const std::string& load_address, const std::string& work_name,
               const std::string& temp_folder) {
    core.output = file_make_unique_stream(temp_folder, "tarven-pack-", encoder.temp_name);
    if (!core.output) codec_fatal("Can't open temporary file");
    codec_file_buffer(core, core.output, CodecFileUse::write);

    encoder.pack_name = stored_name ? *stored_name : source;
    encoder.pack_source = source;
    address_set(encoder, load_address);

    core.read_failed = false;
    bool ok = false;
    try {
        ok = member_pack(core, encoder, con, show);
    } catch (const CodecReadError& e) {
        if (show) console_write(con, "\n");  // ends the "Adding" line
        console_error_printf(con, "Can't read %s: %s\n", source.c_str(), e.reason.c_str());
        core.read_failed = true;
    }
    if (!ok) {
        // Nothing was produced: drop the temporary file now rather than at exit,
        // so that failed packs of one run leave nothing behind.
        pack_exit_cleanup(core, encoder);
        return false;
    }
    std::fputc(0, core.output);  // the empty header that ends the archive
    bool write_failed = std::ferror(core.output) != 0;
    if (std::fclose(core.output) != 0) write_failed = true;
    core.output = nullptr;
    if (write_failed) codec_fatal("Can't write");
    file_remove(work_name);
    if (!file_rename(encoder.temp_name, work_name)) codec_fatal("Can't write");
    encoder.temp_name.clear();
    return true;
}

void pack_exit_cleanup(CodecCore& core, Encoder& encoder) {
    // A fatal error inside a pack can leave the source open too.
    if (core.input) {
        std::fclose(core.input);
        core.input = nullptr;
    }
    if (core.output) {
        std::fclose(core.output);
        core.output = nullptr;
    }
    if (!encoder.temp_name.empty()) {
        file_remove(encoder.temp_name);
        encoder.temp_name.clear();
    }
}

std::vector<uint8_t> member_header_bytes(Encoder& encoder, const char* method, uint32_t packed_size,
                                         uint32_t original_size, uint16_t crc, const std::string& stored_name,
                                         const std::string& load_address) {
    address_set(encoder, load_address);
    header_fill(encoder, method, stored_name, packed_size, original_size);
    header_number(encoder, encoder.header_size - 5u, 2, crc);

    std::vector<uint8_t> bytes;
    bytes.reserve(encoder.header_size + 2u);
    bytes.push_back(encoder.header_size);
    bytes.push_back(header_checksum(encoder.header_out.data(), encoder.header_size));
    bytes.insert(bytes.end(), encoder.header_out.begin(), encoder.header_out.begin() + encoder.header_size);
    return bytes;
}
