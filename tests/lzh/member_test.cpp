// Member header reading, CRC-16/ARC and the byte movers shared by packer and unpacker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lzh/member.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A codec state whose input is `bytes`.
CodecCore reading(const Bytes& bytes) {
    CodecCore core;
    codec_input(core, bytes.data(), bytes.size());
    return core;
}

// Runs the whole text through one call from a start value of 0, so an empty text gives 0.
uint16_t crc_of(const std::string& text) {
    return crc16_update(0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A level-1 header as this system writes it, for the given name.
Bytes header(const std::string& name, uint32_t packed, uint32_t original, uint16_t crc) {
    // Behind the name come 5 more bytes: the CRC (2), the 0x20 byte (1) and the size of the next
    // extended header (2), which stays 0 for none.
    Bytes h(HDR_NAME + name.size() + 5, 0);
    // The size byte does not count itself or the sum byte. With 25 fixed bytes, a name of 230
    // letters gives 255, the most it can hold.
    h[HDR_SIZE] = static_cast<uint8_t>(name.size() + HDR_FIXED_BYTES);
    const char method[] = "-lh5-";
    std::copy(method, method + 5, h.begin() + HDR_METHOD);
    put_le32(&h[HDR_PACKED_SIZE], packed);
    put_le32(&h[HDR_ORIGINAL_SIZE], original);
    put_le16(&h[HDR_COMPONENT_ID], 0x4080);
    h[HDR_ATTRIBUTE] = 0x20;
    h[HDR_LEVEL] = 1;
    h[HDR_NAME_LENGTH] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), h.begin() + HDR_NAME);
    // The CRC has no fixed offset: it moves with the length of the name.
    put_le16(&h[HDR_NAME + name.size()], crc);
    h[HDR_NAME + name.size() + 2] = 0x20;
    // Must come last, because the sum covers the fields set above; a field changed afterwards
    // leaves it wrong.
    h[HDR_SUM] = header_checksum(&h[HDR_METHOD], h[HDR_SIZE]);
    return h;
}

TEST(Crc16, KnownAnswers) {
    EXPECT_EQ(crc_of(""), 0x0000);
    EXPECT_EQ(crc_of("123456789"), 0xBB3D);  // the CRC-16/ARC check value
    EXPECT_EQ(crc_of("A"), 0x30C0);
    EXPECT_EQ(crc_of(std::string(4, '\xFF')), 0x9401);
    // Each byte value goes in once, including those from 0x80 up, which are negative where char is
    // signed.
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(crc_of(all), 0xBAD3);
}

TEST(ByteMovers, CountAndCrcWhatTheyMove) {
    const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    CodecCore core = reading(digits);
    uint8_t buf[16];
    core.original_count = 100;
    EXPECT_EQ(read_with_crc(core, buf, 4), 4u);
    EXPECT_EQ(read_with_crc(core, buf, 16), 5u);  // short read at the end
    EXPECT_EQ(read_with_crc(core, buf, 16), 0u);
    EXPECT_EQ(core.original_count, 109u);
    EXPECT_EQ(core.crc, 0xBB3D);  // the CRC runs on across calls

    Bytes out;
    core.output = &out;
    core.crc = 0;
    write_with_crc(core, reinterpret_cast<const uint8_t*>("123456789"), 9);
    EXPECT_EQ(core.crc, 0xBB3D);
    EXPECT_EQ(out, digits);
    write_with_crc(core, buf, 0);
    EXPECT_EQ(core.crc, 0xBB3D);
    EXPECT_EQ(out.size(), 9u);
}

TEST(HeaderField, LittleEndianAndZeroPastTheHeader) {
    CodecCore core;
    core.header_size = 6;
    // Two bytes more than header_size counts, both nonzero, so a field that reads past the counted
    // header shows them instead of zeros.
    core.header_bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(header_field(core, 0, 2), 0x2211u);
    EXPECT_EQ(header_field(core, 1, 4), 0x55443322u);
    EXPECT_EQ(header_field(core, 4, 4), 0x00006655u);  // 0x77, 0x88 are not counted bytes
    EXPECT_EQ(header_field(core, 250, 4), 0u);
    // The sum keeps only its low 8 bits: the six bytes add up to 0x165, which leaves 0x65.
    EXPECT_EQ(header_checksum(core.header_bytes.data(), 6), static_cast<uint8_t>(0x11 + 0x22 + 0x33 + 0x44 + 0x55 + 0x66));
}

TEST(ReadMemberHeader, FieldsAsRead) {
    struct Case {
        const char* name;
        std::string stored_name;
        uint8_t header_size;
    };
    const Case cases[] = {
        {"ordinary", "VGA.ROM", 32},
        {"empty name", "", 25},
        {"230-byte name", std::string(230, 'n'), 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes h = header(c.stored_name, 0x01020304, 0x0A0B0C0D, 0xBEEF);
        h.push_back(0xEE);  // first packed byte
        CodecCore core = reading(h);
        ASSERT_TRUE(read_member_header(core));
        EXPECT_EQ(core.header_size, c.header_size);
        EXPECT_EQ(core.header_sum, h[HDR_SUM]);
        EXPECT_EQ(core.packed_count, 0x01020304u);
        EXPECT_EQ(core.original_count, 0x0A0B0C0Du);
        EXPECT_EQ(core.file_crc, 0xBEEF);
        EXPECT_EQ(core.header_bytes[0], '-');
        ASSERT_EQ(core.input_at, h.size() - 1) << "input not at the packed data";
        EXPECT_EQ(core.input[core.input_at], 0xEE);
    }
}

TEST(ReadMemberHeader, DamagedHeadersAreUsedAsRead) {
    // The crc16 is found from header_size, whatever name_length says.
    Bytes lying = header("AB", 7, 9, 0x1234);
    lying[HDR_NAME_LENGTH] = 200;
    // A wrong header_sum is kept without complaint.
    Bytes bad_sum = header("AB", 7, 9, 0x1234);
    bad_sum[HDR_SUM] ^= 0xFF;
    // The file ends inside the header: the missing bytes count as 0.
    Bytes cut = header("AB", 7, 0x09090909, 0x1234);
    cut.resize(HDR_ORIGINAL_SIZE + 2);
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t original;
        uint16_t crc;
    };
    const Case cases[] = {
        {"name_length lies", lying, 9, 0x1234},
        {"wrong header_sum", bad_sum, 9, 0x1234},
        {"file ends in the header", cut, 0x0909, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodecCore core = reading(c.bytes);
        ASSERT_TRUE(read_member_header(core));
        EXPECT_EQ(core.header_sum, c.bytes[HDR_SUM]);
        EXPECT_EQ(core.original_count, c.original);
        EXPECT_EQ(core.file_crc, c.crc);
    }
}

TEST(ReadMemberHeader, NoMemberLeavesTheStateAlone) {
    for (const Bytes& bytes : {Bytes{0x00, 0x20, '-', 'l', 'h'}, Bytes{}}) {
        CodecCore core = reading(bytes);
        core.header_size = 40;
        core.packed_count = 5;
        core.original_count = 6;
        core.file_crc = 7;
        EXPECT_FALSE(read_member_header(core));
        EXPECT_EQ(core.header_size, 40);
        EXPECT_EQ(core.packed_count, 5u);
        EXPECT_EQ(core.original_count, 6u);
        EXPECT_EQ(core.file_crc, 7);
    }
}

}  // namespace
