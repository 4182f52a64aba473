// The unpack driver and the lh5 decode loop: first member of an archive into
// bytes (see unpack.h).
#include "lzh/unpack.h"

#include <algorithm>
#include <cstring>

namespace {

// Index of the level byte and of the method's fourth byte in header_bytes
// (which starts at the method, component offset 2).
constexpr size_t LEVEL_AT = HDR_LEVEL - HDR_METHOD;
constexpr size_t METHOD_KIND_AT = 3;

}  // namespace

// A level-1 header may be followed by extended headers, which standard
// archivers write and count in packed_size. The last two counted header bytes
// give the first one's size; each extended header (a type byte, its data and
// the two-byte size of the next one) ends with the size of the next, 0 after
// the last. They are read and dropped so that the data after them is unpacked.
void skip_extended_headers(CodecCore& core) {
    if (core.header_size <= LEVEL_AT || core.header_bytes[LEVEL_AT] != 1) return;
    uint32_t size = header_field(core, core.header_size - 2u, 2);
    while (size != 0) {
        if (size < 3 || size > core.packed_count) codec_fatal("Can't read");
        core.packed_count -= size;
        std::array<uint8_t, 256> skipped;
        for (uint32_t left = size - 2; left > 0;) {
            size_t n = std::min<size_t>(left, skipped.size());
            codec_read_exact(core, skipped.data(), n);
            left -= static_cast<uint32_t>(n);
        }
        std::array<uint8_t, 2> next{};
        codec_read_exact(core, next.data(), next.size());
        size = le16(next.data());
    }
}

void decode_start(CodecCore& core, Decoder& decoder) {
    tables_reset(decoder.tables);
    decoder.copy_remaining = 0;
    decoder.copy_from = 0;
    decoder.dict_buf.fill(0);
    bits_start(core, decoder.bits);
}

// The decode loop keeps the bit state in a local copy (stores into the byte
// buffer could alias the reader's fields and force reloads otherwise) and
// writes it back around everything that reads bits the slow way: block
// headers, tree walks and the refill once the packed bytes run out. A refill gives at
// least 57 bits and is needed only below ITEM_BITS, enough for a whole item:
// 16 for the symbol, 16 for the distance code and 12 more for its low bits.
constexpr unsigned ITEM_BITS = 16 + 16 + (DICT_BITS - 1);

namespace {

// The loop's steps are forced inline: only then does the copy of the bit
// state live in registers.
#define DECODE_STEP inline __attribute__((always_inline))

struct LoopBits {
    uint64_t buf;
    unsigned have;
    const uint8_t* next;
    const uint8_t* end;
};

DECODE_STEP LoopBits loop_load(const BitReader& bits) { return {bits.buf, bits.count, bits.next, bits.end}; }

DECODE_STEP void loop_save(BitReader& bits, const LoopBits& b) {
    bits.buf = b.buf;
    bits.count = b.have;
    bits.next = b.next;
    bits.end = b.end;
}

DECODE_STEP void loop_drop(LoopBits& b, unsigned n) {
    b.buf <<= n;
    b.have -= n;
}

// Tops the bits up for one item: from the block in hand when it has them, as
// many whole bytes as fit from one big-endian load (the bits below them stay
// 0); else byte by byte, and zeros once the packed bytes are used up.
DECODE_STEP void loop_refill(CodecCore& core, BitReader& bits, LoopBits& b) {
    if (b.end - b.next >= 8) {
        uint64_t word;
        std::memcpy(&word, b.next, 8);
        word = __builtin_bswap64(word);
        unsigned take = (64 - b.have) >> 3;
        b.buf |= (word >> (64 - 8 * take)) << (64 - b.have - 8 * take);
        b.next += take;
        b.have += 8 * take;
        return;
    }
    while (b.have <= 56 && b.next != b.end) {
        b.buf |= static_cast<uint64_t>(*b.next++) << (56 - b.have);
        b.have += 8;
    }
    if (b.have <= 56) {
        loop_save(bits, b);
        bits_refill(core, bits);
        b = loop_load(bits);
    }
}

// One symbol: the fast table gives it and its length in one entry; longer
// codes go through the full table.
DECODE_STEP unsigned loop_symbol(const DecodeTables& tables, LoopBits& b, const uint32_t* fast,
                                 const uint16_t* table, unsigned table_bits, unsigned codes, const uint8_t* lens) {
    uint32_t e = fast[b.buf >> (64 - table_bits)];
    if (!(e & FAST_SLOW)) {
        loop_drop(b, e >> FAST_LENGTH_SHIFT);
        return e & FAST_SYMBOL;
    }
    unsigned s = table_lookup(tables, table, table_bits, codes, static_cast<unsigned>(b.buf >> 48));
    loop_drop(b, lens[s]);
    return s;
}

// Copies the pending match byte by byte; true when the chunk is full (the
// rest of the match then waits for the next call). A match may overlap the
// bytes it produces and reach into the previous chunk's bytes left in the
// buffer, also across its end.
DECODE_STEP bool copy_pending(Decoder& decoder, uint8_t* out, unsigned& r, unsigned count) {
    while (decoder.copy_remaining > 0) {
        --decoder.copy_remaining;
        out[r] = out[decoder.copy_from];
        decoder.copy_from = (decoder.copy_from + 1) & (DICT_SIZE - 1);
        if (++r == count) return true;
    }
    return false;
}

// A match whose source does not wrap, into out[r..r + length).
DECODE_STEP void match_copy(uint8_t* out, unsigned r, unsigned from, unsigned length) {
    if (from >= r || from + length <= r) {
        std::memmove(out + r, out + from, length);  // a source at or after r is read before it is overwritten
    } else if (from + 1 == r) {
        std::memset(out + r, out[from], length);  // a run of one byte
    } else {
        unsigned step = r - from;  // the match repeats its last `step` bytes
        unsigned k = 0;
        if (step >= 8)
            for (; k + 8 <= length; k += 8) std::memcpy(out + r + k, out + from + k, 8);
        for (; k < length; ++k) out[r + k] = out[from + k];
    }
}

}  // namespace

void decode_chunk(CodecCore& core, Decoder& decoder, unsigned count, std::array<uint8_t, DICT_SIZE>& buffer) {
    count = std::min<unsigned>(count, DICT_SIZE);
    if (count == 0) return;
    uint8_t* out = buffer.data();
    unsigned r = 0;
    if (copy_pending(decoder, out, r, count)) return;

    BitReader& bits = decoder.bits;
    DecodeTables& tables = decoder.tables;
    LoopBits b = loop_load(bits);
    for (;;) {
        if (b.have < ITEM_BITS) loop_refill(core, bits, b);
        if (tables.block_remaining == 0) {
            loop_save(bits, b);
            block_header_read(core, bits, tables);
            b = loop_load(bits);
        }
        --tables.block_remaining;  // a size field of 0 gives 65536 symbols
        unsigned c = loop_symbol(tables, b, tables.litlen_fast.data(), tables.litlen_table.data(), LITLEN_TABLE_BITS,
                                 LITLEN_CODES, tables.litlen_len.data());
        if (c <= 255) {
            out[r] = static_cast<uint8_t>(c);
            if (++r == count) break;
            continue;
        }
        unsigned length = c - (256 - MIN_MATCH);
        unsigned j = loop_symbol(tables, b, tables.dist_fast.data(), tables.aux_table.data(), AUX_TABLE_BITS,
                                 DIST_CODES, tables.aux_len.data());
        if (j > 1) {
            unsigned extra = j - 1;
            j = (1u << extra) + static_cast<unsigned>(b.buf >> (64 - extra));
            loop_drop(b, extra);
        }
        // j is now the distance (0..8191); j == 1 carries no extra bits.
        unsigned from = (r - j - 1) & (DICT_SIZE - 1);
        if (length <= count - r && from + length <= DICT_SIZE) {
            match_copy(out, r, from, length);
            r += length;
            if (r == count) break;
            continue;
        }
        decoder.copy_remaining = static_cast<int16_t>(length);
        decoder.copy_from = static_cast<uint16_t>(from);
        if (copy_pending(decoder, out, r, count)) break;
    }
    loop_save(bits, b);
}

bool unpack_open(CodecCore& core, const uint8_t* data, size_t size) {
    codec_input(core, data, size);
    if (!read_member_header(core)) return false;
    skip_extended_headers(core);
    return true;
}

UnpackResult unpack_member(CodecCore& core, Decoder& decoder, std::vector<uint8_t>& out) {
    out.clear();
    const uint8_t* method = core.header_bytes.data();
    uint8_t m = method[METHOD_KIND_AT];
    if ((m != '0' && m != '4' && m != '5') || !std::equal(method, method + METHOD_KIND_AT, "-lh") ||
        method[METHOD_KIND_AT + 1] != '-')
        return UnpackResult::unknown_method;
    // No component of these images comes near the limit; a damaged size
    // field must not make an unpack write gigabytes.
    if (core.original_count > UNPACK_LIMIT) codec_fatal(UNPACK_TOO_LARGE);
    out.reserve(core.original_count);
    OutputTo to(core, out);
    core.crc = 0;
    if (m != '0') decode_start(core, decoder);
    while (core.original_count != 0) {
        unsigned n = static_cast<unsigned>(std::min<uint32_t>(core.original_count, DICT_SIZE));
        if (m != '0') {
            decode_chunk(core, decoder, n, decoder.dict_buf);
        } else {
            // A stored member ends at its packed size, whatever its header says.
            if (n > core.packed_count) codec_fatal("Can't read");
            codec_read_exact(core, decoder.dict_buf.data(), n);
            core.packed_count -= n;
        }
        write_with_crc(core, decoder.dict_buf.data(), n);
        core.original_count -= n;
    }
    return UnpackResult::done;
}

MemoryUnpack unpack_bytes(CodecCore& core, Decoder& decoder, const uint8_t* data, size_t size) {
    MemoryUnpack got;
    if (!unpack_open(core, data, size)) return got;
    got.stored_crc = core.file_crc;
    got.method_kind = method_kind(core);
    got.result = unpack_member(core, decoder, got.bytes);
    if (got.result == UnpackResult::done) got.crc = core.crc;
    return got;
}
