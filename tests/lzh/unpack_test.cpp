// The unpacker stage by stage: bit reader, table builder, code-length lists,
// symbol decoding, the decode loop and the unpack driver, each as a table of
// short hand-made streams with the exact outcome they must give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec_fatal.h"
#include "lzh/bit_reader.h"
#include "lzh/decode_tables.h"
#include "lzh/member.h"
#include "lzh/unpack.h"
#include "reference_crc16.h"
#include "work_folder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Stream building -------------------------------------------------------

// Bits most significant first, as the decoder reads them.
struct BitWriter {
    Bytes bytes;
    size_t bit_count = 0;
    void put(unsigned n, uint32_t value) {
        for (unsigned i = n; i-- > 0;) {
            if (bit_count % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bit_count % 8));
            ++bit_count;
        }
    }
    // '0' and '1' characters; anything else (spaces) only groups them.
    void put_text(const char* text) {
        for (const char* p = text; *p; ++p)
            if (*p == '0' || *p == '1') put(1, *p == '1');
    }
};

Bytes bits(const char* text) {
    BitWriter w;
    w.put_text(text);
    return w.bytes;
}

// A code as sent: explicit lengths, or (single >= 0) the count-0 form that
// names one symbol for every lookup.
struct Code {
    std::vector<uint8_t> len;
    int single = -1;
    uint8_t length_of(size_t s) const { return s < len.size() ? len[s] : 0; }
};

// Canonical codes: by length, then symbol, the first code of a length after
// the last of the length before.
std::vector<uint16_t> canonical(const Code& code) {
    std::vector<uint16_t> out(code.len.size());
    uint32_t next = 0;
    for (unsigned length = 1; length <= 16; ++length)
        for (size_t s = 0; s < code.len.size(); ++s)
            if (code.len[s] == length) {
                out[s] = static_cast<uint16_t>(next >> (16 - length));
                next += 1u << (16 - length);
            }
    return out;
}

// All 19 code-length symbols present: 13 of 4 bits, 6 of 5 bits.
Code every_lenlen() {
    Code c;
    for (int s = 0; s < LENLEN_CODES; ++s) c.len.push_back(s < 13 ? 4 : 5);
    return c;
}
// All 14 distance symbols: 2 of 3 bits, 12 of 4 bits.
Code every_distance() {
    Code c;
    for (int s = 0; s < DIST_CODES; ++s) c.len.push_back(s < 2 ? 3 : 4);
    return c;
}
// All 510 literal/length symbols: two of 8 bits, the rest 9.
Code flat_litlen() {
    Code c;
    for (int s = 0; s < LITLEN_CODES; ++s) c.len.push_back(s < 2 ? 8 : 9);
    return c;
}
// A skewed code with lengths 1..16 so that long codes walk every tree level:
// symbols[k] gets length k + 1, the last two both 16.
Code chain_litlen(const std::vector<unsigned>& symbols) {
    Code c;
    c.len.assign(LITLEN_CODES, 0);
    for (size_t k = 0; k < symbols.size(); ++k) c.len[symbols[k]] = static_cast<uint8_t>(k + 1 < 16 ? k + 1 : 16);
    return c;
}

struct Item {
    int literal = -1;  // 0..255, or -1 for a match
    unsigned length = 0;
    unsigned distance = 0;  // 0 repeats the byte just before
};
Item lit(uint8_t b) { return Item{b, 0, 0}; }
Item match(unsigned length, unsigned distance) { return Item{-1, length, distance}; }

struct Block {
    explicit Block(std::vector<Item> block_items) : items(std::move(block_items)) {}
    std::vector<Item> items;
    Code litlen = flat_litlen();
    Code dist = every_distance();
    Code lenlen = every_lenlen();
    std::optional<unsigned> size;  // the size field; the item count when unset
};

size_t trimmed(const Code& c) {
    size_t n = c.len.size();
    while (n > 0 && c.len[n - 1] == 0) --n;
    return n;
}

void put_aux_length(BitWriter& w, unsigned k) {
    if (k <= 6) {
        w.put(3, k);
    } else {
        w.put(3, 7);
        for (unsigned i = 7; i < k; ++i) w.put(1, 1);
        w.put(1, 0);
    }
}

void put_aux_code(BitWriter& w, const Code& c, unsigned count_bits, int special) {
    if (c.single >= 0) {
        w.put(count_bits, 0);
        w.put(count_bits, static_cast<unsigned>(c.single));
        return;
    }
    size_t n = trimmed(c);
    w.put(count_bits, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n;) {
        put_aux_length(w, c.len[i++]);
        if (special >= 0 && i == static_cast<size_t>(special)) {
            size_t j = i;
            while (j < 6 && c.length_of(j) == 0) ++j;
            w.put(2, static_cast<uint32_t>(j - i));
            i = j;
        }
    }
}

void put_symbol(BitWriter& w, const Code& c, const std::vector<uint16_t>& codes, unsigned s) {
    if (c.single < 0) w.put(c.len.at(s), codes.at(s));
}

void put_litlen_code(BitWriter& w, const Code& litlen, const Code& lenlen) {
    if (litlen.single >= 0) {
        w.put(9, 0);
        w.put(9, static_cast<unsigned>(litlen.single));
        return;
    }
    auto lenlen_codes = canonical(lenlen);
    size_t n = trimmed(litlen);
    w.put(9, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n;) {
        unsigned k = litlen.len[i];
        if (k != 0) {
            put_symbol(w, lenlen, lenlen_codes, k + 2);
            ++i;
            continue;
        }
        size_t run = 0;
        while (i < n && litlen.len[i] == 0) ++run, ++i;
        if (run <= 2) {
            for (size_t r = 0; r < run; ++r) put_symbol(w, lenlen, lenlen_codes, 0);
        } else if (run <= 18) {
            put_symbol(w, lenlen, lenlen_codes, 1);
            w.put(4, static_cast<uint32_t>(run - 3));
        } else if (run == 19) {
            put_symbol(w, lenlen, lenlen_codes, 0);
            put_symbol(w, lenlen, lenlen_codes, 1);
            w.put(4, 15);
        } else {
            put_symbol(w, lenlen, lenlen_codes, 2);
            w.put(9, static_cast<uint32_t>(run - 20));
        }
    }
}

unsigned distance_symbol(unsigned d) {
    unsigned j = 0;
    while (d >> j) ++j;
    return j;
}

void put_block(BitWriter& w, const Block& b) {
    w.put(16, b.size ? *b.size : static_cast<uint32_t>(b.items.size()));
    put_aux_code(w, b.lenlen, LENLEN_COUNT_BITS, 3);
    put_litlen_code(w, b.litlen, b.lenlen);
    put_aux_code(w, b.dist, DIST_COUNT_BITS, -1);
    auto litlen_codes = canonical(b.litlen);
    auto dist_codes = canonical(b.dist);
    for (const Item& item : b.items) {
        if (item.literal >= 0) {
            put_symbol(w, b.litlen, litlen_codes, static_cast<unsigned>(item.literal));
            continue;
        }
        put_symbol(w, b.litlen, litlen_codes, item.length + 253);
        unsigned j = distance_symbol(item.distance);
        put_symbol(w, b.dist, dist_codes, j);
        if (j > 1) w.put(j - 1, item.distance & ((1u << (j - 1)) - 1));
    }
}

Bytes stream_of(const std::vector<Block>& blocks) {
    BitWriter w;
    for (const Block& b : blocks) put_block(w, b);
    return w.bytes;
}

// What the items mean, worked out independently of the decoder.
Bytes expand(const std::vector<Block>& blocks) {
    Bytes out;
    for (const Block& b : blocks)
        for (const Item& item : b.items) {
            if (item.literal >= 0) {
                out.push_back(static_cast<uint8_t>(item.literal));
                continue;
            }
            for (unsigned k = 0; k < item.length; ++k) out.push_back(out.at(out.size() - item.distance - 1));
        }
    return out;
}

// A level-1 member as standard archivers lay it out. Each extended header is
// given as its type byte and data; the size of each (its content plus the
// two-byte size of the next) sits in the two bytes before it.
struct MemberSpec {
    std::string method = "-lh5-";
    Bytes data;
    uint32_t original_size = 0;
    uint16_t crc = 0;
    std::string name = "A.BIN";
    uint8_t level = 1;
    std::vector<Bytes> ext;
};

Bytes member(const MemberSpec& m) {
    Bytes ext_bytes;
    for (size_t k = 0; k < m.ext.size(); ++k) {
        ext_bytes.insert(ext_bytes.end(), m.ext[k].begin(), m.ext[k].end());
        uint16_t next = k + 1 < m.ext.size() ? static_cast<uint16_t>(m.ext[k + 1].size() + 2) : 0;
        ext_bytes.push_back(static_cast<uint8_t>(next));
        ext_bytes.push_back(static_cast<uint8_t>(next >> 8));
    }
    Bytes h(HDR_NAME + m.name.size() + 5);
    h[HDR_SIZE] = static_cast<uint8_t>(m.name.size() + HDR_FIXED_BYTES);
    std::copy(m.method.begin(), m.method.end(), h.begin() + HDR_METHOD);
    put_le32(&h[HDR_PACKED_SIZE], static_cast<uint32_t>(ext_bytes.size() + m.data.size()));
    put_le32(&h[HDR_ORIGINAL_SIZE], m.original_size);
    put_le16(&h[HDR_COMPONENT_ID], 0x5021);  // a valid date for standard archivers
    h[HDR_ATTRIBUTE] = 0x20;
    h[HDR_LEVEL] = m.level;
    h[HDR_NAME_LENGTH] = static_cast<uint8_t>(m.name.size());
    std::copy(m.name.begin(), m.name.end(), h.begin() + HDR_NAME);
    size_t at = HDR_NAME + m.name.size();
    put_le16(&h[at], m.crc);
    h[at + 2] = 0x20;
    put_le16(&h[at + 3], m.ext.empty() ? 0 : static_cast<uint16_t>(m.ext[0].size() + 2));
    h[HDR_SUM] = header_checksum(&h[HDR_METHOD], h[HDR_SIZE]);
    h.insert(h.end(), ext_bytes.begin(), ext_bytes.end());
    h.insert(h.end(), m.data.begin(), m.data.end());
    h.push_back(0);  // trailing byte: end of the archive
    return h;
}

MemberSpec lh5_member(const std::vector<Block>& blocks, std::optional<uint32_t> original_size = {}) {
    MemberSpec m;
    m.data = stream_of(blocks);
    Bytes expected = expand(blocks);
    m.original_size = original_size ? *original_size : static_cast<uint32_t>(expected.size());
    m.crc = reference_crc16(expected);
    return m;
}

// ---- Running -----------------------------------------------------------------

Bytes read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// "" when equal, else where the bytes first differ.
std::string difference(const Bytes& got, const Bytes& want) {
    if (got == want) return "";
    size_t k = 0;
    while (k < got.size() && k < want.size() && got[k] == want[k]) ++k;
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) + ", first difference at " +
           std::to_string(k);
}

// Bytes behind core.input, as the archive would be.
struct StreamInput {
    Bytes bytes;
    explicit StreamInput(const Bytes& b) : bytes(b) {}
    void feed(CodecCore& core) const { codec_input(core, bytes.data(), bytes.size()); }
};

// Each test runs in its own empty folder: the archiver's checks write files.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override { folder_.emplace(); }
    void TearDown() override { folder_.reset(); }
    std::optional<WorkFolder> folder_;
};

struct Outcome {
    UnpackResult result = UnpackResult::failed;
    std::string fatal;  // message of the CodecFatal, "" when none
    uint8_t method_kind = 0;  // the method's fourth byte, named in "Unknown method: %u"
    Bytes output;
};

Outcome run_unpack(CodecCore& core, Decoder& decoder, const Bytes& archive) {
    Outcome o;
    o.fatal = fatal_of([&] {
        MemoryUnpack u = unpack_bytes(core, decoder, archive.data(), archive.size());
        o.result = u.result;
        o.method_kind = u.method_kind;
        o.output = std::move(u.bytes);
    });
    EXPECT_EQ(core.output, nullptr) << "output left set";
    return o;
}

Outcome run_unpack(const Bytes& archive) {
    CodecCore core;
    Decoder decoder;
    return run_unpack(core, decoder, archive);
}

// ---- Stage 1: bit reader -------------------------------------------------------

struct BitCase {
    const char* name;
    Bytes file;
    uint32_t packed_size;
    std::vector<unsigned> widths;  // take_bits calls after bits_start
    std::vector<unsigned> values;
    long file_position;  // bytes taken from the input at the end
};

TEST(BitReader, TakesBitsMostSignificantFirstAndZerosAfterTheData) {
    const BitCase cases[] = {
        {"nibbles then a straddling 16", {0xA5, 0x0F, 0xF0}, 3, {4, 4, 16, 8}, {0xA, 0x5, 0x0FF0, 0}, 3},
        {"zero width takes nothing", {0x80, 0x01}, 2, {0, 1, 0, 15}, {0, 1, 0, 1}, 2},
        {"single bits", {0b10110001}, 1, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 0, 0, 0, 1}, 1},
        // Bytes past packed_size belong to the next thing in the archive.
        {"stops at packed_size", {0xFF, 0xFF, 0xFF}, 1, {8, 8, 8}, {0xFF, 0, 0}, 1},
        {"packed_size 0 reads nothing", {0xFF}, 0, {16}, {0}, 0},
        // Input shorter than its packed_size reads as zeros.
        {"file ends early", {0xC3}, 5, {4, 4, 16, 16}, {0xC, 0x3, 0, 0}, 1},
        {"three 16-bit takes", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, 6, {16, 16, 16}, {0x1234, 0x5678, 0x9ABC}, 6},
    };
    for (const BitCase& c : cases) {
        SCOPED_TRACE(c.name);
        StreamInput in(c.file);
        CodecCore core;
        in.feed(core);
        core.packed_count = c.packed_size;
        BitReader bits;
        bits_start(core, bits);
        for (size_t k = 0; k < c.widths.size(); ++k) EXPECT_EQ(take_bits(core, bits, c.widths[k]), c.values[k]) << k;
        EXPECT_EQ(core.input_at, static_cast<size_t>(c.file_position));
    }
}

TEST(BitReader, StartLoadsTheBlockAndConsumeDropsBits) {
    StreamInput in({0xAB, 0xCD, 0xEF, 0x12});
    CodecCore core;
    in.feed(core);
    core.packed_count = 3;  // the fourth byte belongs to what follows the member
    BitReader bits;
    bits.buf = 0x5555;  // whatever an earlier member left
    bits.count = 3;
    bits_start(core, bits);
    EXPECT_EQ(bits_top16(bits), 0xABCDu);
    // The packed bytes are taken as one block, never past packed_size.
    EXPECT_EQ(core.packed_count, 0u);
    EXPECT_EQ(core.input_at, 3u);
    consume_bits(core, bits, 12);
    EXPECT_EQ(bits_top16(bits), 0xDEF0u);
    consume_bits(core, bits, 16);
    EXPECT_EQ(bits_top16(bits), 0u);
}

// ---- Stage 2: table builder ----------------------------------------------------

// The literal/length symbol the block's table gives for the next bits.
unsigned lookup_litlen(const DecodeTables& tables, const BitReader& bits) {
    return table_lookup(tables, tables.litlen_table.data(), LITLEN_TABLE_BITS, LITLEN_CODES, bits_top16(bits));
}

struct TableCase {
    const char* name;
    std::vector<uint8_t> lengths;  // of a literal/length code; the rest are 0
    const char* error;             // "" when the code is accepted
};

// Builds a literal/length code from the lengths, then decodes each present
// symbol from its canonical code (walking the trees for codes over 12 bits).
TEST(TableBuild, AcceptsExactlyTheCompleteCodes) {
    auto lengths_1_to_16 = std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16};
    const TableCase cases[] = {
        {"two of length 1", {1, 1}, ""},
        {"lengths 1..16 and a second 16", lengths_1_to_16, ""},
        {"long codes first", {16, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, ""},
        {"incomplete", {1, 2}, "Bad table"},
        {"over-full", {1, 1, 1}, "Bad table"},
        // 4 x 2^15 is 2^17: 0 again in 16 bits, but not complete.
        {"over-full, sum wraps to 0", {1, 1, 1, 1}, "Bad table"},
        {"over-full by long codes, sum wraps to 0", {1, 1, 2, 2, 2, 2}, "Bad table"},
        {"length above 16", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 17}, "Bad table"},
        {"one code of length 1 only", {0, 1}, "Bad table"},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        CodecCore core;
        Decoder d;
        tables_reset(d.tables);
        Code code;
        code.len = c.lengths;
        code.len.resize(LITLEN_CODES, 0);
        std::string fatal = fatal_of([&] {
            table_build(d.tables, LITLEN_CODES, code.len.data(), LITLEN_TABLE_BITS, d.tables.litlen_table.data());
        });
        EXPECT_EQ(fatal, c.error);
        if (*c.error) continue;
        d.tables.litlen_len.fill(0);
        std::copy(code.len.begin(), code.len.end(), d.tables.litlen_len.begin());
        auto codes = canonical(code);
        BitWriter w;
        std::vector<unsigned> symbols;
        for (unsigned s = 0; s < LITLEN_CODES; ++s)
            if (code.len[s]) {
                w.put(code.len[s], codes[s]);
                symbols.push_back(s);
            }
        StreamInput in(w.bytes);
        in.feed(core);
        core.packed_count = static_cast<uint32_t>(w.bytes.size());
        bits_start(core, d.bits);
        for (unsigned s : symbols) {
            EXPECT_EQ(lookup_litlen(d.tables, d.bits), s);
            consume_bits(core, d.bits, code.len[s]);
        }
    }
}

// An all-zero list builds an empty code; looking anything up in it is refused
// rather than answered from what the table held before.
TEST(TableBuild, EmptyCodeIsRefusedWhenUsed) {
    CodecCore core;
    Decoder d;
    tables_reset(d.tables);
    std::vector<uint8_t> two(LITLEN_CODES, 0);
    two[65] = two[66] = 1;
    table_build(d.tables, LITLEN_CODES, two.data(), LITLEN_TABLE_BITS, d.tables.litlen_table.data());
    std::vector<uint8_t> none(LITLEN_CODES, 0);
    EXPECT_EQ(fatal_of([&] {
                  table_build(d.tables, LITLEN_CODES, none.data(), LITLEN_TABLE_BITS, d.tables.litlen_table.data());
              }),
              "");
    d.tables.litlen_len.fill(0);
    StreamInput in({0x00, 0x00});
    in.feed(core);
    core.packed_count = 2;
    bits_start(core, d.bits);
    EXPECT_EQ(fatal_of([&] { lookup_litlen(d.tables, d.bits); }), "Bad table");
}

// ---- Stage 3: code-length lists ------------------------------------------------

struct AuxCase {
    const char* name;
    const char* stream;
    unsigned count, count_bits;
    int special;
    std::vector<uint8_t> lengths;  // expected aux_len (the rest 0) when single < 0
    int single;                    // the symbol of a count-0 code
    const char* error;
};

TEST(ReadAuxLengths, StreamsAndOutcomes) {
    const AuxCase cases[] = {
        {"single symbol, no bits per lookup", "00000 00011", 19, 5, 3, {}, 3, ""},
        {"single distance symbol 13", "0000 1101", 14, 4, -1, {}, 13, ""},
        {"single symbol 19 of 19", "00000 10011", 19, 5, 3, {}, -1, "Bad table"},
        {"single distance symbol 14 of 14", "0000 1110", 14, 4, -1, {}, -1, "Bad table"},
        {"single symbol 31", "00000 11111", 19, 5, 3, {}, -1, "Bad table"},
        {"count 20 of 19", "10100", 19, 5, 3, {}, -1, "Bad table"},
        {"count 15 of 14", "1111", 14, 4, -1, {}, -1, "Bad table"},
        {"two of length 1", "00010 001 001 00", 19, 5, 3, {1, 1}, -1, ""},
        // Zero-run field 3 after the third length clears lengths 3, 4 and 5.
        {"zero run of 3 after the third", "00111 010 010 010 11 010", 19, 5, 3, {2, 2, 2, 0, 0, 0, 2}, -1, ""},
        {"zero run field, 1", "00101 010 010 010 01 010", 19, 5, 3, {2, 2, 2, 0, 2}, -1, ""},
        {"no zero-run field for distances", "0100 010 010 010 010", 14, 4, -1, {2, 2, 2, 2}, -1, ""},
        // 7 is 1110 (4 bits), 16 is 111 + nine 1s + 0 (13 bits).
        {"lengths 7 and 16 on the long form",
         "10001 001 010 011 00 100 101 110 1110 11110 111110 1111110 11111110 111111110 1111111110 "
         "11111111110 111111111110 1111111111110 1111111111110",
         19, 5, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16}, -1, ""},
        {"length 17", "00010 001 11111111111110", 19, 5, 3, {}, -1, "Bad table"},
        // Thirteen 1s after 111: no closing zero within the 16 bits.
        {"endless length", "00001 1111111111111111", 19, 5, 3, {}, -1, "Bad table"},
        {"incomplete", "00010 001 010 00", 19, 5, 3, {}, -1, "Bad table"},
        {"over-full", "00011 001 001 001 00", 19, 5, 3, {}, -1, "Bad table"},
    };
    for (const AuxCase& c : cases) {
        SCOPED_TRACE(c.name);
        StreamInput in(bits(c.stream));
        CodecCore core;
        in.feed(core);
        core.packed_count = 100;
        Decoder d;
        tables_reset(d.tables);
        d.tables.aux_len.fill(9);  // an earlier code's leftovers
        bits_start(core, d.bits);
        std::string fatal = fatal_of([&] { read_aux_lengths(core, d.bits, d.tables, c.count, c.count_bits, c.special); });
        EXPECT_EQ(fatal, c.error);
        if (*c.error) continue;
        if (c.single >= 0) {
            for (uint16_t e : d.tables.aux_table) ASSERT_EQ(e, c.single);
            for (unsigned s = 0; s < c.count; ++s) EXPECT_EQ(d.tables.aux_len[s], 0) << s;
            EXPECT_EQ(bits_top16(d.bits), 0u) << "bits after the code";
            continue;
        }
        std::vector<uint8_t> expected = c.lengths;
        expected.resize(c.count, 0);
        EXPECT_EQ(std::vector<uint8_t>(d.tables.aux_len.begin(), d.tables.aux_len.begin() + c.count), expected);
    }
}

struct LitlenCase {
    const char* name;
    const char* stream;  // after a code-length code of 00 01 10 (0, 1, 2), 110 (3), 111 (4)
    std::vector<std::pair<unsigned, uint8_t>> lengths;  // expected non-zero lengths
    int single;
    const char* error;
};

// Code-length symbols 3 and 4 stand for lengths 1 and 2.
TEST(ReadLitlenLengths, StreamsAndOutcomes) {
    const LitlenCase cases[] = {
        {"single symbol", "000000000 001000001", {}, 65, ""},
        {"single symbol 509", "000000000 111111101", {}, 509, ""},
        {"single symbol 510", "000000000 111111110", {}, -1, "Bad table"},
        {"count 511", "111111111", {}, -1, "Bad table"},
        {"lengths 1, 2, 2", "000000011 110 111 111", {{0, 1}, {1, 2}, {2, 2}}, -1, ""},
        {"one zero, then 1, 1", "000000011 00 110 110", {{1, 1}, {2, 1}}, -1, ""},
        {"short zero run of 3..18", "000010100 110 01 1111 110", {{0, 1}, {19, 1}}, -1, ""},
        // 1, then 508 zeros (20 + 488) ... the last entry is 509.
        {"long zero run", "111111110 110 10 111101000 110", {{0, 1}, {509, 1}}, -1, ""},
        // Two lengths, then a run of 508 zeros reaching entry 510 exactly.
        {"zero run reaches 510 exactly", "111111110 110 110 10 111101000", {{0, 1}, {1, 1}}, -1, ""},
        {"zero run passes 510", "111111110 110 110 10 111101001", {}, -1, "Bad table"},
        // A run may carry the count past the declared number of lengths.
        {"zero run past the count", "000000011 110 110 01 0000", {{0, 1}, {1, 1}}, -1, ""},
        {"incomplete", "000000010 110 111", {}, -1, "Bad table"},
    };
    for (const LitlenCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = std::string("00101 010 010 010 00 011 011 ") + c.stream;
        StreamInput in(bits(text.c_str()));
        CodecCore core;
        in.feed(core);
        core.packed_count = 200;
        Decoder d;
        tables_reset(d.tables);
        d.tables.litlen_len.fill(7);
        bits_start(core, d.bits);
        read_aux_lengths(core, d.bits, d.tables, LENLEN_CODES, LENLEN_COUNT_BITS, 3);
        std::string fatal = fatal_of([&] { read_litlen_lengths(core, d.bits, d.tables); });
        EXPECT_EQ(fatal, c.error);
        if (*c.error) continue;
        if (c.single >= 0) {
            for (uint16_t e : d.tables.litlen_table) ASSERT_EQ(e, c.single);
            for (uint8_t l : d.tables.litlen_len) ASSERT_EQ(l, 0);
            continue;
        }
        std::vector<uint8_t> expected(LITLEN_CODES, 0);
        for (auto [s, l] : c.lengths) expected[s] = l;
        EXPECT_EQ(std::vector<uint8_t>(d.tables.litlen_len.begin(), d.tables.litlen_len.end()), expected);
    }
}

// ---- Stage 4: blocks, symbols and the decode loop ------------------------------

struct DecodeCase {
    const char* name;
    std::vector<Block> blocks;
    std::optional<uint32_t> original_size;  // the items' length when unset
    bool standard = true;                   // also decoded alike by a standard archiver
};

std::vector<DecodeCase> good_streams() {
    std::vector<DecodeCase> v;
    v.push_back({"literals", {Block{{lit('h'), lit('i'), lit('!')}}}, {}});
    v.push_back({"overlapping match repeats a byte", {Block{{lit('a'), match(256, 0), match(3, 0)}}}, {}});
    {
        std::vector<Item> items;
        for (int i = 0; i < 16; ++i) items.push_back(lit(static_cast<uint8_t>('A' + i)));
        for (unsigned d = 0; d < 16; ++d) items.push_back(match(3 + d, d));  // every distance symbol 0..5
        v.push_back({"distances of every bit length", {Block{items}}, {}});
    }
    {
        // Distances reaching back 4096..8191 bytes (symbol 13).
        std::vector<Item> items;
        for (int i = 0; i < 8192; ++i) items.push_back(lit(static_cast<uint8_t>((i * 7 + i / 256) & 0xFF)));
        items.push_back(match(100, 8191));
        items.push_back(match(256, 4096));
        items.push_back(match(50, 6000));
        v.push_back({"distance 8191 across the chunk border", {Block{items}}, {}});
    }
    {
        // Long codes: 'x' has 1 bit, the match lengths 15 and 16 bits.
        Block b{{lit('x'), lit('y'), match(3, 0), lit('z'), match(4, 1), match(256, 2)}};
        b.litlen = chain_litlen({'x', 'y', 'z', 'q', 1, 2, 3, 4, 5, 6, 7, 8, 9, 256, 257, 509, 9 + 1});
        v.push_back({"codes of 13 to 16 bits walk the trees", {b}, {}});
    }
    {
        // Count 0 forms: no bits per symbol. Distance symbol 0 repeats the last byte.
        Block b{{lit('A'), match(5, 0)}};
        b.litlen = Code{{}, -1};
        b.litlen.len.assign(LITLEN_CODES, 0);
        b.litlen.len['A'] = 1;
        b.litlen.len[5 + 253] = 1;
        b.dist = Code{{}, 0};
        v.push_back({"single distance symbol", {b}, {}});
    }
    {
        Block b{{lit('Q'), lit('Q'), lit('Q'), lit('Q')}};
        b.litlen = Code{{}, 'Q'};
        b.lenlen = Code{{}, 0};
        b.dist = Code{{}, 0};
        v.push_back({"single literal, single code-length symbol", {b}, {}});
    }
    {
        Block b{{lit('r'), lit('s')}};
        Block c{{lit('t'), match(10, 2)}};
        c.litlen = chain_litlen({'t', 256 + 7, 'u'});
        c.litlen.len['u'] = 2;
        v.push_back({"two blocks", {b, c}, {}});
    }
    {
        // A match left pending at the 8192-byte chunk border goes on in the next chunk.
        std::vector<Item> items;
        for (int i = 0; i < 8190; ++i) items.push_back(lit(static_cast<uint8_t>(i % 251)));
        items.push_back(match(200, 5));
        v.push_back({"match straddles two chunks", {Block{items}}, 8193});
        v.push_back({"exactly one chunk", {Block{items}}, 8192});
    }
    {
        // More than one block of 65536 symbols: the size field 0 stands for 65536.
        std::vector<Item> items(65536, lit('k'));
        items[0] = lit('j');
        Block b{items};
        b.size = 0;
        Block c{{lit('l'), match(256, 3)}};
        // No archiver writes a size field of 0, and the standard one reads it
        // differently; this decoder keeps the 16-bit count.
        v.push_back({"block size 0 is 65536 symbols", {b, c}, {}, false});
    }
    return v;
}

TEST_F(InTempDir, GoodStreamsDecodeToTheirItems) {
    CodecCore core;
    Decoder decoder;  // one decoder for all: nothing may carry over
    for (const DecodeCase& c : good_streams()) {
        SCOPED_TRACE(c.name);
        MemberSpec m = lh5_member(c.blocks, c.original_size);
        Bytes expected = expand(c.blocks);
        expected.resize(m.original_size);
        Outcome o = run_unpack(core, decoder, member(m));
        EXPECT_EQ(o.fatal, "");
        EXPECT_EQ(o.result, UnpackResult::done);
        EXPECT_EQ(difference(o.output, expected), "");
        EXPECT_EQ(core.crc, reference_crc16(expected));
    }
}

// The same streams through a standard archiver: they are genuine -lh5- data.
TEST_F(InTempDir, StandardArchiverReadsTheHandMadeStreams) {
    if (std::system("command -v lhasa >/dev/null 2>&1") != 0) GTEST_SKIP() << "lhasa not installed";
    std::vector<DecodeCase> cases = good_streams();
    MemberSpec with_ext = lh5_member(cases[1].blocks);
    with_ext.ext = {{0x01, 'E', '.', 'B', 'I', 'N'}, {0x40, 0x20, 0x00}};
    for (size_t k = 0; k <= cases.size(); ++k) {
        if (k < cases.size() && !cases[k].standard) continue;
        MemberSpec m = k < cases.size() ? lh5_member(cases[k].blocks, cases[k].original_size) : with_ext;
        SCOPED_TRACE(k < cases.size() ? cases[k].name : "extended headers");
        Bytes expected = k < cases.size() ? expand(cases[k].blocks) : expand(cases[1].blocks);
        expected.resize(m.original_size);
        m.crc = reference_crc16(expected);
        write_file("t.lzh", member(m));
        ASSERT_EQ(std::system("lhasa pq t.lzh > lhasa.out 2> lhasa.err"), 0) << "lhasa refused it";
        EXPECT_EQ(difference(read_file("lhasa.out"), expected), "");
    }
}

struct BadStreamCase {
    const char* name;
    const char* stream;  // the whole packed data
    uint32_t original_size;
};

// Corrupt headers that the text's routines would follow out of their tables.
TEST_F(InTempDir, CorruptStreamsEndWithBadTable) {
    const BadStreamCase cases[] = {
        {"code-length count 31", "0000000000000001 11111", 1},
        {"code-length single symbol 25", "0000000000000001 00000 11001", 1},
        {"literal/length count 511", "0000000000000001 00000 00011 111111111", 1},
        {"literal/length single 510", "0000000000000001 00000 00000 000000000 111111110", 1},
        {"distance count 15", "0000000000000001 00000 00000 000000000 001000001 1111", 1},
        {"distance single 15", "0000000000000001 00000 00000 000000000 001000001 0000 1111", 1},
        // Code-length code: symbol 2 alone (zero runs of 20..531) as the single symbol.
        {"zero run past 510", "0000000000000001 00000 00010 000000001 111111111", 1},
        // A code-length code of three zero lengths is empty: its first use is refused.
        {"empty code-length code used", "0000000000000001 00011 000 000 000 00 000000001", 1},
        {"empty distance code used",
         // literal/length: symbol 256 (a match) alone; distances: 2 lengths, both 0.
         "0000000000000001 00000 00000 000000000 100000000 0010 000 000", 4},
        // Code-length symbols 3 and 4 (lengths 1 and 2) only, then lengths 1 and 2.
        {"incomplete literal/length code", "0000000000000001 00101 000 000 000 00 001 001 000000010 0 1", 1},
    };
    for (const BadStreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemberSpec m;
        m.data = bits(c.stream);
        m.original_size = c.original_size;
        Outcome o = run_unpack(member(m));
        EXPECT_EQ(o.fatal, "Bad table");
    }
}

// ---- Stage 5: the unpack driver ------------------------------------------------

TEST_F(InTempDir, MethodsAndSizes) {
    Bytes text = {'s', 't', 'o', 'r', 'e', 'd', 0, 0xFF};
    MemberSpec stored;
    stored.method = "-lh0-";
    stored.data = text;
    stored.original_size = static_cast<uint32_t>(text.size());
    stored.crc = reference_crc16(text);

    struct Case {
        const char* name;
        MemberSpec m;
        UnpackResult result;
        uint8_t unknown_kind;  // the fourth method byte an unknown method is named by ("Unknown method: 54"), or 0
        std::string fatal;
        Bytes output;
    };
    MemberSpec lh4 = lh5_member({Block{{lit('4'), match(9, 0)}}});
    lh4.method = "-lh4-";
    MemberSpec lh6 = lh4;
    lh6.method = "-lh6-";
    MemberSpec lz5 = lh4;
    lz5.method = "-lz5-";
    MemberSpec short_stored = stored;
    short_stored.original_size = 10;  // past the data and the trailing byte
    MemberSpec bad_crc = stored;
    bad_crc.crc ^= 0x1234;
    MemberSpec empty_lh5;
    empty_lh5.data = {0xFF, 0xFF, 0xFF};
    MemberSpec empty_lh0 = empty_lh5;
    empty_lh0.method = "-lh0-";
    Case cases[] = {
        {"-lh0- is copied", stored, UnpackResult::done, 0, "", text},
        {"-lh4- uses the lh5 decoder", lh4, UnpackResult::done, 0, "", Bytes(10, '4')},
        {"-lh6- is unknown", lh6, UnpackResult::unknown_method, 54, "", {}},
        {"-lz5- is unknown", lz5, UnpackResult::unknown_method, 53, "", {}},
        {"stored member ends early", short_stored, UnpackResult::failed, 0, "Can't read", {}},
        {"wrong crc16 unpacks silently", bad_crc, UnpackResult::done, 0, "", text},
        {"original_size 0, -lh5-", empty_lh5, UnpackResult::done, 0, "", {}},
        {"original_size 0, -lh0-", empty_lh0, UnpackResult::done, 0, "", {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run_unpack(member(c.m));
        EXPECT_EQ(o.fatal, c.fatal);
        if (!c.fatal.empty()) continue;
        EXPECT_EQ(o.result, c.result);
        if (c.result == UnpackResult::unknown_method) {
            EXPECT_EQ(o.method_kind, c.unknown_kind);
        }
        EXPECT_TRUE(o.output == c.output);
    }
}

// The bit reader starts even for no output: it takes its first block, here
// all four packed bytes.
TEST_F(InTempDir, EmptyLh5MemberStillStartsTheReader) {
    MemberSpec m;
    m.data = {0xAA, 0xBB, 0xCC, 0xDD};
    CodecCore core;
    Decoder decoder;
    Outcome o = run_unpack(core, decoder, member(m));
    EXPECT_EQ(o.result, UnpackResult::done);
    EXPECT_EQ(core.packed_count, 0u);
    EXPECT_TRUE(o.output.empty());
}

// Stored data longer than packed_size: the bytes after it are read as data too.
// A stored member ends at its packed size: an original size that reaches
// past it (here into the trailing byte) is a damaged member.
TEST_F(InTempDir, StoredMemberStopsAtItsPackedSize) {
    MemberSpec m;
    m.method = "-lh0-";
    m.data = {1, 2, 3};
    m.original_size = 4;
    Outcome o = run_unpack(member(m));
    EXPECT_EQ(o.fatal, "Can't read");
}

TEST_F(InTempDir, LevelOneExtendedHeadersAreSkipped) {
    const Bytes name_ext = {0x01, 'L', 'O', 'N', 'G', 'N', 'A', 'M', 'E', '.', 'B', 'I', 'N'};
    const Bytes attr_ext = {0x40, 0x20, 0x00};
    Bytes text(300, 'e');
    MemberSpec stored;
    stored.method = "-lh0-";
    stored.data = text;
    stored.original_size = 300;
    stored.crc = reference_crc16(text);
    stored.ext = {name_ext, attr_ext};
    MemberSpec packed = lh5_member({Block{{lit('e'), match(256, 0), match(43, 0)}}});
    packed.ext = {name_ext, attr_ext};
    for (const MemberSpec& m : {stored, packed}) {
        SCOPED_TRACE(m.method);
        CodecCore core;
        Decoder decoder;
        Outcome o = run_unpack(core, decoder, member(m));
        EXPECT_EQ(o.fatal, "");
        EXPECT_EQ(o.result, UnpackResult::done);
        EXPECT_TRUE(o.output == text);
    }
    // Level 0 has no extended headers: the last two header bytes are no size.
    MemberSpec level0 = stored;
    level0.ext.clear();
    level0.level = 0;
    Bytes archive = member(level0);
    put_le16(&archive[archive[HDR_SIZE]], 5);  // what level 1 would read as a size
    Outcome lo = run_unpack(archive);
    EXPECT_EQ(lo.fatal, "");
    EXPECT_TRUE(lo.output == text);
}

TEST_F(InTempDir, DamagedExtendedHeadersCantBeRead) {
    MemberSpec m;
    m.method = "-lh0-";
    m.data = {'d'};
    m.original_size = 1;
    m.ext = {{0x01, 'X'}};
    Bytes good = member(m);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    const size_t size_at = good[HDR_SIZE];  // the first extended header's size
    const Case cases[] = {
        {"size past packed_size", [&](Bytes& b) { put_le16(&b[size_at], 200); }},
        {"size below 3", [&](Bytes& b) { put_le16(&b[size_at], 2); }},
        {"file ends inside", [&](Bytes& b) { b.resize(size_at + 3); }},
        {"next size past packed_size", [&](Bytes& b) { put_le16(&b[size_at + 4], 0x100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes archive = good;
        c.damage(archive);
        Outcome o = run_unpack(archive);
        EXPECT_EQ(o.fatal, "Can't read");
    }
}

// Bytes that hold no member are no member, also after an earlier member
// left its header variables behind.
TEST_F(InTempDir, NoMemberAfterAnEarlierOne) {
    CodecCore core;
    Decoder decoder;
    ASSERT_EQ(run_unpack(core, decoder, member(lh5_member({Block{{lit('z')}}}))).result, UnpackResult::done);
    for (const Bytes& none : {Bytes{0x00, 0x1F, '-', 'l', 'h', '0', '-'}, Bytes{}}) {
        Outcome o = run_unpack(core, decoder, none);
        EXPECT_EQ(o.fatal, "");
        EXPECT_EQ(o.result, UnpackResult::failed);
        EXPECT_TRUE(o.output.empty());
    }
}

// A corrupt stream whose first match reaches before the start sees zeros, not
// the bytes of the member unpacked before it.
TEST_F(InTempDir, NothingCarriesOverBetweenMembers) {
    CodecCore core;
    Decoder decoder;
    std::vector<Item> secret(1000, lit('S'));
    Outcome first = run_unpack(core, decoder, member(lh5_member({Block{secret}})));
    ASSERT_EQ(first.result, UnpackResult::done);
    Block reach_back{{match(10, 8000)}};  // from index 192, where the first member left 'S'
    MemberSpec m;
    m.data = stream_of({reach_back});
    m.original_size = 10;
    Outcome second = run_unpack(core, decoder, member(m));
    EXPECT_EQ(second.result, UnpackResult::done);
    EXPECT_TRUE(second.output == Bytes(10, 0));

    // Packed data used up: the zero bits decode as they stand, without a message.
    MemberSpec cut = lh5_member({Block{{lit('c'), lit('u'), lit('t')}}}, 6);
    Outcome tail = run_unpack(core, decoder, member(cut));
    EXPECT_EQ(tail.fatal, "");
    EXPECT_EQ(tail.result, UnpackResult::done);
    EXPECT_TRUE(tail.output == (Bytes{'c', 'u', 't', 0, 0, 0}));
}

}  // namespace
