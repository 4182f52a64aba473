// The later layout: the probe tells it from the halves' layout and finds its
// places; the walk steps its flat chain (G after the first element, the end
// at the first FFh position, stray bytes after it); the removal closes the
// chain up to its old end only.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "builder.h"
#include "image/chain_model.h"
#include "image/chain_run.h"
#include "image/chain_walk.h"
#include "image/splice.h"

namespace {

std::unique_ptr<ImageState> probed(const Bytes& file) {
    auto image = std::make_unique<ImageState>();
    image->file = file;
    probe_image(*image);
    return image;
}

void put16(Bytes& b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

std::vector<Bytes> three_members() {
    return {stored_member("XGROUP.BIN", text_bytes(0x900), 0x407F), stored_member("VGA.ROM", random_bytes(0x700, 2), 0x4080),
            stored_member("OEM0.BIN", random_bytes(0x300, 3), 0x4012)};
}

LaterLayout later(uint32_t size, bool flagged) {
    LaterLayout l;
    l.size = size;
    l.flagged = flagged;
    l.chain = three_members();
    return l;
}

TEST(LaterProbe, FindsTheLayoutItsRecordStyleAndItsPlaces) {
    const LaterLayout layouts[] = {later(0x40000, false), later(0x60000, false), later(0x80000, false),
                                   later(0x80000, true)};
    for (const LaterLayout& l : layouts) {
        SCOPED_TRACE(std::to_string(l.size) + (l.flagged ? " flagged" : " plain"));
        const LaterFacts f = later_facts(l);
        auto image = probed(build_later_image(l));
        const ImageGeometry& g = image->geometry;
        ASSERT_EQ(g.layout, LayoutKind::later);
        EXPECT_EQ(g.later.record, l.flagged ? RecordStyle::flagged : RecordStyle::plain);
        EXPECT_EQ(g.later.tail, f.tail);
        EXPECT_EQ(g.boot_base, f.tail);
        EXPECT_EQ(g.later.chain_start, f.chain_start);
        EXPECT_EQ(g.later.area_end, f.area_end);
        EXPECT_EQ(g.later.g_offset, f.g_offset);
        EXPECT_EQ(g.later.area_end_overlap, 0u);
        EXPECT_EQ(g.signature, "= Quarn Decompression Bios =");
        EXPECT_EQ(image->half_state, HalfState::only);
        EXPECT_FALSE(has_second_half(g));
        if (l.flagged) {
            EXPECT_FALSE(g.checksum_offset);
        } else {
            EXPECT_EQ(g.checksum_offset, f.checksum_offset);
            EXPECT_EQ(g.page.form, PageForm::record_block);
            EXPECT_EQ(g.page.start, f.block_start);
        }
    }
}

// Images that are not of the later layout keep the halves' probe: the id of
// the first member decides, then the record's D.
TEST(LaterProbe, OtherImagesAreOfTheHalvesLayout) {
    auto with = [](auto change) {
        LaterLayout l = later(0x40000, false);
        Bytes b = build_later_image(l);
        change(b, later_facts(l));
        return b;
    };
    const std::pair<const char*, Bytes> cases[] = {
        {"first member of another id", with([](Bytes& b, const LaterFacts&) { put16(b, 17, 0x4080); })},
        {"no member at offset 0", with([](Bytes& b, const LaterFacts&) { std::memcpy(b.data() + 2, "-lh7-", 5); })},
        {"D with low nibble 4", with([](Bytes& b, const LaterFacts& f) { put16(b, f.record_at + 8, 0xC004); })},
        {"no record", with([](Bytes& b, const LaterFacts& f) { b[f.record_at] = 'x'; })},
        {"a size no later board has", with([](Bytes& b, const LaterFacts&) { b.resize(0x50000, 0xFF); })},
        {"128 KB", with([](Bytes& b, const LaterFacts&) { b.erase(b.begin() + 0x20000, b.end()); })},
    };
    for (const auto& [what, file] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(probed(file)->geometry.layout, LayoutKind::halves);
    }
}

// A flagged image's chain starts at the first 64 KB boundary that holds a
// member: bytes below it that are no member are passed over.
TEST(LaterProbe, FlaggedChainStartsAtTheFirstBoundaryWithAMember) {
    LaterLayout l = later(0x80000, true);
    Bytes b = build_later_image(l);
    Bytes junk = random_bytes(0x200, 5);
    std::memcpy(b.data(), junk.data(), junk.size());
    std::memcpy(b.data() + 0x10000, junk.data(), junk.size());
    EXPECT_EQ(probed(b)->geometry.later.chain_start, 0x20000u);
    // A member of another id at the first boundary makes it no later image.
    std::memcpy(b.data() + 0x10000, l.chain[1].data(), l.chain[1].size());
    EXPECT_EQ(probed(b)->geometry.layout, LayoutKind::halves);
}

// A record whose area end reaches the decompression block (a damaged one)
// has the area cut there: no edit may write over the block or the record.
TEST(LaterProbe, AnAreaEndPastTheDecompressionBlockIsCutThere) {
    LaterLayout l = later(0x40000, false);
    l.area_end_field = 0xD000;  // past the block at 0x3C000
    auto image = probed(build_later_image(l));
    EXPECT_EQ(image->geometry.later.area_end, 0x3B800u);  // the record below the block
    EXPECT_EQ(image->geometry.later.area_end_overlap, 0x3D000u);
}

struct Met {
    uint32_t p;
    ElementKind kind;
    bool system_bios;
};

std::vector<Met> walked(ImageState& image, WalkEnd& end, uint64_t& at) {
    std::vector<Met> met;
    ChainWalk w = chain_walk_begin(image, LISTING_WALK);
    for (; walking(w); chain_walk_next(w)) met.push_back({w.p, w.element.kind, walk_at_system_bios(w)});
    end = w.end;
    at = w.at;
    chain_walk_finish(w);
    return met;
}

// G follows the first element only; the chain ends at the first position
// whose first byte is FFh, whatever follows it; nothing is loaded.
TEST(LaterWalk, StepsTheFlatChainPastG) {
    for (const LaterLayout& base : {later(0x40000, false), later(0x80000, true)}) {
        LaterLayout l = base;
        l.stray_after_end = {0x12, 0x34, 0x00, 0x00, 0x50};
        const LaterFacts f = later_facts(l);
        auto image = probed(build_later_image(l));
        WalkEnd end = WalkEnd::none;
        uint64_t at = 0;
        std::vector<Met> met = walked(*image, end, at);
        ASSERT_EQ(met.size(), 4u);
        EXPECT_EQ(met[0].p, f.chain_start);
        EXPECT_TRUE(met[0].system_bios);
        EXPECT_EQ(met[1].p, f.g_offset + 1);
        EXPECT_FALSE(met[1].system_bios);
        EXPECT_EQ(met[2].p, met[1].p + l.chain[0].size());
        EXPECT_EQ(end, WalkEnd::end_marker);
        EXPECT_EQ(at, f.chain_end);
        EXPECT_EQ(image->half_state, HalfState::only);

        ChainModel model = chain_model_build(*image);
        ASSERT_EQ(model.elements.size(), 4u);
        EXPECT_EQ(model.elements[0].kind, ModelKind::system_bios);
        EXPECT_EQ(model.elements[0].index, 0u);
        EXPECT_EQ(model.elements[1].item, "XGROUP CODE     ");
        EXPECT_EQ(model.elements[3].index, 3u);
        EXPECT_EQ(model.end.file_offset, f.chain_end);
        SpaceFigures s = space_figures(model, image->geometry);
        EXPECT_EQ(s.total, f.area_end - f.chain_start);
        EXPECT_EQ(s.used, f.chain_end - f.chain_start);
        EXPECT_EQ(s.remain, 1);  // the run of FFh stops at the first stray byte
    }
}

// A chain that fills its area to one byte ends at that byte; one that runs
// to the area's end has no end byte.
TEST(LaterWalk, ChainFillingTheAreaEndsAtItsLastByte) {
    LaterLayout l = later(0x40000, false);
    l.fill_area = true;
    const LaterFacts f = later_facts(l);
    Bytes b = build_later_image(l);
    auto image = probed(b);
    WalkEnd end = WalkEnd::none;
    uint64_t at = 0;
    walked(*image, end, at);
    EXPECT_EQ(end, WalkEnd::end_marker);
    EXPECT_EQ(at, f.area_end - 1u);
    EXPECT_EQ(check_later_chain(b, l).end_offset, f.area_end - 1u);

    b[f.area_end - 1] = 0x00;
    image = probed(b);
    walked(*image, end, at);
    EXPECT_NE(end, WalkEnd::end_marker);
}

// Removal: the rest of the chain moves down to the old end, which FFh fills
// up to; stray bytes after it and the first element stay where they are.
TEST(LaterSplice, ClosesUpToTheOldEndOnly) {
    LaterLayout l = later(0x40000, false);
    l.stray_after_end = {0x12, 0x34};
    l.unused = {{0x30000, Bytes(0x100, 0x77)}};
    const LaterFacts f = later_facts(l);
    const Bytes before = build_later_image(l);
    auto image = probed(before);
    const uint32_t middle = f.g_offset + 1 + static_cast<uint32_t>(l.chain[0].size());
    const uint32_t s = static_cast<uint32_t>(l.chain[1].size());
    splice_out(*image, middle, s);
    const Bytes& after = image->file;
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + middle, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + middle + s, before.begin() + f.chain_end, after.begin() + middle));
    EXPECT_TRUE(std::all_of(after.begin() + f.chain_end - s, after.begin() + f.chain_end + 1, [](uint8_t x) { return x == 0xFF; }));
    EXPECT_TRUE(std::equal(before.begin() + f.chain_end + 1, before.end(), after.begin() + f.chain_end + 1));
    ChainCheck c = check_later_chain(after, l);
    ASSERT_EQ(c.entries.size(), 3u);
    EXPECT_EQ(c.entries[2].component_id, 0x4012);
    EXPECT_EQ(c.end_offset, f.chain_end - s);
}

// The build's run is the chain after G up to the end of the erased bytes
// after it: a header that grows moves the chain into them, never the bytes
// that are not free.
TEST(LaterChainRun, RunsFromAfterGToTheErasedBytesEnd) {
    LaterLayout l = later(0x40000, false);
    l.unused = {{0x30000, Bytes(0x10, 0x77)}};
    const LaterFacts f = later_facts(l);
    auto image = probed(build_later_image(l));
    std::vector<Span> spans = chain_spans(*image);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].file_offset, f.g_offset + 1u);
    EXPECT_EQ(spans[0].file_offset + spans[0].length, 0x30000u);
    std::vector<Walked> w = walk_chain(*image);
    ASSERT_EQ(w.size(), 3u);  // the system BIOS is no element of the run
    EXPECT_EQ(w[0].pos, 0u);
    EXPECT_EQ(chain_file_offset(*image, w[1].pos), f.g_offset + 1 + l.chain[0].size());
}

}  // namespace
