// The second checksum byte (A + 1) as a whole process: --verify, --json and
// --fix-checksum read and set it by the block the record gives (the record
// block or the 4 KB page), and an edit whose bytes lie inside that block sets
// it from the edited bytes when it held before.
#include <gtest/gtest.h>

#include <cstdio>

#include "builder.h"
#include "json_reader.h"
#include "run_tool.h"

namespace {

const std::string BANNER = "Tarven V1.32\n";

std::string hex(const char* fmt, unsigned v) {
    char text[96];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

struct Fixture {
    ScratchDir dir;
    explicit Fixture(const Bytes& image) { write_file_bytes(dir.file("img.bin"), image); }
    ToolRun run(const std::vector<std::string>& args) { return run_tool_process(TARVEN_BINARY, dir.path, args); }
    Bytes now() const { return read_file_bytes(dir.file("img.bin")); }
};

// The decompression block at `decompression` with boot code before it, and
// record byte 0x18 = n.
ImageLayout page_layout(uint32_t size, uint16_t decompression, uint8_t n) {
    ImageLayout l;
    l.size = size;
    l.decompression_at = decompression;
    l.record_kb = n;
    l.code_before_decompression = text_bytes(0x200);
    l.system_bios = stored_member("SYSTEM.BIN", random_bytes(0x6000, 1), 0x5000);
    l.chain = {stored_member("vga.rom", option_rom(0x1234, 0x1111, 4096, 2), 0x4080)};
    return l;
}

// 128 KB whose compressed area reaches into the 4 KB page of the checksum
// bytes: area end B600h, the decompression block at BC00h, so A = 1BFFEh and
// the page begins at 1B000h; last.bin, the chain's last component, lies
// partly inside it. With n = 1 the record block is 1BC00h to 1BFFEh, clear of
// the chain.
ImageLayout chain_in_page_layout(uint8_t n) {
    ImageLayout l;
    l.size = 0x20000;
    l.decompression_at = 0xBC00;
    l.area_end_field = 0xB600;
    l.record_kb = n;
    l.code_before_decompression = text_bytes(0x100);
    l.system_bios = stored_member("BIOS.BIN", random_bytes(0x8000, 3), 0x5000);
    l.chain = {stored_member("fill.bin", random_bytes(0xA000, 4), 0x4012),
               stored_member("last.bin", random_bytes(0x1200, 5), 0x4013)};
    return l;
}

bool changed_between(const Bytes& before, const Bytes& after, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i)
        if (before[i] != after[i]) return true;
    return false;
}

TEST(ChecksumPage, VerifyAndFixByTheRecordsForm) {
    struct Case {
        const char* what;
        ImageLayout layout;
        const char* form;
        uint32_t start;
    } cases[] = {
        {"256 KB, a record block of 2 KB", page_layout(0x40000, 0xC800, 2), "record block", 0x3C800},
        {"128 KB, a record block of 3 KB", page_layout(0x20000, 0xC400, 3), "record block", 0x1C400},
        {"N does not fit: the 4 KB page", page_layout(0x40000, 0xC800, 3), "4 KB page", 0x3C000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t a = *image_checksum_offset(c.layout);
        const bool record = std::string(c.form) == "record block";
        const Bytes clean = build_image(c.layout);
        ImageLayout other_layout = c.layout;
        other_layout.page_sum = record ? ImageLayout::PageSum::page_4k : ImageLayout::PageSum::record_block;
        const Bytes other = build_image(other_layout);
        ASSERT_NE(other[a + 1], clean[a + 1]);
        const std::string block = hex(" (the sum of the record block %05Xh", c.start) + hex(" to %05Xh)", a);

        Fixture f(clean);
        ToolRun ok = f.run({"--verify", "img.bin"});
        EXPECT_EQ(ok.status, 0) << ok.out;
        EXPECT_NE(ok.out.find(hex("\nok   second checksum byte at file offset %05Xh", a + 1) + hex(" is %02X", clean[a + 1]) +
                              (record ? block : "") + "\n"),
                  std::string::npos)
            << ok.out;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--verify", "--json", "img.bin"}, {"--json", "img.bin", "/d"}}) {
            JsonValue doc = json_document(f.run(args).out);
            EXPECT_EQ(doc["checksum"]["page_form"].str(), c.form) << args[1];
            EXPECT_EQ(doc["checksum"]["page_start"].num(), c.start);
            EXPECT_TRUE(doc["checksum"]["page_ok"].truth());
        }

        // Made by the other form: the record's form says it is wrong, and the fix sets it so.
        Fixture g(other);
        ToolRun bad = g.run({"--verify", "img.bin"});
        EXPECT_EQ(bad.status, 1);
        EXPECT_NE(bad.out.find(hex("\nBAD  second checksum byte at file offset %05Xh", a + 1) + hex(" is %02X", other[a + 1]) +
                               hex(", expected %02X", clean[a + 1]) + (record ? block : " (the sum of its 4 KB page)") + "\n"),
                  std::string::npos)
            << bad.out;
        JsonValue doc = json_document(g.run({"--verify", "--json", "img.bin"}).out);
        EXPECT_FALSE(doc["checksum"]["page_ok"].truth());
        EXPECT_EQ(doc["checksum"]["page_expected"].num(), clean[a + 1]);
        ASSERT_EQ(doc["problems"].size(), 1u);
        EXPECT_EQ(doc["problems"][0]["check"].str(), "checksum_page");
        ToolRun fixed = g.run({"--fix-checksum", "img.bin"});
        EXPECT_EQ(fixed.status, 0) << fixed.err;
        EXPECT_EQ(fixed.out, BANNER + hex("img.bin: checksum bytes at file offset %05Xh", a) +
                                 hex(" set to %02X", clean[a]) + hex(" %02X", clean[a + 1]) + hex(" (were %02X", other[a]) +
                                 hex(" %02X)\n", other[a + 1]));
        EXPECT_EQ(g.now(), clean);
    }
}

// Chain bytes inside the 4 KB page: moving byte A + 1 with byte A would leave
// it wrong, so one that held is set from the edited page. A record block
// clear of the chain stays right; a byte that did not hold moves with A.
TEST(ChecksumPage, AnEditInsideTheBlock) {
    const std::vector<std::string> release = {"img.bin", "/oem1", "release"};
    struct Case {
        const char* what;
        uint8_t n;
        bool held;
        std::vector<std::string> args;
    } cases[] = {
        {"4 KB page, a release inside it", 0xFF, true, release},
        {"4 KB page, an add inside it", 0xFF, true, {"img.bin", "/oem2", "ADD.BIN"}},
        {"record block, a release in the 4 KB page before it", 1, true, release},
        {"4 KB page that did not hold, a release inside it", 0xFF, false, release},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageLayout l = chain_in_page_layout(c.n);
        const uint32_t a = *image_checksum_offset(l), page_4k = a + 2 - 0x1000, start = *image_page_start(l);
        ASSERT_EQ(start, c.n == 1 ? 0x1BC00u : page_4k);
        Bytes before = build_image(l);
        if (!c.held) before[a + 1] = static_cast<uint8_t>(before[a + 1] + 1);
        Fixture f(before);
        write_file_bytes(f.dir.file("ADD.BIN"), text_bytes(3000));
        ToolRun run = f.run(c.args);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        Bytes after = f.now();
        // The edit reached into the 4 KB page, but not into the record block.
        ASSERT_TRUE(changed_between(before, after, page_4k, a));
        EXPECT_FALSE(changed_between(before, after, 0x1BC00, a));
        EXPECT_TRUE(checksum_byte_matches(after, a));
        if (c.held) {
            EXPECT_TRUE(checksum_page_matches(after, a, start));
            ToolRun verify = f.run({"--verify", "img.bin"});
            EXPECT_EQ(verify.status, 0) << verify.out;
        } else {
            EXPECT_EQ(after[a + 1], static_cast<uint8_t>(before[a + 1] + after[a] - before[a]));
        }
    }
}

// --build's checksum fix follows the same rule: a changed component inside
// the 4 KB page leaves byte A + 1 the page's sum.
TEST(ChecksumPage, ABuildInsideTheBlock) {
    const ImageLayout l = chain_in_page_layout(0xFF);
    const uint32_t a = *image_checksum_offset(l), start = *image_page_start(l);
    const Bytes image = build_image(l);
    Fixture f(image);
    ASSERT_EQ(f.run({"img.bin", "--extract-all=tree"}).status, 0);
    write_file_bytes(f.dir.file("tree/last.bin"), text_bytes(0x1200));
    ToolRun run = f.run({"--build=tree", "--output=new.bin"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    Bytes built = read_file_bytes(f.dir.file("new.bin"));
    ASSERT_TRUE(changed_between(image, built, start, a));
    EXPECT_TRUE(checksum_byte_matches(built, a));
    EXPECT_TRUE(checksum_page_matches(built, a, start));
}

}  // namespace
