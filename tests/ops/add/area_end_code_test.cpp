// Code at the end of the compressed area: images whose last bytes below the
// area's end are not 0xFF (code that runs on past it). Through the built
// tool: releases, adds and the keyboard block never move or overwrite those
// bytes, no add reaches them, and the listing shows what it showed before.
#include <gtest/gtest.h>

#include "add_bench.h"

namespace {

const std::string TOOL = TARVEN_BINARY;
const std::string IMAGE = "img.bin";

struct Layout {
    const char* what;
    ImageLayout layout;
    uint32_t area_file_end;  // file offset where the compressed area (of its last half) ends
};

struct CodeRun {
    ScratchDir dir;
    ImageLayout layout;
    uint32_t code_at = 0;
    Bytes code;

    CodeRun(const Layout& l, const Bytes& c) : layout(l.layout), code(c) {
        layout.area_end_code = code;
        code_at = l.area_file_end - static_cast<uint32_t>(code.size());
        write_file_bytes(dir.file(IMAGE), build_image(layout));
    }
    ToolRun tool(std::vector<std::string> args) {
        args.insert(args.begin(), IMAGE);
        return run_tool_process(TOOL, dir.path, args);
    }
    Bytes image() const { return read_file_bytes(dir.file(IMAGE)); }
    Bytes code_now() const {
        Bytes now = image();
        return Bytes(now.begin() + code_at, now.begin() + code_at + code.size());
    }
    // Gapless to an end marker, erased up to the code, the code in place.
    void expect_sound(const std::vector<uint16_t>& ids) const {
        ChainCheck c = check_chain(image(), layout);
        EXPECT_TRUE(c.ended);
        EXPECT_TRUE(c.erased_after_end);
        std::vector<uint16_t> now;
        for (const ChainEntry& e : c.entries) now.push_back(e.kbc ? 0xFFFF : e.component_id);
        EXPECT_EQ(now, ids);
        EXPECT_EQ(code_now(), code);
        EXPECT_TRUE(checksum_matches(image(), *image_checksum_offset(layout)));
    }
    uint32_t end_offset() const { return check_chain(image(), layout).end_offset; }
};

// Three components; the middle one crosses the halves of a 256 KB image, and
// once the first is gone the chain ends in the second half.
std::vector<Bytes> members() {
    return {sized_member("A", 0x2000, 0x4012, 1), sized_member("B", 0xD000, 0x4013, 2),
            sized_member("C", 0x1800, 0x4014, 3)};
}

std::vector<Layout> layouts() {
    std::vector<Bytes> one_half = {sized_member("A", 0x2000, 0x4012, 1), sized_member("B", 0x3000, 0x4013, 2),
                                   sized_member("C", 0x1800, 0x4014, 3)};
    return {{"128 KB", one_half_layout(one_half), 0x1B000},
            {"256 KB, two halves", two_half_layout(members()), 0x20000},
            {"256 KB without the signature", unsigned_layout(one_half), 0x8000}};
}

TEST(AreaEndCode, ReleasesAndAddsLeaveTheCodeInPlace) {
    for (const Bytes& code : {Bytes{0xEA, 0x5B, 0xE0}, Bytes{0xCB}}) {
        for (const Layout& l : layouts()) {
            SCOPED_TRACE(std::string(l.what) + ", " + std::to_string(code.size()) + " bytes of code");
            CodeRun run(l, code);

            ToolRun r = run.tool({"/oem0", "release"});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            run.expect_sound({0x4013, 0x4014});

            // A component that would end right at the code: no room, as at area_end.
            uint32_t room = run.code_at - run.end_offset();
            write_file_bytes(run.dir.file("FULL.LZH"), packed_member_of_size("FULL.BIN", room, 0x4015, 4));
            Bytes before = run.image();
            r = run.tool({"/oem3", "FULL.LZH"});
            EXPECT_EQ(r.status, 0);
            EXPECT_NE(r.out.find("img.bin have not enough space for adding ROM. (Over 0000h bytes)\n"),
                      std::string::npos) << r.out << r.err;
            EXPECT_EQ(run.image(), before);

            // A little less fits.
            write_file_bytes(run.dir.file("FITS.LZH"), packed_member_of_size("FITS.BIN", room - 0x100, 0x4015, 4));
            r = run.tool({"/oem3", "FITS.LZH"});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.out.find("not enough space"), std::string::npos) << r.out;
            EXPECT_EQ(run.code_now(), code);

            // Releasing from the front again moves all of it down to the code.
            r = run.tool({"/oem1", "release"});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            run.expect_sound({0x4014, 0x4015});
        }
    }
}

TEST(AreaEndCode, KeyboardBlockInsertionStopsBelowTheCode) {
    const Bytes code = {0xEA, 0x5B, 0xE0};
    const Bytes block = kbc_block(0x20, 0x10, 0x3C);  // 0x1028 bytes
    for (const Layout& l : {layouts()[1], layouts()[2]}) {
        SCOPED_TRACE(l.what);
        CodeRun run(l, code);
        write_file_bytes(run.dir.file("KBC.ROM"), block);
        ASSERT_EQ(run.tool({"/KBC"}).status, 0);
        run.expect_sound({0xFFFF, 0x4012, 0x4013, 0x4014});

        // A block that would push the chain one byte into the code is refused.
        CodeRun full(l, code);
        uint32_t room = full.code_at - full.end_offset();
        write_file_bytes(full.dir.file("BIG.LZH"), packed_member_of_size("BIG.BIN", room - block.size() + 1, 0x4015, 4));
        ASSERT_EQ(full.tool({"/oem3", "BIG.LZH"}).status, 0);
        write_file_bytes(full.dir.file("KBC.ROM"), block);
        Bytes before = full.image();
        ToolRun r = full.tool({"/KBC"});
        EXPECT_NE(r.out.find("not enough space"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(full.image(), before);
    }
}

// The listing's figures do not change: the code is no component.
TEST(AreaEndCode, ListingIsTheSameAsWithoutTheCode) {
    for (const Layout& l : layouts()) {
        CodeRun with(l, {0xEA, 0x5B, 0xE0});
        CodeRun without(l, {});
        ToolRun a = with.tool({"/d"}), b = without.tool({"/d"});
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.out, b.out) << l.what;
    }
}

}  // namespace
