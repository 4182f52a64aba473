// The -lh5- packer and its driver: one file into a one-member archive (the work
// file). Every member it writes is -lh5-, also for data that does not shrink.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lzh/constants.h"
#include "lzh/encoder.h"
#include "lzh/match.h"
#include "lzh/member.h"
#include "platform/console.h"

constexpr size_t ADDRESS_TEXT_CHARS = 9;  // "D000:0000" at most; longer texts are cut

// Match finder, block encoder and pack-driver state. The large buffers are
// obtained once per run and reused by every later pack.
struct Encoder {
    MatchFinder match;
    BlockCoder block;

    std::string pack_source;  // file being packed
    std::string pack_name;    // name stored in the header and shown ("Adding %s ")
    std::array<char, ADDRESS_TEXT_CHARS + 1> address_text{};  // NUL-terminated copy of load_address
    uint16_t component_id = 0;  // segment of address_text
    uint16_t load_offset = 0;   // offset of address_text
    // The header_size counted bytes of the member header (index 0 is the first
    // method byte); header_size = name length + 25 <= 255.
    std::array<uint8_t, 255> header_out{};
    uint8_t header_size = 0;
    uint16_t saved_crc = 0;  // CRC of the source, for the final header

    std::string temp_name;  // temporary output of the pack in progress, "" when none
};

// Packs `source` into the work file `work_name` (normally "bios.rom"), through
// a temporary file in `temp_folder` ("" or a path ending in '/', on the same
// file system as work_name), storing
// `stored_name` (or the source name when null) in the header and taking the
// component id and load offset from `load_address` ("4080:0"). With `show`,
// prints "Adding %s " and the ratio on the console and progress dots on stderr.
// Returns false (after "Can't open %s" on stderr) when the source can't be
// opened; fatal errors throw CodecFatal.
bool pack_file(CodecCore& core, Encoder& encoder, Console& con, const std::string& source, bool show,
               const std::string* stored_name, const std::string& load_address, const std::string& work_name,
               const std::string& temp_folder = "");

// Closes the files of an unfinished pack and deletes its temporary output.
// main() calls it on every way out of the run.
void pack_exit_cleanup(CodecCore& core, Encoder& encoder);

// The steps of pack_file, exposed for tests.
bool member_pack(CodecCore& core, Encoder& encoder, Console& con, bool show);
void header_write(CodecCore& core, Encoder& encoder);
void header_number(Encoder& encoder, size_t index, int width, uint32_t value);
// Packed size as a share of the original in tenths of a percent, rounded.
uint16_t pack_ratio(uint32_t packed, uint32_t original);
// The component header in header_out and header_size: method, sizes, load
// address (address_set), attribute, level, stored name, os_id and no extended
// header. The CRC goes in with header_write.
void header_fill(Encoder& encoder, const char* method, const std::string& stored_name, uint32_t packed_size,
                 uint32_t original_size);
// Sets component_id and load_offset from address_text ("4080:0").
void address_parse(Encoder& encoder);
// Takes load_address (cut to ADDRESS_TEXT_CHARS) as address_text and parses it.
void address_set(Encoder& encoder, const std::string& load_address);
int hex_digit(char ch);

// The component header (header_size + 2 bytes) that the packer writes for a
// member of this method, sizes, CRC and stored name under `load_address`, for
// packed data made elsewhere (an add-in archive's member). Uses the encoder's
// header fields; call it between packs.
std::vector<uint8_t> member_header_bytes(Encoder& encoder, const char* method, uint32_t packed_size,
                                         uint32_t original_size, uint16_t crc, const std::string& stored_name,
                                         const std::string& load_address);
