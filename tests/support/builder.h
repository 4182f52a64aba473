// Image builder for tests and the demo: makes 128 KB and 256 KB images of
// every layout from a short description, images of the later boards' layout
// (one flat chain, 256 to 512 KB), and walks an image independently of the
// tool to check what an operation left behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Where things go in the last 64 KB of the image (offsets inside it).
constexpr uint32_t BUILDER_RECORD_AT = 0xB800;
constexpr uint16_t BUILDER_DECOMPRESSION_AT = 0xC000;

struct ImageLayout {
    uint32_t size = 0x40000;                  // 0x40000 (256 KB) or 0x20000 (128 KB); any other size is allowed
    bool record = true;                       // "*BBSS*" record in the boot block
    uint16_t decompression_at = BUILDER_DECOMPRESSION_AT;  // record bytes 2-3; 0xFFFF: absent
    uint16_t area_end_field = 0xB000;         // record bytes 6-7
    bool old_format = false;                  // record byte 20 = 0xFF
    bool signature = true;                    // decompression-block signature text
    std::string signature_word = "Quarn";     // the maker's word inside it
    bool logo_flag = false;                   // bit 0 of the byte at boot_base + 0x1E05A
    // System BIOS member at boot_base. For 128 KB images a member longer than
    // 64 KB moves the chain's start (walk_start) past 0. Empty: none written.
    Bytes system_bios;
    Bytes kbc;                                // keyboard-controller block at the start of the chain
    std::vector<Bytes> chain;                 // stored components, back to back
    // Micro code updates kept in the boot block, and the table offset T
    // (record bytes 8-9). 0: the builder's default for the size.
    std::vector<Bytes> boot_microcode;
    uint16_t microcode_table = 0;
    // Code that ends the compressed area of the last half (its first bytes,
    // running on past area_end in a real image): no free space. The chain
    // must end below it; check_chain counts the area to its first byte.
    Bytes area_end_code;
    // Make both checksum bytes agree with the image: byte A the sum of bytes
    // 0..A-1, byte A+1 the sum of its block (the 4 KB page's bytes before it,
    // or the record block; see page_sum).
    bool fix_checksum = true;
    // Record byte 0x18 (N): the record block is N KB less one byte from the
    // decompression block's 16-byte line, when that ends at A+1. FFh, as
    // erased flash leaves it, never fits.
    uint8_t record_kb = 0xFF;
    // Which block byte A+1 sums under fix_checksum: the one the record gives
    // (image_page_start), or either form whatever the record says.
    enum class PageSum : uint8_t { as_record, page_4k, record_block };
    PageSum page_sum = PageSum::as_record;
    // Boot code that ends where the decompression block begins: the 4 KB
    // page sums it, a record block that begins at the decompression block
    // does not.
    Bytes code_before_decompression;
    // Byte A as written under fix_checksum (FFh in many real images); byte
    // A+1 then sums this value. None: the sum of bytes 0..A-1.
    std::optional<uint8_t> checksum_byte;
};

Bytes build_image(const ImageLayout& layout);
// A small image's layout that several whole-run tests share: the system BIOS
// stored, then a VGA option ROM and a logo in the chain.
ImageLayout vga_and_logo_layout();

// A stored ("-lh0-") component: header, the data, the trailing 0x00.
Bytes stored_member(const std::string& name, const Bytes& data, uint16_t component_id, uint16_t load_offset = 0);
// A component packed by the tool's own packer ("-lh5-", also when the data
// does not shrink), as the work file holds it.
Bytes packed_member(const std::string& name, const Bytes& data, uint16_t component_id, uint16_t load_offset = 0);
// A packed ("-lh5-") component of exactly `stored` bytes (header, packed data
// and trailing byte, at least 35 plus the name): random data of a length found
// by trial, so that an add-in goes into the chain as it is.
Bytes packed_member_of_size(const std::string& name, size_t stored, uint16_t component_id, uint32_t seed = 1);
// A keyboard-controller block of 256 * k + n + 8 bytes.
Bytes kbc_block(uint8_t n, uint8_t k, uint8_t fill = 0x5A);
// A valid 2048-byte micro code update (its 32-bit words sum to 0).
Bytes microcode_update(uint32_t revision, uint32_t signature, uint8_t flags);
// The same with a body of zeros, so that the packer shrinks it.
Bytes compressible_microcode_update(uint32_t revision, uint32_t signature, uint8_t flags);
// A micro code update field by field: its header words, its size and the
// faults a test wants (a checksum word that leaves the sum off, a checksum
// field of 0 whose body makes up the sum, an extended signature table).
struct MicrocodeFields {
    uint32_t revision = 1;
    uint32_t signature = 0x650;
    uint32_t flags = 0x01;
    uint32_t date = 0x01012024;  // 0xMMDDYYYY
    uint32_t loader_revision = 1;
    uint32_t total_size = 2048;
    uint32_t data_size = 2000;   // total_size - 48 unless an extended table follows
    bool bad_checksum = false;
    bool zero_checksum_field = false;
    uint32_t seed = 0;
};
Bytes microcode_update_of(const MicrocodeFields& fields);
// An update for several processors: `fields` with 2000 bytes of data and an
// extended signature table of the given signatures and flags after them,
// filling the update or (given a larger total size) followed by zeros.
Bytes extended_microcode_update(const MicrocodeFields& fields, const std::vector<std::pair<uint32_t, uint32_t>>& entries,
                                uint32_t total_size = 0);
// Updates back to back: a plain micro code component, or a bundle.
Bytes joined_updates(const std::vector<Bytes>& updates);
// An indexed micro code component: far pointers (offset, segment 0x4000)
// to the updates on a 2048-byte step after `table_size` bytes (at least
// 0x1000: a pointer's offset is the data offset less 0x1000), `unused` more
// pointers past the data, the 0xFFFF end, zeros.
Bytes indexed_microcode_component(const std::vector<Bytes>& updates, unsigned unused, size_t table_size = 0x1000);
// Deterministic test data.
Bytes random_bytes(size_t n, uint32_t seed);
Bytes text_bytes(size_t n);
// A plain option ROM: 0x55 0xAA, size byte, PCI data structure with the ids,
// byte sum 0 over the declared length.
Bytes option_rom(uint16_t vendor, uint16_t device, size_t size, uint32_t seed);
// Logo data in the planar form: the 4-byte tag as given (boards carry their
// own, such as "ZVBM"), W and H, rows of four bit planes in a pattern,
// "RGB " and 16 palette entries of 0 to 63.
Bytes planar_logo_bytes(const std::string& tag, uint16_t width, uint16_t height);

// The three layouts' facts, for checks.
uint32_t image_boot_base(const Bytes& image);
std::optional<uint32_t> image_checksum_offset(const ImageLayout& layout);
// The first byte of the block byte A+1 sums, as the record gives it (the
// record block when record_kb fits, else the 4 KB page); none without a record.
std::optional<uint32_t> image_page_start(const ImageLayout& layout);
// The checksum bytes agree: byte A is the sum of bytes 0..A-1, and byte A+1
// the sum of bytes A+2-0x1000..A (its page). Each byte alone, and both.
bool checksum_byte_matches(const Bytes& image, uint32_t checksum_offset);
bool checksum_page_matches(const Bytes& image, uint32_t checksum_offset);
// Byte A+1 against the block from page_start to A.
bool checksum_page_matches(const Bytes& image, uint32_t checksum_offset, uint32_t page_start);
bool checksum_matches(const Bytes& image, uint32_t checksum_offset);

struct ChainEntry {
    uint32_t file_offset = 0;
    bool kbc = false;
    uint16_t component_id = 0;
    uint16_t load_offset = 0;
    std::string name;
    std::string method;
    Bytes stored;              // the element's stored bytes
    bool header_sum_ok = true;
};

struct ChainCheck {
    std::vector<ChainEntry> entries;
    uint32_t end_offset = 0;        // file offset of the end marker
    bool ended = false;             // an end marker was found
    bool erased_after_end = false;  // everything from the end marker to the area's end is 0xFF
    // No end marker fits: the chain's last element ends less than the marker's
    // 11 bytes before the area's end, which lies inside the 64-byte margin
    // where no element begins. end_offset and erased_after_end then speak of
    // the bytes from that element's end.
    bool at_margin = false;
};

// Walks the chain of a built image from its own reading of the layout (not
// the tool's walk): the area is the file range the layout's window(s) cover.
ChainCheck check_chain(const Bytes& image, const ImageLayout& layout);
// Unpacked contents of a stored or packed component (uses the tool's unpacker
// for -lh5-).
Bytes unpack_member_bytes(const Bytes& stored);

// The later boards' layout: one flat chain from chain_start to the area's
// end, the system BIOS first and one byte G (the sum of its stored bytes)
// right after it; the boot block, the decompression block and the record in
// the last 128 KB ("tail" = size - 0x20000 is where that begins). Plain
// record style: D's low nibble 0, three checksum bytes G, C1 (A) and C2
// (A + 1, the sum of the record block). Flagged: D's low nibble 0xE, the
// chain at the first 64 KB boundary that holds a member, C1 and C2 unknown.
struct LaterLayout {
    uint32_t size = 0x40000;         // 0x40000, 0x60000 or 0x80000
    bool flagged = false;            // 384 KB or more: its chain is at 0x20000
    uint16_t decompression_at = 0;   // D; 0: 0xC000, or 0xC00E flagged
    uint16_t area_end_field = 0;     // W; 0: 0xB000, or 0xA00E flagged
    uint8_t record_kb = 4;           // record byte 0x18: the record block is N KB less one byte
    Bytes system_bios;               // the first element (id 0x5000); empty: a packed one of 128 KB
    std::optional<uint8_t> g;        // G as written; none: the sum of the first element
    std::vector<Bytes> chain;        // the elements after G, back to back
    // Bytes right after the chain's FFh end byte (real images have a few).
    Bytes stray_after_end;
    // Bytes that are not FFh at file offsets inside the free area (a stale
    // copy of part of the system BIOS, say).
    std::vector<std::pair<uint32_t, Bytes>> unused;
    // Stored members after the chain (ids 6100h, 6101h, ...), so that it
    // ends exactly one byte before the area's end (that byte the FFh end).
    bool fill_area = false;
    bool fix_checksum = true;        // C1 and C2 from their rules (plain style)
    std::string signature_word = "Quarn";
};

// Where the layout puts things (file offsets).
struct LaterFacts {
    uint32_t tail = 0;
    uint32_t chain_start = 0;
    uint32_t area_end = 0;
    uint32_t g_offset = 0;       // the byte after the first element
    uint32_t chain_end = 0;      // the FFh byte that ends the chain
    uint32_t record_at = 0;      // "*BBSS*"
    uint32_t signature_at = 0;
    uint32_t checksum_offset = 0;  // A (plain style)
    uint32_t block_start = 0;      // the first byte C2 sums (plain style)
};
LaterFacts later_facts(const LaterLayout& layout);
Bytes build_later_image(const LaterLayout& layout);
// The first element of the layouts' fixtures: 128 KB of text packed.
Bytes later_system_bios();
// The three checksum bytes against their rules in an image of the layout.
bool later_g_matches(const Bytes& image, const LaterLayout& layout);
bool later_c1_matches(const Bytes& image, const LaterLayout& layout);
bool later_c2_matches(const Bytes& image, const LaterLayout& layout);
// The chain walked by the layout's rules, independently of the tool: the
// system BIOS first, then each element up to the first position whose
// first byte is FFh (end_offset; ended). erased_after_end: FFh from there to
// the area's end.
ChainCheck check_later_chain(const Bytes& image, const LaterLayout& layout);

Bytes read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const Bytes& bytes);

// A larger file holding images: `size` bytes of `fill`, with each image's
// bytes put at its offset (the last one wins where they overlap).
Bytes file_holding(size_t size, uint8_t fill, const std::vector<std::pair<size_t, Bytes>>& images);
// An executable's stub in front of an image: an "MZ" header and bytes that
// are neither FFh nor a record, `n` bytes in all.
Bytes executable_stub(size_t n);
// An executable: an "MZ" header of `paragraphs` 16-byte units (the count in
// the word at offset 8, the other bytes random), then its load image.
Bytes executable_of(const Bytes& load_image, uint16_t paragraphs = 2);
