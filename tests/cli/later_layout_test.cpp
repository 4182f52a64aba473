// Images of the later layout as whole processes: the listing and its JSON,
// extract of every element, release, adds with and without room and over
// bytes that are not free, a replacement, --verify's G, C1 and C2,
// --fix-checksum, the folder round trip, and the flagged record style,
// which is read but never edited. Expected images are made by the builder
// from the chain the run should leave, so every byte is compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "builder.h"
#include "json_reader.h"
#include "run_tool.h"

namespace {

const std::string BANNER = "Tarven V1.32\n";

Bytes vga_rom() { return option_rom(0x1002, 0x4752, 0x6000, 1); }
Bytes oem_data() { return text_bytes(0x2800); }

// The system BIOS, then 0x407F, a VGA ROM, a logo and an OEM0 component.
LaterLayout later(uint32_t size = 0x40000, bool flagged = false) {
    LaterLayout l;
    l.size = size;
    l.flagged = flagged;
    l.chain = {packed_member("XGROUP.BIN", text_bytes(0x3000), 0x407F), packed_member("VGA.ROM", vga_rom(), 0x4080),
               packed_member("LOGO.BIN", random_bytes(0x900, 4), 0x4000), packed_member("OEM0.BIN", oem_data(), 0x4012)};
    return l;
}

struct Fixture {
    ScratchDir dir;
    LaterLayout layout;
    Bytes image;
    explicit Fixture(const LaterLayout& l) : layout(l), image(build_later_image(l)) { put("img.bin", image); }
    void put(const std::string& name, const Bytes& b) const { write_file_bytes(dir.file(name), b); }
    ToolRun run(const std::vector<std::string>& args, const std::string& input = "") const {
        return run_tool_process(TARVEN_BINARY, dir.path, args, input);
    }
    Bytes now() const { return read_file_bytes(dir.file("img.bin")); }
};

// The text as written before the 80-column console wrapped its long lines.
std::string unwrapped(const std::string& text) {
    std::string out;
    size_t column = 0;
    for (char c : text) {
        if (c == '\n' && column == 80) {
            column = 0;
            continue;
        }
        out += c;
        column = c == '\n' ? 0 : column + 1;
    }
    return out;
}

std::string size_text(uint32_t v) {
    char text[64];
    std::snprintf(text, sizeof text, "%01X%04Xh(%.2fK)", v / 0x10000, v % 0x10000, v / 1024.0);
    return text;
}

// The image a run should leave: the layout's chain changed as given, the
// bytes that were not free where they stood, G, C1 and C2 from their rules.
Bytes expected_image(LaterLayout l, std::vector<Bytes> chain, const Bytes& before) {
    const LaterFacts old_facts = later_facts(l);
    l.chain = std::move(chain);
    if (!l.stray_after_end.empty()) {
        l.unused.push_back({old_facts.chain_end + 1, l.stray_after_end});
        l.stray_after_end.clear();
    }
    Bytes b = build_later_image(l);
    EXPECT_EQ(b.size(), before.size());
    return b;
}

TEST(LaterRuns, ListingAndJsonOfEachLayout) {
    const LaterLayout layouts[] = {later(0x40000), later(0x60000), later(0x80000), later(0x80000, true)};
    for (LaterLayout l : layouts) {
        SCOPED_TRACE(std::to_string(l.size) + (l.flagged ? " flagged" : " plain"));
        l.stray_after_end = {0x55, 0xAA};
        Fixture f(l);
        const LaterFacts facts = later_facts(l);
        ToolRun r = f.run({"img.bin", "/d"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("  0. System BIOS       20000h(128.00K) "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  1. XGROUP CODE       03000h(12.00K)"), std::string::npos);
        EXPECT_NE(r.out.find("  2. VGA ROM[1]   "), std::string::npos);
        EXPECT_NE(r.out.find("  4. OEM0 ROM     "), std::string::npos);
        EXPECT_EQ(r.out.find("  5. "), std::string::npos);
        EXPECT_NE(r.out.find("Total compress code space  = " + size_text(facts.area_end - facts.chain_start) + "\n"),
                  std::string::npos);
        EXPECT_NE(r.out.find("Total compressed code size = " + size_text(facts.chain_end - facts.chain_start) + "\n"),
                  std::string::npos);
        // The erased run after the end stops at the first stray byte.
        EXPECT_NE(r.out.find("Remain compress code space = 00001h(0.00K)\n"), std::string::npos);
        EXPECT_EQ(f.now(), f.image);

        ToolRun j = f.run({"--json", "img.bin"});
        ASSERT_EQ(j.status, 0) << j.err;
        JsonValue doc = json_document(j.out);
        const JsonValue& layout = doc["layout"];
        EXPECT_EQ(layout["kind"].str(), "later");
        EXPECT_EQ(layout["record"].str(), l.flagged ? "flagged" : "plain");
        EXPECT_EQ(layout["area_end_offset"].num(), facts.area_end);
        EXPECT_EQ(layout["chain_start"].num(), facts.chain_start);
        EXPECT_EQ(layout["chain_end"].num(), facts.chain_end);
        EXPECT_EQ(layout["g_offset"].num(), facts.g_offset);
        EXPECT_FALSE(layout.has("area_end"));
        EXPECT_EQ(layout["checksum_offset"].is_null(), l.flagged);
        const JsonValue& parts = doc["components"];
        ASSERT_EQ(parts.size(), 5u);
        EXPECT_EQ(parts[0]["kind"].str(), "system_bios");
        EXPECT_EQ(parts[0]["file_offset"].num(), facts.chain_start);
        EXPECT_EQ(parts[0]["stored_size"].num(), facts.g_offset - facts.chain_start + 1);  // its G counted
        EXPECT_EQ(parts[1]["item"].str(), "XGROUP CODE");
        EXPECT_EQ(parts[1]["file_offset"].num(), facts.g_offset + 1);
        EXPECT_EQ(doc["end"]["file_offset"].num(), facts.chain_end);
        EXPECT_EQ(doc["space"]["used"].num(), facts.chain_end - facts.chain_start);
        EXPECT_EQ(doc["space"]["remain"].num(), 1);
        const JsonValue& ck = doc["checksum"];
        EXPECT_EQ(ck["g_offset"].num(), facts.g_offset);
        EXPECT_TRUE(ck["g_ok"].truth());
        EXPECT_EQ(ck["rule_known"].truth(), !l.flagged);
        if (!l.flagged) {
            EXPECT_EQ(ck["offset"].num(), facts.checksum_offset);
            EXPECT_EQ(ck["page_start"].num(), facts.block_start);
            EXPECT_TRUE(ck["ok"].truth());
            EXPECT_TRUE(ck["page_ok"].truth());
        }
    }
    // An image of the halves' layout says so, and keeps its window offsets.
    ImageLayout halves;
    halves.system_bios = stored_member("SYSTEM.BIN", random_bytes(0x6000, 1), 0x5000);
    ScratchDir dir;
    write_file_bytes(dir.file("h.bin"), build_image(halves));
    JsonValue doc = json_document(run_tool_process(TARVEN_BINARY, dir.path, {"--json", "h.bin"}).out);
    EXPECT_EQ(doc["layout"]["kind"].str(), "halves");
    EXPECT_EQ(doc["layout"]["area_end"].num(), 0x10000);
    EXPECT_FALSE(doc["layout"].has("chain_start"));
}

TEST(LaterRuns, ExtractOfEachElement) {
    for (const LaterLayout& l : {later(0x40000), later(0x80000, true)}) {
        Fixture f(l);
        const std::pair<std::vector<std::string>, Bytes> cases[] = {
            {{"/other", "5000:0", "extract"}, text_bytes(0x20000)},
            {{"/other", "407F:0", "extract"}, text_bytes(0x3000)},
            {{"/vga", "extract"}, vga_rom()},
            {{"/logo", "extract"}, random_bytes(0x900, 4)},
            {{"/oem0", "extract"}, oem_data()},
        };
        for (const auto& [args, data] : cases) {
            SCOPED_TRACE(args[0] + (l.flagged ? " flagged" : " plain"));
            std::filesystem::remove(f.dir.file("out.bin"));
            std::vector<std::string> a = {"img.bin"};
            a.insert(a.end(), args.begin(), args.end());
            ToolRun r = f.run(a, "out.bin\n");
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(read_file_bytes(f.dir.file("out.bin")), data);
            EXPECT_EQ(f.now(), f.image);
        }
    }
}

// The middle and the last element close up; stray bytes after the old end
// stay where they were; the system BIOS is never released.
TEST(LaterRuns, Release) {
    for (uint32_t size : {0x40000u, 0x60000u, 0x80000u}) {
        LaterLayout l = later(size);
        l.stray_after_end = {0x12, 0x34, 0x00};
        const std::vector<Bytes>& c = l.chain;
        struct Case {
            std::vector<std::string> args;
            std::vector<Bytes> left;
            std::string said;
        } cases[] = {
            {{"/vga", "release"}, {c[0], c[2], c[3]}, "[VGA-1] ROM is release\n"},
            {{"/oem0", "release"}, {c[0], c[1], c[2]}, "[OEM0] ROM is release"},
            {{"/other", "407F:0", "release"}, {c[1], c[2], c[3]}, "[Other] ROM is release"},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(std::to_string(size) + " " + k.args[0]);
            Fixture f(l);
            std::vector<std::string> a = {"img.bin"};
            a.insert(a.end(), k.args.begin(), k.args.end());
            ToolRun r = f.run(a);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find(k.said), std::string::npos) << r.out;
            EXPECT_EQ(f.now(), expected_image(l, k.left, f.image));
        }
    }
    Fixture f(later());
    ToolRun r = f.run({"img.bin", "/other", "5000:0", "release"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER + "[Other] The system BIOS, the chain's first element, is never released\n");
    EXPECT_EQ(f.now(), f.image);
    r = f.run({"--strict", "img.bin", "/other", "5000:0", "release"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(f.now(), f.image);
}

// An add with room appends at the chain's end; without room (one FFh byte
// must stay) it says by how much; a replacement takes the old ROM out and
// appends the new one at the end with its slot.
TEST(LaterRuns, AddWithAndWithoutRoomAndReplacement) {
    const Bytes data = text_bytes(0x1800);
    const Bytes added = packed_member("NEW.BIN", data, 0x4013);
    for (uint32_t size : {0x40000u, 0x80000u}) {
        SCOPED_TRACE(size);
        LaterLayout l = later(size);
        Fixture f(l);
        f.put("NEW.BIN", data);
        ToolRun r = f.run({"img.bin", "/oem1", "NEW.BIN"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<Bytes> chain = l.chain;
        chain.push_back(added);
        EXPECT_EQ(f.now(), expected_image(l, chain, f.image));

        // The same VGA ROM (its PCI ids), rebuilt: out of slot 1 and in again at the end.
        Fixture g(l);
        const Bytes rom = option_rom(0x1002, 0x4752, 0x4000, 9);
        g.put("NEWVGA.ROM", rom);
        r = g.run({"img.bin", "/vga", "NEWVGA.ROM"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(g.now(), expected_image(l, {l.chain[0], l.chain[2], l.chain[3], packed_member("NEWVGA.ROM", rom, 0x4080)},
                                          g.image));
    }
    LaterLayout full = later();
    full.fill_area = true;
    Fixture f(full);
    f.put("NEW.BIN", data);
    ToolRun r = f.run({"/err", "img.bin", "/oem1", "NEW.BIN"});
    EXPECT_EQ(r.status, 1);
    char line[128];
    std::snprintf(line, sizeof line, "img.bin have not enough space for adding ROM. (Over %04Xh bytes)\n",
                  static_cast<unsigned>(added.size()));  // what it needs beyond the end byte that stays
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_EQ(f.now(), f.image);
}

// Bytes after the chain's end that are not FFh are no free space: an add
// that would need them is refused naming them, and goes in over them with
// --overwrite-unused, the end byte written after it.
TEST(LaterRuns, AddOverBytesThatAreNotFree) {
    const Bytes data = random_bytes(0x400, 8);  // reaches past the stale copy below
    const Bytes added = packed_member("NEW.BIN", data, 0x4013);
    LaterLayout stray = later();
    stray.stray_after_end = {0x12, 0x34, 0x00};
    LaterLayout stale = later();
    const uint32_t stale_at = later_facts(stale).chain_end + 0x100;
    stale.unused = {{stale_at, Bytes(0x40, 0x90)}};
    auto refusal = [](unsigned count, uint32_t offset) {
        char text[96];
        std::snprintf(text, sizeof text, "%u bytes that are not free at 0x%05X", count, offset);
        return std::string(text);
    };
    struct Case {
        const char* what;
        LaterLayout layout;
        std::string refusal;
    } cases[] = {
        {"stray bytes", stray, refusal(3, later_facts(stray).chain_end + 1)},
        {"a stale copy in the free area", stale, refusal(0x40, stale_at)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.layout);
        f.put("NEW.BIN", data);
        ToolRun r = f.run({"/err", "img.bin", "/oem1", "NEW.BIN"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(unwrapped(r.out).find(c.refusal + " (kept); --overwrite-unused writes over them\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(f.now(), f.image);

        r = f.run({"img.bin", "/oem1", "NEW.BIN", "--overwrite-unused"});
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes now = f.now();
        ChainCheck chain = check_later_chain(now, c.layout);
        ASSERT_TRUE(chain.ended);
        ASSERT_EQ(chain.entries.size(), 6u);
        EXPECT_EQ(chain.entries.back().stored, added);
        EXPECT_EQ(chain.end_offset, later_facts(c.layout).chain_end + added.size());
        EXPECT_TRUE(later_g_matches(now, c.layout) && later_c1_matches(now, c.layout) && later_c2_matches(now, c.layout));
    }
    // An add that fits before the stale copy leaves it as it was.
    Fixture f(stale);
    f.put("SMALL.BIN", Bytes(0x10, 0x41));
    ASSERT_EQ(f.run({"img.bin", "/oem1", "SMALL.BIN"}).status, 0);
    Bytes now = f.now();
    EXPECT_TRUE(std::equal(now.begin() + stale_at, now.begin() + stale_at + 0x40, f.image.begin() + stale_at));
    EXPECT_EQ(check_later_chain(now, stale).entries.size(), 6u);
}

uint8_t sum_of(const Bytes& b, uint32_t from, uint32_t to) {
    unsigned s = 0;
    for (uint32_t i = from; i < to; ++i) s += b[i];
    return static_cast<uint8_t>(s);
}

// Each byte off alone: C1 sums G and C2 sums C1, so the bytes a changed one
// counts in are set again from their rules, as a maker's tool would leave them.
TEST(LaterRuns, VerifyFindsEachChecksumByteOff) {
    const LaterLayout l = later();
    const LaterFacts facts = later_facts(l);
    const uint32_t a = facts.checksum_offset;
    const std::pair<const char*, uint32_t> cases[] = {{"checksum_g", facts.g_offset}, {"checksum_c1", a}, {"checksum_c2", a + 1}};
    for (const auto& [check, offset] : cases) {
        SCOPED_TRACE(check);
        Fixture f(l);
        Bytes b = f.image;
        b[offset] ^= 0x5A;
        if (offset < a) b[a] = sum_of(b, 0, a);
        if (offset < a + 1) b[a + 1] = sum_of(b, facts.block_start, a + 1);
        f.put("img.bin", b);
        ToolRun r = f.run({"--verify", "img.bin"});
        EXPECT_EQ(r.status, 1);
        char text[160];
        const char* name = offset == facts.g_offset ? "G" : offset == a ? "C1" : "C2";
        std::snprintf(text, sizeof text, "BAD  checksum byte %s at file offset %05Xh is %02X, expected %02X", name, offset,
                      b[offset], f.image[offset]);
        EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
        JsonValue doc = json_document(f.run({"--verify", "--json", "img.bin"}).out);
        ASSERT_EQ(doc["problems"].size(), 1u);
        EXPECT_EQ(doc["problems"][0]["check"].str(), check);
        EXPECT_FALSE(doc["ok"].truth());
    }
    // A sound image is ok; its stray bytes and a flagged image's unknown rule are notes.
    LaterLayout stray = later(0x80000, true);
    stray.stray_after_end = {0x12};
    Fixture f(stray);
    ToolRun r = f.run({"--verify", "img.bin"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("info 1 bytes after the chain's end are not FF"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("info C1 and C2 not checked: checksum rule of this record style not known\n"), std::string::npos);
    EXPECT_NE(r.out.find("img.bin: ok, 5 elements checked, 0 warnings\n"), std::string::npos);
}

TEST(LaterRuns, FixChecksumSetsGC1AndC2) {
    LaterLayout l = later(0x60000);
    l.g = 0x00;
    l.fix_checksum = false;
    Fixture f(l);
    ToolRun r = f.run({"--fix-checksum", "img.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    const LaterFacts facts = later_facts(l);
    char g_line[96];
    std::snprintf(g_line, sizeof g_line, "img.bin: checksum byte G at file offset %05Xh set to ", facts.g_offset);
    EXPECT_NE(r.out.find(g_line), std::string::npos) << r.out;
    LaterLayout right = l;
    right.g.reset();
    right.fix_checksum = true;
    EXPECT_EQ(f.now(), build_later_image(right));
    r = f.run({"--fix-checksum", "img.bin"});
    EXPECT_NE(r.out.find("is right"), std::string::npos);
    EXPECT_NE(r.out.find("are right"), std::string::npos);
    // A run that only reads leaves wrong bytes as they are.
    Fixture g(l);
    ASSERT_EQ(g.run({"img.bin", "/vga", "extract"}, "out.bin\n").status, 0);
    EXPECT_EQ(g.now(), g.image);
}

TEST(LaterRuns, FlaggedImagesRefuseEdits) {
    const LaterLayout l = later(0x80000, true);
    Fixture f(l);
    f.put("NEW.BIN", text_bytes(0x100));
    const std::vector<std::vector<std::string>> edits = {
        {"img.bin", "/oem1", "NEW.BIN"}, {"img.bin", "/vga", "release"}, {"--fix-checksum", "img.bin"},
        {"img.bin", "/d", "--fix-checksum"}, {"img.bin", "/oem1", "NEW.BIN", "--output=out.bin"}};
    for (const std::vector<std::string>& args : edits) {
        SCOPED_TRACE(args[1]);
        ToolRun r = f.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "img.bin: edits of this boot-block record style are not supported; nothing written\n");
        EXPECT_EQ(f.now(), f.image);
        EXPECT_FALSE(std::filesystem::exists(f.dir.file("out.bin")));
    }
    EXPECT_EQ(f.run({"img.bin", "/d"}).status, 0);
}

// An untouched folder builds byte for byte, flagged too; an edited one as
// the release and add of the same files would.
TEST(LaterRuns, FolderRoundTrip) {
    for (const LaterLayout& l : {later(0x40000), later(0x80000), later(0x80000, true)}) {
        SCOPED_TRACE(std::to_string(l.size) + (l.flagged ? " flagged" : " plain"));
        Fixture f(l);
        ToolRun r = f.run({"img.bin", "--extract-all=tree"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::filesystem::exists(f.dir.file("tree/SYSTEM.BIN")));
        r = f.run({"--build=tree", "--output=built.bin"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file_bytes(f.dir.file("built.bin")), f.image);
    }
    const LaterLayout l = later();
    Fixture f(l);
    ASSERT_EQ(f.run({"img.bin", "--extract-all=tree"}).status, 0);
    const Bytes changed = text_bytes(0x1000);
    f.put("tree/OEM0.BIN", changed);
    ToolRun r = f.run({"--build=tree", "--output=built.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::filesystem::create_directory(f.dir.file("new"));
    f.put("new/OEM0.BIN", changed);
    f.put("new/img.bin", f.image);
    ToolRun edit = run_tool_process(TARVEN_BINARY, f.dir.file("new"), {"img.bin", "/oem0", "OEM0.BIN"});
    ASSERT_EQ(edit.status, 0) << edit.err;
    EXPECT_EQ(read_file_bytes(f.dir.file("built.bin")), read_file_bytes(f.dir.file("new/img.bin")));
    EXPECT_EQ(read_file_bytes(f.dir.file("built.bin")),
              expected_image(l, {l.chain[0], l.chain[1], l.chain[2], packed_member("OEM0.BIN", changed, 0x4012)}, f.image));

    // A flagged folder builds only as it is.
    Fixture flagged(later(0x80000, true));
    ASSERT_EQ(flagged.run({"img.bin", "--extract-all=tree"}).status, 0);
    flagged.put("tree/OEM0.BIN", changed);
    r = flagged.run({"--build=tree", "--output=built.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("base.bin: edits of this boot-block record style are not supported; nothing written\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(flagged.dir.file("built.bin")));
}

}  // namespace
