// Text to "-MIB-" document conversion: line cutting, tab expansion, the 64 KB
// rule and the 16-bit offset form that reaches 128 KB.
#include "ops/convert/mib_convert.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "lzh/member.h"
#include "ops/convert/converter_write.h"
#include "platform/files.h"

namespace {

constexpr std::array<uint8_t, 18> MIB_HEADER{'-',  'M',  'I',  'B',  '-',  0x0B, 0x0C, 0x01, 0x00,
                                             0x03, 0x01, 0x04, 0x4E, 0x17, 0x05, 0x01, 0x04, 0x00};
constexpr uint32_t MIB_TEXT_START = 22;  // the header, table_offset and table_end
constexpr size_t MIB_TABLE_OFFSET_FIELD = 18;
constexpr size_t MIB_TABLE_END_FIELD = 20;
constexpr uint32_t MIB_LIMIT = 131072;  // reading stops once text and table would reach 128 KB
constexpr uint32_t MIB_MAX_LENGTH = 0x1FFFF;  // the longest document the offset form can express
constexpr int MIB_LAST_COLUMN = 77;     // 78 columns a line
constexpr int CTRL_Z = 0x1A;

// Room for every entry the 128 KB limit lets through. Reading stops before a
// character once T + 2E reaches MIB_LIMIT, and T is at least 22, so E is at
// most (MIB_LIMIT - 22) / 2 when a character is read. One character makes at
// most one entry: a line end makes one, an ordinary character wraps at most
// once, and so does a tab, because a wrap sets col to -1, more than its eight
// columns away from the next wrap. Hence E never exceeds (MIB_LIMIT - 22) / 2 + 1.
constexpr size_t MIB_TABLE_ENTRIES = MIB_LIMIT / 2;
static_assert((MIB_LIMIT - MIB_TEXT_START) / 2 + 1 <= MIB_TABLE_ENTRIES, "line table too small");

struct MibDocument {
    std::vector<uint8_t> bytes;  // the document so far; T is its size
    std::array<uint16_t, MIB_TABLE_ENTRIES> table{};  // line starts, in the offset form
    uint32_t entries = 0;                              // E, the last one being the line begun last
    int col = 0;       // column of the next character; -1 right after a wrap
    uint8_t prev = 0;  // the last character handled, 0 after a line end

    // Where the document stood before a character, to take it back.
    struct Mark {
        size_t size;
        uint32_t entries;
        int col;
        uint8_t prev;
    };
};

uint32_t document_size(const MibDocument& doc) { return static_cast<uint32_t>(doc.bytes.size()); }

// Offsets of 0x10000 and more keep their low 16 bits with bit 0 set; line
// starts are even, so bit 0 then stands for bit 16. Whether that applies is
// decided by `chosen_by`, which for the header fields is T.
uint16_t offset_form(uint32_t offset, uint32_t chosen_by) {
    uint16_t low = static_cast<uint16_t>(offset);
    return chosen_by >= 0x10000 ? static_cast<uint16_t>(low | 1) : low;
}

void add_entry(MibDocument& doc, uint16_t entry) {
    if (doc.entries < doc.table.size()) doc.table[doc.entries++] = entry;  // always true, see MIB_TABLE_ENTRIES
}

// The 64 KB rule: the byte at offset 0xFFFF of a 64 KB half is always a zero.
void store_ruled(MibDocument& doc, uint8_t byte) {
    if ((document_size(doc) & 0xFFFF) == 0xFFFF) doc.bytes.push_back(0);
    doc.bytes.push_back(byte);
}

// Ends the current line with one zero, and a second one when the next line
// would start at an odd offset; records where the next line starts. A wrap
// and a line end both end a line this way. For a line end that meets the
// 64 KB rule (T at 0xFFFE or 0xFFFF) this fills up to 0x10000, so that the
// next line still starts at an even offset and its entry (0x0001) points at it.
void end_line(MibDocument& doc) {
    doc.bytes.push_back(0);
    if (document_size(doc) & 1) doc.bytes.push_back(0);
    add_entry(doc, offset_form(document_size(doc), document_size(doc)));
}

void wrap(MibDocument& doc) {
    end_line(doc);
    doc.col = -1;  // the character that caused the wrap is counted at column -1
}

void store_ordinary(MibDocument& doc, uint8_t c) {
    if (doc.col > MIB_LAST_COLUMN) wrap(doc);
    store_ruled(doc, c);
    ++doc.col;
}

// Fills to the column after the next multiple of 8; the spaces before the
// last may wrap the line on their own.
void store_tab(MibDocument& doc) {
    int n = (doc.col | 7) - doc.col;
    for (int k = 0; k < n; ++k) {
        store_ruled(doc, ' ');
        ++doc.col;
        if (doc.col > MIB_LAST_COLUMN) wrap(doc);
    }
    store_ordinary(doc, ' ');
}

// The source file, read a part at a time: the conversion stops at 128 KB of
// document, and carriage returns, which add nothing, may be any number.
struct TextSource {
    const std::string& name;
    std::vector<uint8_t> part;
    size_t at = 0;         // the next byte of `part`
    uint64_t offset = 0;   // where `part` begins in the file
    bool last = false;     // no part follows this one
    bool failed = false;   // a read of `part` failed: nothing of the file follows it
    bool ended_by_error = false;  // the text ran out at that failure
};

constexpr size_t TEXT_PART = 1u << 20;

// The next byte of the source, or EOF at its end or after a read error.
int next_byte(TextSource& src) {
    while (src.at == src.part.size()) {
        if (src.last) {
            src.ended_by_error = src.failed;
            return EOF;
        }
        src.offset += src.part.size();
        src.at = 0;
        FileRead r = file_read_part(src.name, src.offset, TEXT_PART, src.part);
        src.failed = r != FileRead::done;
        src.last = src.failed || src.part.size() < TEXT_PART;
    }
    return src.part[src.at++];
}

// The source as text: carriage returns dropped, Ctrl-Z ends it. Returns EOF at its end.
int next_text_char(TextSource& src) {
    int c;
    do c = next_byte(src);
    while (c == '\r');
    return c == CTRL_Z ? EOF : c;
}

void handle_char(MibDocument& doc, int c) {
    if (c == '\n') {
        end_line(doc);
        doc.col = 0;
        doc.prev = 0;
    } else if (c == '\t') {
        store_tab(doc);
        doc.prev = ' ';
    } else {
        store_ordinary(doc, static_cast<uint8_t>(c));
        doc.prev = static_cast<uint8_t>(c);
    }
}

// Converts until the source ends or the limit is reached; false on a read error.
// The limit is tested before each character, but one character can add up to
// 13 bytes (a tab's 8 spaces, a wrap's two zeros and entry, a 64 KB zero),
// which near the limit would make a document whose length table_end cannot
// express.
// Such a last character is taken back, so the document ends one character
// earlier; every other text converts exactly as the test before it decides.
bool convert_text(TextSource& in, MibDocument& doc) {
    for (;;) {
        if (uint64_t{document_size(doc)} + 2 * uint64_t{doc.entries} >= MIB_LIMIT) return true;  // cut, as it stands
        int c = next_text_char(in);
        if (c == EOF) break;
        MibDocument::Mark mark{doc.bytes.size(), doc.entries, doc.col, doc.prev};
        handle_char(doc, c);
        if (uint64_t{document_size(doc)} + 2 * (uint64_t{doc.entries} - 1) > MIB_MAX_LENGTH) {
            doc.bytes.resize(mark.size);
            doc.entries = mark.entries;
            doc.col = mark.col;
            doc.prev = mark.prev;
            return true;
        }
    }
    if (in.ended_by_error) return false;
    if (doc.prev != 0) doc.bytes.push_back(0);  // ends an unterminated last line
    return true;
}

}  // namespace

bool mib_document_head(const uint8_t* head, size_t available, uint64_t size) {
    if (available < MIB_TEXT_START || size < MIB_TEXT_START || size > MIB_MAX_LENGTH) return false;
    if (!std::equal(MIB_HEADER.begin(), MIB_HEADER.end(), head)) return false;
    // The end in the offset form: bit 0 may stand for bit 16.
    return (le16(head + MIB_TABLE_END_FIELD) & 0xFFFEu) == (size & 0xFFFEu);
}

namespace {

// The document made from the source, written to `target`.
bool convert_source(Console& con, TextSource& in, const std::string& target) {
    auto doc = std::make_unique<MibDocument>();
    doc->bytes.reserve(MIB_LIMIT + 32);
    doc->bytes.assign(MIB_HEADER.begin(), MIB_HEADER.end());
    doc->bytes.resize(MIB_TEXT_START, 0);
    add_entry(*doc, static_cast<uint16_t>(MIB_TEXT_START));
    bool read_ok = convert_text(in, *doc);
    if (!read_ok) {
        console_error_printf(con, "%s can't be read\n", in.name.c_str());
        return false;
    }

    // The last entry is the start of the line begun last, which has no entry.
    uint32_t text_end = document_size(*doc);
    uint32_t written = doc->entries - 1;
    put_le16(&doc->bytes[MIB_TABLE_OFFSET_FIELD], offset_form(text_end, text_end));
    put_le16(&doc->bytes[MIB_TABLE_END_FIELD], offset_form(text_end + 2 * written, text_end));
    for (uint32_t i = 0; i < written; ++i) {
        doc->bytes.push_back(static_cast<uint8_t>(doc->table[i]));
        doc->bytes.push_back(static_cast<uint8_t>(doc->table[i] >> 8));
    }

    return converter_write(con, target, doc->bytes);
}

}  // namespace

bool mib_convert(Console& con, const std::string& source, const std::string& target) {
    TextSource in{source, {}, 0, 0, false, false, false};
    FileRead first = file_read_prefix(source, TEXT_PART, in.part);
    if (first == FileRead::cannot_open) {
        console_error_printf(con, "%s can't be read\n", source.c_str());
        return false;
    }
    in.failed = first != FileRead::done;
    in.last = in.failed || in.part.size() < TEXT_PART;
    return convert_source(con, in, target);
}

bool mib_convert(Console& con, const std::vector<uint8_t>& text, const std::string& source,
                 const std::string& target) {
    TextSource in{source, text, 0, 0, true, false, false};  // one part, the whole text
    return convert_source(con, in, target);
}
