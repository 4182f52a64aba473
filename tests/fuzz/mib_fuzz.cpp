// Fuzz target: any bytes as the text file of "/mib", through the MIB
// converter. The document starts with its fixed header, its table_end field
// gives its length (in the 16-bit offset form), it stays within the form's
// reach, and the text is read as text: carriage returns and what follows a
// Ctrl-Z make no difference to the document.
#include <algorithm>
#include <string>
#include <vector>

#include "builder.h"
#include "fuzz_target.h"
#include "ops/convert/mib_convert.h"
#include "platform/console.h"

namespace {

constexpr size_t MAX_TEXT = 256 * 1024;  // past the 128 KB the document can hold

Bytes converted(const Bytes& text) {
    write_file_bytes("MIB.TXT", text);
    std::string out, err;
    Console con = console_capture(&out, &err);
    fuzz_require(mib_convert(con, "MIB.TXT", "MIB.DOC"), "a readable text converts");
    return read_file_bytes("MIB.DOC");
}

}  // namespace

TARVEN_FUZZ_TARGET(mib_fuzz) {
    if (size > MAX_TEXT) return 0;
    FuzzFolder folder;
    const Bytes text(data, data + size);
    const Bytes doc = converted(text);
    static const uint8_t HEADER[] = {'-', 'M', 'I', 'B', '-', 0x0B, 0x0C, 0x01, 0x00, 0x03, 0x01, 0x04, 0x4E, 0x17, 0x05, 0x01, 0x04, 0x00};
    fuzz_require(doc.size() >= 22 && std::equal(HEADER, HEADER + sizeof HEADER, doc.begin()), "the fixed header");
    fuzz_require(doc.size() <= 0x20000 + 2, "within the reach of the offset form");
    const uint16_t end = static_cast<uint16_t>(doc[20] | doc[21] << 8), low = static_cast<uint16_t>(doc.size());
    fuzz_require(end == low || end == (low | 1), "table_end gives the document's length");

    Bytes plain;
    for (uint8_t c : text) {
        if (c == 0x1A) break;
        if (c != '\r') plain.push_back(c);
    }
    if (plain != text) fuzz_require(converted(plain) == doc, "carriage returns and a Ctrl-Z's tail change nothing");
    return 0;
}
