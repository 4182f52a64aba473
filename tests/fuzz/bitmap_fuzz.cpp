// Fuzz target: any bytes as the bitmap of a logo, through the logo converter.
//
// Input layout: [1 byte] bits 0 and 1 pick which palette entries the image's
// flags reserve; the rest is the bitmap file, of any form the bitmap reader
// takes. A conversion that succeeds leaves a planar logo of the bitmap's size
// with the tag it was given, the same logo the 4-bit bitmap of the same
// pixels gives, which reads back as a bitmap that converts to a logo of the
// same frame; a refusal says why in one line and leaves no file.
#include <algorithm>
#include <string>
#include <vector>

#include "bitmap_twin.h"
#include "builder.h"
#include "fuzz_target.h"
#include "ops/convert/logo_bitmap.h"
#include "ops/convert/logo_convert.h"
#include "platform/console.h"

namespace {

constexpr size_t MAX_BITMAP = 64 * 1024;  // larger pictures take long and find nothing new
constexpr LogoTag TAG = {'Z', 'V', 'B', 'M'};

bool exists(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

struct Converted {
    bool done = false;
    std::string said;
    Bytes logo;
};

Converted convert(const Bytes& bitmap, uint16_t epa, uint16_t black_white) {
    std::remove("LOGO.OUT");
    write_file_bytes("LOGO.BMP", bitmap);
    Converted c;
    std::string out, err;
    Console con = console_capture(&out, &err);
    c.done = convert_logo_bitmap(con, "LOGO.BMP", "LOGO.OUT", epa, black_white, TAG);
    console_flush(con);
    c.said = out + err;
    fuzz_require(c.done == exists("LOGO.OUT"), "a logo file exactly when the conversion succeeds");
    if (c.done) c.logo = read_file_bytes("LOGO.OUT");
    return c;
}

uint32_t le32_at(const Bytes& b, size_t at) {
    return b.size() < at + 4 ? 0 : uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

}  // namespace

TARVEN_FUZZ_TARGET(bitmap_fuzz) {
    if (size < 1 || size > MAX_BITMAP + 1) return 0;
    FuzzFolder folder;
    const uint16_t epa = data[0] & 1, black_white = (data[0] >> 1) & 1;
    const Bytes bitmap(data + 1, data + size);
    if (claims_vast_picture(bitmap.data(), bitmap.size())) return 0;
    Converted c = convert(bitmap, epa, black_white);
    if (!c.done) {
        fuzz_require(!c.said.empty(), "a refusal says why");
        fuzz_require(c.said.find('\n') == c.said.size() - 1, "a refusal is one line");
        return 0;
    }
    std::optional<BitmapPicture> picture = read_picture(bitmap.data(), bitmap.size());
    fuzz_require(picture.has_value(), "a converted bitmap reads, with at most 16 colours");
    Converted twin = convert(four_bit_twin(*picture), epa, black_white);
    fuzz_require(twin.done && twin.logo == c.logo, "the 4-bit bitmap of the same pixels gives the same logo");
    fuzz_require(c.logo.size() >= 8 && std::equal(TAG.begin(), TAG.end(), c.logo.begin()), "the logo carries its tag");
    const uint32_t width = le32_at(bitmap, 18);
    fuzz_require(static_cast<uint32_t>(c.logo[4] | c.logo[5] << 8) == (width & 0xFFFF), "the logo's width is the bitmap's");
    std::optional<Bytes> back = logo_bitmap(c.logo, epa == 0);
    fuzz_require(back.has_value(), "a converted logo reads back as a bitmap");
    Converted again = convert(*back, epa, black_white);
    // Colours come back scaled from 6 to 8 bits, so that colours apart may
    // meet in one entry: the logo's frame is what must stay.
    fuzz_require(again.done && again.logo.size() == c.logo.size() && std::equal(c.logo.begin(), c.logo.begin() + 8, again.logo.begin()),
                 "the bitmap read back converts to a logo of the same frame");
    return 0;
}
