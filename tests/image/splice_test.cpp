// The removal splice: the compressed area, read as one run of bytes, loses the
// removed bytes and ends in as many 0xFF bytes, in every half configuration.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "builder.h"
#include "image/splice.h"
#include "image/window.h"

namespace {

// An image whose compressed area is filled with random bytes: the splice does
// not look at the chain, so every byte that moves shows where it went.
// `in_place`: the window read in the file, as a run that only reads has it.
std::unique_ptr<ImageState> random_area(uint32_t size, uint32_t seed, bool in_place = false) {
    ImageLayout l;
    l.size = size;
    Bytes file = build_image(l);
    Bytes noise = random_bytes(0x20000, seed);
    // 256 KB: the two halves at 0x00000-0x1FFFF. 128 KB: the window's half.
    uint32_t from = size == 0x40000 ? 0 : 0x10000;
    uint32_t length = size == 0x40000 ? 0x20000 : 0xB000;
    std::copy(noise.begin(), noise.begin() + length, file.begin() + from);
    auto image = std::make_unique<ImageState>();
    image->file = file;
    image->window_in_place = in_place;
    probe_image(*image);
    // Noise ends in bytes that are not 0xFF: the whole area counts as free
    // here, unless a test puts code at its end.
    image->geometry.free_end = UINT32_MAX;
    return image;
}

struct Area {
    uint32_t file_offset;
    uint32_t length;
};

Area area_of(const ImageState& image) {
    if (has_second_half(image.geometry)) return {0, 2 * image.geometry.area_end};
    return {half_file_offset(image.geometry, image.half_state), image.geometry.area_end};
}

// The area after the driver stored the window: what the splice left.
Bytes stored_area(ImageState& image, Area a) {
    window_store(image);
    return Bytes(image.file.begin() + a.file_offset, image.file.begin() + a.file_offset + a.length);
}

// Bytes [from, from + s) of the area gone, the rest moved down, 0xFF behind it.
Bytes expected_area(Bytes area, uint64_t from, uint32_t s) {
    area.erase(area.begin() + from, area.begin() + from + s);
    area.insert(area.end(), s, 0xFF);
    return area;
}

struct SpliceCase {
    const char* what;
    uint32_t image_size;
    uint8_t half;  // the half the window holds when the splice runs
    uint32_t p;
    uint32_t s;
    uint8_t half_after;
};

class SpliceCases : public ::testing::TestWithParam<SpliceCase> {};

// A window read in place is copied at the splice's first write and works
// on as the copy does.
TEST_P(SpliceCases, AreaLosesTheBytesAndEndsErased) {
    const SpliceCase& c = GetParam();
    for (bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "copied");
        auto image = random_area(c.image_size, 7, in_place);
        if (image->half_state != HalfState(c.half)) window_load(*image, HalfState(c.half));
        Area a = area_of(*image);
        Bytes before = stored_area(*image, a);
        // Area offset of the window position: the second half begins at area_end.
        uint64_t from = c.p + (c.half == 2 ? uint64_t{image->geometry.area_end} : 0);

        splice_out(*image, c.p, c.s);

        EXPECT_EQ(image->half_state, HalfState(c.half_after));
        Bytes after = stored_area(*image, a);
        EXPECT_TRUE(after == expected_area(before, from, c.s)) << c.what;
        // Nothing outside the area moved.
        Bytes outside_before = random_area(c.image_size, 7)->file;
        for (uint32_t i = 0; i < image->file.size(); ++i) {
            if (i >= a.file_offset && i < a.file_offset + a.length) continue;
            ASSERT_EQ(image->file[i], outside_before[i]) << c.what << " at " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Halves, SpliceCases,
    ::testing::Values(
        SpliceCase{"one half, middle", 0x20000, 1, 0x3000, 0x1234, 1},
        SpliceCase{"one half, up to area_end", 0x20000, 1, 0xA000, 0x1000, 1},
        SpliceCase{"one half, whole area", 0x20000, 1, 0, 0xB000, 1},
        SpliceCase{"case A: within the first half", 0x40000, 1, 0x4000, 0x2345, 2},
        SpliceCase{"case A: ends at the boundary", 0x40000, 1, 0xF000, 0x1000, 2},
        SpliceCase{"case A: keyboard block at 0", 0x40000, 1, 0, 0x2018, 2},
        SpliceCase{"case B: X < P", 0x40000, 1, 0x9000, 0x8000, 2},
        SpliceCase{"case B: X = P - 1", 0x40000, 1, 0x8000, 0x7FFF + 0x8000, 2},
        SpliceCase{"case B: X = P", 0x40000, 1, 0x8000, 0x10000, 2},
        SpliceCase{"case B: X > P", 0x40000, 1, 0x200, 0x10300, 2},
        SpliceCase{"case B: to the end of the second half", 0x40000, 1, 0x100, 0x1FF00, 2},
        SpliceCase{"second half in the window", 0x40000, 2, 0x3000, 0x4567, 2}),
    [](const ::testing::TestParamInfo<SpliceCase>& info) {
        std::string name = std::to_string(info.index) + "_";
        for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// Code at the end of the area (free_end below area_end): the run up to the
// free end loses the bytes and ends erased, the bytes from there on stay.
TEST(Splice, CodeAtTheEndOfTheAreaStaysInPlace) {
    const SpliceCase cases[] = {
        {"one half", 0x20000, 1, 0x3000, 0x1234, 1},
        {"one half, up to the free end", 0x20000, 1, 0xA000, 0xFFD, 1},
        {"case A", 0x40000, 1, 0x4000, 0x2345, 2},
        {"case B", 0x40000, 1, 0x9000, 0x8000, 2},
        {"case B, to the free end", 0x40000, 1, 0x100, 0x1FF00 - 3, 2},
        {"second half in the window", 0x40000, 2, 0x3000, 0x4567, 2},
    };
    for (const SpliceCase& c : cases) {
        auto image = random_area(c.image_size, 11);
        image->geometry.free_end = image->geometry.area_end - 3;
        if (image->half_state != HalfState(c.half)) window_load(*image, HalfState(c.half));
        Area a = area_of(*image);
        Bytes before = stored_area(*image, a);
        uint64_t from = c.p + (c.half == 2 ? uint64_t{image->geometry.area_end} : 0);
        splice_out(*image, c.p, c.s);
        EXPECT_EQ(image->half_state, HalfState(c.half_after)) << c.what;
        Bytes after = stored_area(*image, a);
        Bytes code(before.end() - 3, before.end());
        Bytes expected = expected_area(Bytes(before.begin(), before.end() - 3), from, c.s);
        expected.insert(expected.end(), code.begin(), code.end());
        EXPECT_TRUE(after == expected) << c.what;
    }
    // A removal that would reach into the code moves nothing.
    auto image = random_area(0x20000, 11);
    image->geometry.free_end = image->geometry.area_end - 3;
    Bytes file = image->file;
    auto window = image->window;
    splice_out(*image, 0xA000, 0xFFE);
    EXPECT_TRUE(image->file == file && image->window == window);
}

TEST(Splice, RangesOutsideTheAreaMoveNothing) {
    struct Range {
        uint32_t size;
        uint8_t half;
        uint32_t p, s;
    };
    const Range ranges[] = {
        {0x20000, 1, 0xB000, 0x10},        // starts at area_end
        {0x20000, 1, 0xA000, 0x1001},      // runs past the only half
        {0x20000, 1, 0x100, 0xFFFFFFFF},   // size that wraps in 32 bits
        {0x20000, 1, 0xFFFFFFF0, 0x20},    // position that wraps in 32 bits
        {0x40000, 1, 0x100, 0x1FF01},      // past the end of the second half
        {0x40000, 1, 0xFFFF, 0xFFFFFFFF},
        {0x40000, 2, 0xF000, 0x1001},      // past the end of the last half
        {0x40000, 2, 0x10000, 1},
        {0x40000, 1, 0x100, 0},            // nothing to remove
    };
    for (const Range& r : ranges) {
        auto image = random_area(r.size, 3);
        if (image->half_state != HalfState(r.half)) window_load(*image, HalfState(r.half));
        Bytes file = image->file;
        auto window = image->window;
        splice_out(*image, r.p, r.s);
        EXPECT_EQ(image->half_state, HalfState(r.half)) << r.p << "+" << r.s;
        EXPECT_TRUE(image->file == file) << r.p << "+" << r.s;
        EXPECT_TRUE(image->window == window) << r.p << "+" << r.s;
    }
}

// The window may hold changes to the first half that no store has written
// yet: the splice must not lose them, whichever case it takes.
TEST(Splice, KeepsUnstoredChangesOfTheFirstHalf) {
    for (uint32_t s : {0x800u, 0x8000u, 0x10100u}) {
        auto image = random_area(0x40000, 5);
        image->window[0x10] = static_cast<uint8_t>(image->window[0x10] ^ 0x55);
        uint8_t changed = image->window[0x10];
        splice_out(*image, 0x400, s);
        EXPECT_EQ(image->file[0x10], changed) << s;
    }
}

}  // namespace
