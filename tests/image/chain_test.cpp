// The chain walk: classification, the keyboard-controller block in front, the
// crossing into the second half, the end marker, the margin, damaged headers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "builder.h"
#include "header_fields.h"
#include "image/chain.h"
#include "image/chain_walk.h"
#include "lzh/member.h"

namespace {

struct Visit {
    ElementKind kind;
    uint32_t p;
    HalfState half;
    uint32_t size;
};

enum class Stop { end_of_chain, margin, unrecognised };

struct Walk {
    std::vector<Visit> visits;  // every element but the end marker
    Stop stop = Stop::margin;
    uint32_t end_p = 0;  // position of the end marker
    HalfState end_half = HalfState::only;
};

// The listing's walk, left where it stopped.
Walk walk(ImageState& image) {
    Walk w;
    ChainWalk c = chain_walk_begin(image, LISTING_WALK);
    for (int guard = 0; guard < 100000; ++guard) {
        if (c.end == WalkEnd::end_marker) {
            w.stop = Stop::end_of_chain;
            w.end_p = c.p;
            w.end_half = walk_half(c);
            return w;
        }
        if (c.end == WalkEnd::margin || c.end == WalkEnd::area_end) return w;
        w.visits.push_back({c.element.kind, c.p, walk_half(c), c.element.size});
        if (c.end == WalkEnd::unrecognised) {
            w.stop = Stop::unrecognised;
            return w;
        }
        chain_walk_next(c);
    }
    ADD_FAILURE() << "walk does not end";
    return w;
}

std::unique_ptr<ImageState> probed(const Bytes& file) {
    auto image = std::make_unique<ImageState>();
    image->file = file;
    probe_image(*image);
    return image;
}

// A stored component of exactly `stored` bytes (at least 28).
Bytes member_of_size(uint32_t stored, uint16_t id, uint32_t seed = 1) {
    return stored_member("M.BIN", random_bytes(stored - 5 - 28, seed), id);
}

ImageLayout two_half(std::vector<Bytes> chain, Bytes kbc = {}) {
    ImageLayout l;
    l.size = 0x40000;
    l.system_bios = member_of_size(0x8000, 0x5000);
    l.kbc = std::move(kbc);
    l.chain = std::move(chain);
    return l;
}

ImageLayout one_half_128k(std::vector<Bytes> chain) {
    ImageLayout l;
    l.size = 0x20000;
    l.system_bios = member_of_size(0x8000, 0x5000);
    l.chain = std::move(chain);
    return l;
}

// Window position and half of each element as the builder's own walk finds them.
std::vector<std::pair<uint32_t, HalfState>> expected_places(const Bytes& file, const ImageLayout& layout) {
    std::vector<std::pair<uint32_t, HalfState>> places;
    for (const ChainEntry& e : check_chain(file, layout).entries) {
        uint32_t at = e.kbc ? 0 : e.file_offset;
        places.emplace_back(at & 0xFFFF, at >= 0x10000 ? HalfState::second : HalfState::first);
    }
    return places;
}

TEST(Chain, KeyboardBlockThenCrossingChain) {
    ImageLayout l = two_half({member_of_size(0x6000, 0x4080), member_of_size(0x9000, 0x4001, 2),
                              member_of_size(0x3000, 0x4000, 3)},
                             kbc_block(0x10, 0x20));
    Bytes file = build_image(l);
    auto image = probed(file);
    Walk w = walk(*image);
    ASSERT_EQ(w.stop, Stop::end_of_chain);
    ASSERT_EQ(w.visits.size(), 4u);
    EXPECT_EQ(w.visits[0].kind, ElementKind::kbc);
    EXPECT_EQ(w.visits[0].size, 0x2018u);
    EXPECT_EQ(w.visits[1].p, 0x2018u);  // right behind the block
    // 0x2018 + 0x6000 + 0x9000 = 0x11018: the third element crosses, the fourth
    // begins at 0x1018 of the second half.
    EXPECT_EQ(w.visits[3].p, 0x1018u);
    EXPECT_EQ(w.visits[3].half, HalfState::second);
    EXPECT_EQ(w.end_p, 0x4018u);
    EXPECT_EQ(w.end_half, HalfState::second);
    EXPECT_EQ(image->half_state, HalfState::second);
    EXPECT_EQ(std::memcmp(image->window.data(), file.data() + 0x10000, WINDOW_SIZE), 0);

    std::vector<std::pair<uint32_t, HalfState>> seen;
    for (const Visit& v : w.visits) seen.emplace_back(v.p, v.half);
    EXPECT_EQ(seen, expected_places(file, l));
    EXPECT_EQ(image->file, file);  // the walk changes nothing
}

TEST(Chain, ChainEndingExactlyAtTheHalfBoundary) {
    // Two components fill the first half to the byte: the next element (here
    // a component, then the end marker) starts at 0 of the second half.
    ImageLayout l = two_half({member_of_size(0x8000, 0x4080), member_of_size(0x8000, 0x4086, 2),
                              member_of_size(0x100, 0x4000, 3)});
    auto image = probed(build_image(l));
    Walk w = walk(*image);
    ASSERT_EQ(w.visits.size(), 3u);
    EXPECT_EQ(w.visits[2].p, 0u);
    EXPECT_EQ(w.visits[2].half, HalfState::second);
    EXPECT_EQ(w.visits[2].kind, ElementKind::component);  // no keyboard block in the second half
    EXPECT_EQ(w.stop, Stop::end_of_chain);
    EXPECT_EQ(w.end_p, 0x100u);

    ImageLayout full = two_half({member_of_size(0x8000, 0x4080), member_of_size(0x8000, 0x4086, 2)});
    image = probed(build_image(full));
    w = walk(*image);
    EXPECT_EQ(w.stop, Stop::end_of_chain);
    EXPECT_EQ(w.end_p, 0u);
    EXPECT_EQ(w.end_half, HalfState::second);
}

TEST(Chain, MarginEndsTheWalk) {
    // 128 KB: area_end 0xB000; a chain reaching to 40 bytes below it.
    auto image = probed(build_image(one_half_128k({member_of_size(0xAFD8, 0x4080)})));
    Walk w = walk(*image);
    EXPECT_EQ(w.stop, Stop::margin);
    EXPECT_EQ(w.visits.size(), 1u);
    EXPECT_EQ(image->half_state, HalfState::first);  // no second half is ever loaded

    // 65 bytes below: the end marker there is still seen.
    image = probed(build_image(one_half_128k({member_of_size(0xAFBF, 0x4080)})));
    w = walk(*image);
    EXPECT_EQ(w.stop, Stop::end_of_chain);
    EXPECT_EQ(w.end_p, 0xAFBFu);

    // A component reaching area_end of a one-half image ends the usable area.
    image = probed(build_image(one_half_128k({member_of_size(0xB000, 0x4080)})));
    w = walk(*image);
    EXPECT_EQ(w.stop, Stop::margin);
    EXPECT_EQ(image->half_state, HalfState::first);

    // In the first half of a two-half image the chain goes on behind the
    // margin (a removal can leave an element there): the end marker is seen.
    image = probed(build_image(two_half({member_of_size(0xFFE0, 0x4080)})));
    w = walk(*image);
    EXPECT_EQ(w.stop, Stop::end_of_chain);
    EXPECT_EQ(w.end_p, 0xFFE0u);
    EXPECT_EQ(image->half_state, HalfState::first);
}

TEST(Chain, Classification) {
    auto image = std::make_unique<ImageState>();
    image->geometry.area_end = 0x8000;
    image->window.fill(0xFF);
    Bytes m = member_of_size(0x100, 0x4080);
    auto put = [&](uint32_t p, const Bytes& b) { std::memcpy(image->window.data() + p, b.data(), b.size()); };

    struct Case {
        const char* what;
        const char* method;
        uint32_t packed;
        ElementKind kind;
    };
    const Case cases[] = {
        {"lh5", "-lh5-", 0x10, ElementKind::component},
        {"lh0", "-lh0-", 0x10, ElementKind::component},
        {"end marker with a method", "-lh5-", 0xFFFFFFFF, ElementKind::end_of_chain},
        {"another digit", "-lh6-", 0x10, ElementKind::unrecognised},
        {"upper case", "-LH5-", 0x10, ElementKind::unrecognised},
        {"lh5 too large for the area", "-lh5-", 0x30000, ElementKind::unrecognised},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes h = m;
        std::memcpy(h.data() + HDR_METHOD, c.method, 5);
        put_le32(h.data() + HDR_PACKED_SIZE, c.packed);
        put(0x1000, h);
        Element e = classify_element(*image, 0x1000);
        EXPECT_EQ(e.kind, c.kind);
        if (c.kind == ElementKind::component) {
            EXPECT_EQ(e.size, m[HDR_SIZE] + c.packed + 3);
        }
    }

    // Headers that would reach past the window.
    image->window.fill(0xFF);
    put(0xFFF0, Bytes(m.begin(), m.begin() + 16));
    EXPECT_EQ(classify_element(*image, 0xFFF0).kind, ElementKind::unrecognised);
    EXPECT_EQ(classify_element(*image, 0xFFFA).kind, ElementKind::unrecognised);
    EXPECT_EQ(classify_element(*image, 0x10000).kind, ElementKind::unrecognised);
    EXPECT_EQ(classify_element(*image, 0xFFFFFFFF).kind, ElementKind::unrecognised);
    Bytes long_name = stored_member(std::string(200, 'N'), {}, 0x4080);
    put(0xFF80, Bytes(long_name.begin(), long_name.begin() + 0x80));
    EXPECT_EQ(classify_element(*image, 0xFF80).kind, ElementKind::unrecognised);

    // A keyboard block counts only at window offset 0.
    image->window.fill(0xFF);
    Bytes kbc = kbc_block(0x10, 1);
    put(0, kbc);
    put(0x200, kbc);
    EXPECT_EQ(classify_element(*image, 0).kind, ElementKind::kbc);
    EXPECT_EQ(classify_element(*image, 0).size, 0x118u);
    EXPECT_EQ(classify_element(*image, 0x200).kind, ElementKind::unrecognised);
}

TEST(Chain, LongNameRunningOnIntoTheSecondHalf) {
    // A component appended just before the margin whose name reaches past the
    // first half: a component like any other, crossing with its header.
    std::string name(60, 'L');
    Bytes straddling = stored_member(name, random_bytes(0x100, 4), 0x4080);
    ImageLayout l = two_half({member_of_size(0xFFB0, 0x4000), straddling, member_of_size(0x40, 0x4086)});
    Bytes file = build_image(l);
    auto image = probed(file);
    EXPECT_EQ(name_at(*image, 0xFFB0), name);
    Walk w = walk(*image);
    ASSERT_EQ(w.visits.size(), 3u);
    EXPECT_EQ(w.visits[1].kind, ElementKind::component);
    EXPECT_EQ(w.visits[2].p, 0xFFB0 + straddling.size() - 0x10000);
    EXPECT_EQ(w.visits[2].half, HalfState::second);
    EXPECT_EQ(w.stop, Stop::end_of_chain);
}

TEST(Chain, HeaderFieldsAndSum) {
    auto image = std::make_unique<ImageState>();
    Bytes m = stored_member("VGA.ROM", random_bytes(40, 3), 0x4082, 0xC000);
    std::memcpy(image->window.data() + 0x40, m.data(), m.size());
    EXPECT_EQ(header_size_at(*image, 0x40), 32);
    EXPECT_EQ(packed_size_at(*image, 0x40), 40u);
    EXPECT_EQ(original_size_at(*image, 0x40), 40u);
    EXPECT_EQ(component_id_at(*image, 0x40), 0x4082);
    EXPECT_EQ(load_offset_at(*image, 0x40), 0xC000);
    EXPECT_EQ(name_at(*image, 0x40), "VGA.ROM");
    EXPECT_TRUE(method_is_stored(method_of(image->window.data() + 0x40)));

    uint8_t sum = image->window[0x41];
    put_le16(image->window.data() + 0x40 + HDR_COMPONENT_ID, 0x4083);
    header_sum_set(image->window.data() + 0x40);
    EXPECT_EQ(image->window[0x41], static_cast<uint8_t>(sum + 1));
}

TEST(Chain, DamagedChainsEndInsideTheWindow) {
    // Whatever the bytes, every walk ends and every element it visits lies in the window.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        ImageLayout l = two_half({});
        Bytes file = build_image(l);
        Bytes noise = random_bytes(0x20000, seed);
        // Headers with the right methods now and then, so that walks get somewhere.
        for (size_t at = seed * 7; at + 16 < noise.size(); at += 1 + noise[at] * 3)
            std::memcpy(noise.data() + at + 2, (noise[at] & 1) ? "-lh5-" : "-lh0-", 5);
        std::memcpy(file.data(), noise.data(), noise.size());
        auto image = probed(file);
        Walk w = walk(*image);
        for (const Visit& v : w.visits) EXPECT_LT(v.p, WINDOW_SIZE);
        EXPECT_EQ(image->file, file);
    }
}

}  // namespace

namespace {

TEST(Chain, HeaderRunningOnIntoTheSecondHalf) {
    // Components beginning 8 and 4 bytes before the boundary of a two-half
    // image (as a removal can leave them): the walk reads their headers across
    // the boundary and goes on to the end marker.
    for (uint32_t before : {8u, 4u}) {
        Bytes second = stored_member("SECOND.ROM", random_bytes(300, 7), 0x4081, 0x1234);
        auto image = probed(build_image(two_half({member_of_size(0x10000 - before, 0x4080), second})));
        Walk w = walk(*image);
        ASSERT_EQ(w.visits.size(), 2u) << before;
        EXPECT_EQ(w.visits[1].kind, ElementKind::component);
        EXPECT_EQ(w.visits[1].p, 0x10000 - before);
        EXPECT_EQ(w.visits[1].size, second.size());
        EXPECT_EQ(w.stop, Stop::end_of_chain);
        EXPECT_EQ(w.end_half, HalfState::second);
        EXPECT_EQ(w.end_p, second.size() - before);
    }
    // Read in the first half, the fields and the name come from both halves.
    Bytes second = stored_member("SECOND.ROM", random_bytes(300, 7), 0x4081, 0x1234);
    auto image = probed(build_image(two_half({member_of_size(0xFFF0, 0x4080), second})));
    EXPECT_EQ(component_id_at(*image, 0xFFF0), 0x4081);
    EXPECT_EQ(load_offset_at(*image, 0xFFF0), 0x1234);
    EXPECT_EQ(name_at(*image, 0xFFF0), "SECOND.ROM");
    EXPECT_EQ(packed_size_at(*image, 0xFFF0), 300u);
}

}  // namespace

namespace {

// The rules of the walks differ at the edges of the chain, and each caller
// depends on its own: one fixture per edge, walked by every rule set.
TEST(ChainWalk, EachRuleSetKeepsItsEdges) {
    // 128 KB: the one component ends 40 bytes below area_end (0xB000).
    Bytes in_margin = build_image(one_half_128k({member_of_size(0xAFD8, 0x4080)}));
    // A keyboard block in front of the chain.
    Bytes block = build_image(two_half({member_of_size(0x100, 0x4080)}, kbc_block(0x10, 1)));
    // The second component's packed size runs past area_end.
    Bytes past = build_image(one_half_128k({member_of_size(0x1000, 0x4080), member_of_size(0x1000, 0x4086, 2)}));
    put_le32(past.data() + 0x11000 + HDR_PACKED_SIZE, 0xB000);

    using Visits = std::vector<std::pair<ElementKind, uint32_t>>;
    constexpr ElementKind C = ElementKind::component;
    struct Case {
        const char* what;
        const Bytes& file;
        WalkRules rules;
        Visits visits;
        WalkEnd end;
        uint64_t at;
    };
    const Case cases[] = {
        {"margin: the listing stops", in_margin, LISTING_WALK, {{C, 0}}, WalkEnd::margin, 0xAFD8},
        {"margin: the combine stops", in_margin, WHOLE_ELEMENTS_WALK, {{C, 0}}, WalkEnd::margin, 0xAFD8},
        {"margin: the lookup reads on", in_margin, LOOKUP_WALK, {{C, 0}}, WalkEnd::end_marker, 0xAFD8},
        {"block: an element of the listing", block, LISTING_WALK, {{ElementKind::kbc, 0}, {C, 0x118}},
         WalkEnd::end_marker, 0x218},
        {"block: stepped over by the lookup", block, LOOKUP_WALK, {{C, 0x118}}, WalkEnd::end_marker, 0x218},
        {"past the area: the listing steps over", past, LISTING_WALK, {{C, 0}, {C, 0x1000}}, WalkEnd::area_end,
         0x1000 + uint64_t{past[0x11000]} + 0xB000 + 3},
        {"past the area: the combine ends", past, WHOLE_ELEMENTS_WALK, {{C, 0}}, WalkEnd::past_area, 0x1000},
        {"past the area: the lookup ends", past, LOOKUP_WALK, {{C, 0}}, WalkEnd::past_area, 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = probed(c.file);
        Visits seen;
        ChainWalk w = chain_walk_begin(*image, c.rules);
        for (; walking(w); chain_walk_next(w)) seen.emplace_back(w.element.kind, w.p);
        EXPECT_EQ(seen, c.visits);
        EXPECT_EQ(w.end, c.end);
        EXPECT_EQ(w.at, c.at);
        chain_walk_finish(w);
        EXPECT_EQ(image->file, c.file);
    }
}

TEST(ChainWalk, FromTheFirstHalfAndBackToTheWindowsHalf) {
    Bytes file = build_image(two_half({member_of_size(0x9000, 0x4080), member_of_size(0x9000, 0x4086, 2)}));
    auto image = probed(file);
    // A listing walk that is not finished leaves the second half in the window.
    ChainWalk listing = chain_walk_begin(*image, LISTING_WALK);
    while (walking(listing)) chain_walk_next(listing);
    ASSERT_EQ(listing.end, WalkEnd::end_marker);
    ASSERT_EQ(image->half_state, HalfState::second);

    ChainWalk w = chain_walk_begin(*image, FIRST_HALF_WALK);
    EXPECT_EQ(walk_half(w), HalfState::first);
    EXPECT_EQ(w.p, 0u);
    chain_walk_next(w);
    EXPECT_EQ(w.p, 0x9000u);
    chain_walk_next(w);
    EXPECT_EQ(w.end, WalkEnd::end_marker);
    EXPECT_EQ(walk_file_offset(w), 0x12000u);
    EXPECT_EQ(w.index, 2u);
    chain_walk_finish(w);
    EXPECT_EQ(image->half_state, HalfState::second);
    EXPECT_EQ(std::memcmp(image->window.data(), file.data() + 0x10000, WINDOW_SIZE), 0);

    // A finished walk puts back the half it began with.
    chain_walk_finish(listing);
    EXPECT_EQ(image->half_state, HalfState::first);
    EXPECT_EQ(image->file, file);
}

}  // namespace
