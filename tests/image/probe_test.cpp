// Probing: the three layouts, the record search, the checksum place, the
// first window load; and the window's loads and stores by half.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "builder.h"
#include "image/image_state.h"
#include "image/window.h"

namespace {

// `in_place`: as a run that only reads probes it.
std::unique_ptr<ImageState> probed(const Bytes& file, bool in_place = false) {
    auto image = std::make_unique<ImageState>();
    image->file = file;
    image->window_in_place = in_place;
    probe_image(*image);
    return image;
}

bool window_holds(const ImageState& image, uint32_t file_offset) {
    return std::memcmp(window_bytes(image), image.file.data() + file_offset, WINDOW_SIZE) == 0;
}

// Low byte first: 0x9000 is stored as 00 90. An index past the end throws instead of writing
// outside the buffer.
void put16(Bytes& b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

// A record planted by hand: signature at `at`, decompression offset and area end.
void plant_record(Bytes& b, size_t at, uint16_t decompression, uint16_t area_end) {
    // This copy has no bounds check of its own, so the caller must leave room for the record.
    // Bytes between the signature and the two fields keep what the file held.
    std::memcpy(b.data() + at, "*BBSS*", 6);
    put16(b, at + 8, decompression);
    put16(b, at + 12, area_end);
}

// One image and the geometry the probe must find in it. half serves for two values,
// has_decompression_block and the half_state after the first load. An absent checksum_offset means
// that no record was found.
struct LayoutCase {
    const char* what;
    ImageLayout layout;
    uint32_t boot_base, area_end, walk_start, window_origin;
    uint8_t half;
    std::optional<uint32_t> checksum_offset;
};

// Sets the fields the probe cases vary; the others keep the defaults of ImageLayout.
ImageLayout with(uint32_t size, bool record, bool signature, uint16_t decompression = BUILDER_DECOMPRESSION_AT,
                 Bytes system_bios = {}) {
    ImageLayout l;
    l.size = size;
    l.record = record;
    l.signature = signature;
    l.decompression_at = decompression;
    l.system_bios = std::move(system_bios);
    return l;
}

TEST(Probe, Layouts) {
    // header_size 0x24 (an 11-character name) and packed_size 0x10400: E = 0x10427.
    Bytes long_bios = stored_member("SYSBIOS.BIN", Bytes(0x10400, 0x11), 0x5000);
    Bytes short_bios = stored_member("SYSBIOS.BIN", Bytes(0xFFFF - 0x27, 0x11), 0x5000);  // E = 0xFFFF
    Bytes edge_bios = stored_member("SYSBIOS.BIN", Bytes(0x10000 - 0x27, 0x11), 0x5000);  // E = 0x10000
    const LayoutCase cases[] = {
        {"256 KB with signature", with(0x40000, true, true), 0x20000, 0x10000, 0, 0, 1, 0x3CFFE},
        {"128 KB, first component past 64 KB", with(0x20000, true, true, 0xC000, long_bios), 0, 0xB000, 0x428,
         0x10000, 1, 0x1CFFE},
        {"128 KB, first component below 64 KB", with(0x20000, true, true, 0xC000, short_bios), 0, 0xB000, 0, 0x10000,
         1, 0x1CFFE},
        {"128 KB, first component of exactly 64 KB", with(0x20000, true, true, 0xC000, edge_bios), 0, 0xB000, 0,
         0x10000, 1, 0x1CFFE},
        {"128 KB without signature", with(0x20000, true, false), 0, 0x8000, 0, 0, 0, 0x1CFFE},
        {"256 KB without signature", with(0x40000, true, false), 0x20000, 0x8000, 0, 0, 0, 0x3CFFE},
        {"no record, signature at 0x1C000", with(0x20000, false, true), 0, 0xB000, 0, 0x10000, 1, std::nullopt},
        {"decompression offset 0xFFFF", with(0x20000, true, true, 0xFFFF), 0, 0xB000, 0, 0x10000, 1, 0x1FFFE},
        {"256 KB, decompression offset 0xFFFF", with(0x40000, true, true, 0xFFFF), 0x20000, 0x10000, 0, 0, 1,
         0x3FFFE},
        {"512 KB file like 128 KB", with(0x80000, true, true), 0, 0xB000, 0, 0x10000, 1, 0x1CFFE},
    };
    for (const LayoutCase& c : cases) {
        for (bool in_place : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (in_place ? ", in place" : ""));
            Bytes file = build_image(c.layout);
            auto image = probed(file, in_place);
            EXPECT_EQ(image->window_in_place, in_place);
            const ImageGeometry& g = image->geometry;
            EXPECT_EQ(g.boot_base, c.boot_base);
            EXPECT_EQ(g.area_end, c.area_end);
            EXPECT_EQ(g.walk_start, c.walk_start);
            EXPECT_EQ(g.window_origin, c.window_origin);
            EXPECT_EQ(g.has_decompression_block, c.half);
            EXPECT_EQ(image->half_state, HalfState(c.half));
            EXPECT_EQ(g.checksum_offset, c.checksum_offset);
            EXPECT_EQ(image_checksum_offset(c.layout), c.checksum_offset);
            EXPECT_TRUE(window_holds(*image, c.window_origin));
            EXPECT_FALSE(g.old_format);
        }
    }
}

TEST(Probe, RecordFields) {
    ImageLayout l = with(0x20000, true, true);
    l.old_format = true;
    l.logo_flag = true;
    // The value stored in the record replaces the 0xB000 that the other 128 KB images with a
    // signature give.
    l.area_end_field = 0x9A00;
    auto image = probed(build_image(l));
    EXPECT_TRUE(image->geometry.old_format);
    EXPECT_EQ(image->geometry.logo_flag, 1);
    EXPECT_EQ(image->geometry.area_end, 0x9A00u);

    // Both flags are cleared and the image is built again, so the probe is seen to read them from
    // the record in either state.
    l.old_format = false;
    l.logo_flag = false;
    image = probed(build_image(l));
    EXPECT_FALSE(image->geometry.old_format);
    EXPECT_EQ(image->geometry.logo_flag, 0);
}

TEST(Probe, LowestRecordWins) {
    Bytes file = build_image(with(0x20000, true, true));
    // A second record below the builder's one, naming another area end; near
    // misses before it, one running into it, are no record.
    plant_record(file, 0x14100, BUILDER_DECOMPRESSION_AT, 0x9000);
    std::memcpy(file.data() + 0x14080, "*BBSS-*BBS", 10);
    file.at(0x140FF) = '*';
    EXPECT_EQ(probed(file)->geometry.area_end, 0x9000u);
}

TEST(Probe, RecordSearchCoversStartsUpTo0xBFF9) {
    // The search looks at start positions 0 to 0xBFF9 of the 0xC000 bytes it
    // reads: a signature in the very last six bytes is not a record.
    for (uint32_t start : {0xBFF9u, 0xBFFAu}) {
        SCOPED_TRACE(start);
        // Built without a record, so the planted signature is the sole candidate. The search area
        // starts at 0x14000: start 0xBFF9 is file offset 0x1FFF9, and its field at +8 would be at
        // 0x20001, past the 0x20000 bytes of the file. The probe must still count it as found.
        Bytes file = build_image(with(0x20000, false, true, 0xFFFF));
        // Only the signature fits; the record's fields would lie past the file.
        std::memcpy(file.data() + 0x14000 + start, "*BBSS*", 6);
        auto image = probed(file);
        bool found = start <= 0xBFF9;
        EXPECT_EQ(image->geometry.checksum_offset.has_value(), found);
    }
}

TEST(Probe, SignatureNeedsItsZeroByte) {
    Bytes file = build_image(with(0x20000, true, true));
    // Overwrites the zero byte behind the signature text. The record stays intact, yet the image
    // must now be treated as one without a signature: area end 0x8000 and the window loaded from
    // offset 0.
    file.at(0x1C000 + 28) = ' ';
    auto image = probed(file);
    EXPECT_EQ(image->geometry.has_decompression_block, 0);
    EXPECT_EQ(image->geometry.area_end, 0x8000u);
    EXPECT_TRUE(window_holds(*image, 0));
}

TEST(Probe, SignatureIsKnownByItsForm) {
    // "= ", one to twelve letters, " Decompression Bios =", a zero byte.
    struct Case {
        const char* word;
        bool found;
    } cases[] = {{"Quarn", true}, {"Zelvor", true}, {"Q", true}, {"ABCDEFGHIJKL", true}, {"ABCDEFGHIJKLM", false},
                 {"", false},     {"Zel vor", false}, {"Zel4", false}, {"Zélvor", false}};
    for (const Case& c : cases) {
        ImageLayout l = with(0x40000, true, true);
        l.signature_word = c.word;
        auto image = probed(build_image(l));
        const std::string text = std::string("= ") + c.word + " Decompression Bios =";
        EXPECT_EQ(image->geometry.has_decompression_block, c.found ? 1 : 0) << c.word;
        EXPECT_EQ(image->geometry.signature, c.found ? text : std::string()) << c.word;
        EXPECT_EQ(image->geometry.area_end, c.found ? 0x10000u : 0x8000u) << c.word;
    }
}

TEST(Probe, ShortFileGivesErasedWindow) {
    // Shorter than the caller allows; the probe must still stay in bounds.
    Bytes file(0x14000, 0x00);
    auto image = probed(file);
    EXPECT_EQ(image->geometry.has_decompression_block, 0);
    EXPECT_FALSE(image->geometry.checksum_offset.has_value());
    EXPECT_EQ(image->window[0xFFFF], 0x00);
    // Read in place, a file that does not hold the half gets the copy too.
    for (bool in_place : {false, true}) {
        auto tiny = probed(Bytes(100, 0x00), in_place);
        EXPECT_FALSE(tiny->window_in_place);
        EXPECT_EQ(tiny->window[99], 0x00);
        EXPECT_EQ(tiny->window[100], 0xFF);
    }
}

TEST(Window, HalvesLoadAndStoreAtTheirFilePlaces) {
    struct Case {
        uint32_t boot_base;
        uint8_t half;
        uint32_t file_offset;
    };
    const Case cases[] = {{0, 0, 0x00000}, {0, 1, 0x10000}, {0x20000, 0, 0x00000}, {0x20000, 1, 0x00000},
                          {0x20000, 2, 0x10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.boot_base << "/" << int(c.half));
        auto image = std::make_unique<ImageState>();
        image->file = random_bytes(c.boot_base ? 0x40000 : 0x20000, 7);
        image->geometry.boot_base = c.boot_base;
        EXPECT_EQ(half_file_offset(image->geometry, HalfState(c.half)), c.file_offset);
        window_load(*image, HalfState(c.half));
        EXPECT_EQ(image->half_state, HalfState(c.half));
        EXPECT_TRUE(window_holds(*image, c.file_offset));
        image->window[0] ^= 0xFF;
        image->window[0xFFFF] ^= 0xFF;
        Bytes before = image->file;
        window_store(*image);
        EXPECT_EQ(image->file[c.file_offset], before[c.file_offset] ^ 0xFF);
        EXPECT_EQ(image->file[c.file_offset + 0xFFFF], before[c.file_offset + 0xFFFF] ^ 0xFF);
        image->file[c.file_offset] = before[c.file_offset];
        image->file[c.file_offset + 0xFFFF] = before[c.file_offset + 0xFFFF];
        EXPECT_EQ(image->file, before);
    }
}

TEST(Window, FileAccessStopsAtTheEnd) {
    ImageState image;
    image.file = {1, 2, 3, 4};
    uint8_t buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // Just two bytes remain from offset 2, so two are copied and the rest of buf keeps its 9s.
    EXPECT_EQ(image_read(image, 2, buf, 8), 2u);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(buf[2], 9);
    EXPECT_EQ(image_read(image, 4, buf, 8), 0u);
    // Offset plus length would wrap around to 7 here, so a bounds check based on that sum would
    // let the read through.
    EXPECT_EQ(image_read(image, ~uint64_t{0}, buf, 8), 0u);
    // Writes are cut at the end as well and do not make the file grow: one byte fits, buf[0],
    // which holds 3 from the first read.
    EXPECT_EQ(image_write(image, 3, buf, 8), 1u);
    EXPECT_EQ(image.file, (Bytes{1, 2, 3, 3}));
    // Past the end, image_byte gives back the fallback the caller passes.
    EXPECT_EQ(image_byte(image, 9, 0xEE), 0xEE);
    // An empty destination (a vector with no bytes) is no copy at all; the
    // sanitizer build fails here if a null pointer reaches memcpy.
    Bytes none;
    EXPECT_EQ(image_read(image, 1, none.data(), none.size()), 0u);
    EXPECT_EQ(image_write(image, 1, none.data(), none.size()), 0u);
    EXPECT_EQ(image.file, (Bytes{1, 2, 3, 3}));
}

}  // namespace

// The block byte A + 1 sums: the record block when the record's N KB from the
// decompression block's 16-byte line end exactly at A + 1, else the 4 KB page;
// and whether the byte held it as read.
TEST(Probe, PageBlockByTheRecord) {
    struct Case {
        const char* what;
        uint32_t size;
        uint16_t decompression;
        uint8_t n;
        PageForm form;
        uint32_t start;
    } cases[] = {
        {"256 KB, 2 KB from C800h", 0x40000, 0xC800, 2, PageForm::record_block, 0x3C800},
        {"128 KB, 3 KB from C400h", 0x20000, 0xC400, 3, PageForm::record_block, 0x1C400},
        {"low bits of the offset left out", 0x20000, 0xC40C, 3, PageForm::record_block, 0x1C400},
        {"4 KB from C000h, the page's own bytes", 0x20000, 0xC000, 4, PageForm::record_block, 0x1C000},
        {"N one too many", 0x40000, 0xC800, 3, PageForm::page_4k, 0x3C000},
        {"N one too few", 0x20000, 0xC400, 2, PageForm::page_4k, 0x1C000},
        {"N = 0", 0x20000, 0xC400, 0, PageForm::page_4k, 0x1C000},
        {"erased byte", 0x20000, 0xC400, 0xFF, PageForm::page_4k, 0x1C000},
        {"no decompression offset", 0x20000, 0xFFFF, 4, PageForm::page_4k, 0x1F000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageLayout l = with(c.size, true, true, c.decompression);
        l.record_kb = c.n;
        l.code_before_decompression = text_bytes(0x40);
        const uint32_t base = c.size == 0x40000 ? 0x20000 : 0;
        const uint32_t a = base + (c.decompression & 0xF000u) + 0x10FFE;
        const std::pair<ImageLayout::PageSum, uint32_t> made_by[] = {
            {ImageLayout::PageSum::as_record, c.start},
            {ImageLayout::PageSum::page_4k, a + 2 - 0x1000},
            {ImageLayout::PageSum::record_block, base + 0x10000 + (c.decompression & 0xFFF0u)},
        };
        for (const auto& [made, made_start] : made_by) {
            l.page_sum = made;
            Bytes file = build_image(l);
            const ImageGeometry g = probed(file)->geometry;
            EXPECT_EQ(g.page.form, c.form);
            EXPECT_EQ(g.page.start, c.start);
            EXPECT_EQ(image_page_start(l), c.start);
            // Made by the other block, the byte does not hold.
            EXPECT_EQ(g.page.held, made_start == c.start) << static_cast<int>(made);
        }
    }
}
