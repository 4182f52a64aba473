// The logo written as a bitmap: planar -> bitmap -> planar keeps every pixel
// and colour, and data of another layout is no logo.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../convert/bitmap_forms.h"
#include "builder.h"
#include "lzh/member.h"
#include "ops/convert/logo_bitmap.h"
#include "ops/convert/logo_convert.h"
#include "platform/console.h"
#include "platform/files.h"
#include "work_folder.h"

namespace {

Bytes read_all(const std::string& name) {
    Bytes b;
    EXPECT_TRUE(file_read_all(name, b)) << name;
    return b;
}

// The colour (blue, green, red) of each pixel of a 4-bit bitmap, top row first.
std::vector<uint32_t> bitmap_pixels(const Bytes& bmp) {
    uint32_t w = le32(&bmp[18]), h = le32(&bmp[22]), at = le32(&bmp[10]);
    uint32_t row = (w + 7) / 8 * 4;
    std::vector<uint32_t> colours;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t pair = bmp[at + (h - 1 - y) * row + x / 2];
            uint8_t v = (x & 1) ? (pair & 15) : (pair >> 4);
            const uint8_t* c = &bmp[54 + 4 * v];
            colours.push_back(c[0] | c[1] << 8 | c[2] << 16);
        }
    return colours;
}

TEST(LogoBitmap, PlanarToBitmapAndBackKeepsPixelsAndColours) {
    WorkFolder folder;
    Console con = console_capture(nullptr, nullptr);
    // With the EPA entries reserved (0) and without (1); the rose has more
    // colours than a reserved palette has room for.
    for (auto [name, epa] : {std::pair<const char*, uint16_t>{"rose35x23.bmp", 1}, {"three20x3.bmp", 0}}) {
        SCOPED_TRACE(name);
        const std::string source = std::string(TARVEN_SOURCE_DIR) + "/tests/ops/fixtures/" + name;
        ASSERT_TRUE(convert_logo_bitmap(con, source, "planar", epa, 1));
        Bytes planar = read_all("planar");
        std::optional<Bytes> bmp = logo_bitmap(planar);
        ASSERT_TRUE(bmp);
        // Colours come back to 0-255 from the palette's 0-63: each within the
        // four values that the shift had put together.
        std::vector<uint32_t> want = bitmap_pixels(read_all(source)), got = bitmap_pixels(*bmp);
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k)
            for (int c = 0; c < 24; c += 8) ASSERT_EQ((got[k] >> c & 0xFF) >> 2, (want[k] >> c & 0xFF) >> 2) << k;
        ASSERT_EQ(file_write_new("again.bmp", bmp->data(), bmp->size()), FileMade::done);
        ASSERT_TRUE(convert_logo_bitmap(con, "again.bmp", "planar2", epa, 1));
        EXPECT_EQ(read_all("planar2"), planar);
    }
}

// An EPA logo whose picture fills every free entry and uses the reserved
// grey: its bitmap converts back to the same logo, the grey onto its
// reserved entry (as 130, what 0-63 scales to, it would need a free one).
TEST(LogoBitmap, AnEpaLogoOfEveryEntryComesBackWithItsGrey) {
    using namespace bitmap_forms;
    WorkFolder folder;
    Console con = console_capture(nullptr, nullptr);
    std::vector<Rgb> colours = {{0x80, 0x80, 0x80}, {0, 0, 0xFF}, {0, 0, 0}, {0xFF, 0xFF, 0xFF}};
    for (uint8_t i = 0; i < 12; ++i) colours.push_back({static_cast<uint8_t>(20 * i), 0x44, 0x10});
    Picture p{16, 2, {}};
    for (uint32_t i = 0; i < 32; ++i) p.pixels.push_back(colours[i % colours.size()]);
    Bytes source = bitmap_of(p, {"24-bit", 24, RGB, 40, false, false});
    ASSERT_EQ(file_write_new("pic.bmp", source.data(), source.size()), FileMade::done);
    ASSERT_TRUE(convert_logo_bitmap(con, "pic.bmp", "planar", 0, 0));
    Bytes planar = read_all("planar");
    for (bool epa : {true, false}) {
        SCOPED_TRACE(epa ? "written as an EPA logo" : "written as a logo");
        std::optional<Bytes> bmp = logo_bitmap(planar, epa);
        ASSERT_TRUE(bmp);
        EXPECT_EQ((*bmp)[54 + 4 * 7], epa ? 0x80 : 130);
        file_remove("again.bmp");
        ASSERT_EQ(file_write_new("again.bmp", bmp->data(), bmp->size()), FileMade::done);
        file_remove("planar2");
        EXPECT_EQ(convert_logo_bitmap(con, "again.bmp", "planar2", 0, 0), epa);
        if (epa) {
            EXPECT_EQ(read_all("planar2"), planar);
        }
    }
}

TEST(LogoBitmap, OnlyTheLogoLayoutIsABitmap) {
    // 12 x 2: R = 8, 16 bytes of planes.
    auto logo = [](size_t planes) {
        Bytes b = {'Q', 'R', 'B', 'M', 12, 0, 2, 0};
        b.resize(8 + planes, 0xA5);
        b.insert(b.end(), {'R', 'G', 'B', ' '});
        b.resize(b.size() + 48, 63);
        return b;
    };
    Bytes good = logo(16);
    std::optional<Bytes> bmp = logo_bitmap(good);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->size(), 118u + 16);
    EXPECT_EQ((*bmp)[54], 255);  // 63 scaled back
    Bytes other_tag = good;
    std::copy_n("ZVBM", 4, other_tag.begin());
    EXPECT_TRUE(logo_bitmap(other_tag));
    Bytes no_tag = good, bright = good, lower_tag = good, zero_tag = good;
    no_tag[8 + 16] = 'r';
    bright[8 + 16 + 4] = 64;
    lower_tag[0] = 'q';
    std::fill_n(zero_tag.begin(), 4, 0);
    for (const Bytes& b : {logo(15), logo(17), no_tag, bright, lower_tag, zero_tag, Bytes(59, 0), Bytes()})
        EXPECT_FALSE(logo_bitmap(b));
}

}  // namespace
