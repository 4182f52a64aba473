// --at=OFFSET as whole runs: every operation on the image inside a larger
// file prints and does what it does on that image as a file of its own, and
// an edit leaves every byte around the image as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "builder.h"
#include "json_reader.h"
#include "run_tool.h"

namespace {

const std::string TOOL = TARVEN_BINARY;
constexpr size_t AT = 0x40000;

// Two folders: "in" holds img.bin, the image at 0x40000 of 512 KB of FFh
// (or behind a stub), "alone" an img.bin of the image by itself.
struct Fixture {
    ScratchDir dir;
    Bytes image = build_image(vga_and_logo_layout());
    Bytes file;
    explicit Fixture(Bytes whole = {}) {
        file = whole.empty() ? file_holding(0x80000, 0xFF, {{AT, image}}) : whole;
        std::filesystem::create_directory(dir.file("in"));
        std::filesystem::create_directory(dir.file("alone"));
        write_file_bytes(dir.file("in/img.bin"), file);
        write_file_bytes(dir.file("alone/img.bin"), image);
        for (const char* d : {"in", "alone"}) write_file_bytes(dir.file(std::string(d) + "/ADD.TXT"), text_bytes(0x900));
    }
    ToolRun in(std::vector<std::string> args, const std::string& at = "--at=0x40000") const {
        args.insert(args.begin(), at);
        return run_tool_process(TOOL, dir.file("in"), args);
    }
    ToolRun alone(const std::vector<std::string>& args) const { return run_tool_process(TOOL, dir.file("alone"), args); }
    Bytes in_now() const { return read_file_bytes(dir.file("in/img.bin")); }
    Bytes alone_now() const { return read_file_bytes(dir.file("alone/img.bin")); }
};

// The file with the edited image in place of the old one.
Bytes with_image(Bytes file, const Bytes& image, size_t at) {
    std::copy(image.begin(), image.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
}

TEST(AtOffset, EveryOperationSeesTheImageOfItsOwn) {
    const std::vector<std::vector<std::string>> runs = {
        {"img.bin", "/d"},
        {"--verify", "img.bin"},
        {"--verify", "--json", "img.bin"},
        {"--to=vga.out", "img.bin", "/vga", "extract"},
        {"--quiet", "img.bin", "/oem0", "ADD.TXT"},
        {"img.bin", "/vga", "release"},
        {"--fix-checksum", "img.bin"},
        {"--json", "img.bin", "/oem0", "ADD.TXT"},
        {"--extract-all=tree", "--quiet", "img.bin"},
    };
    for (const auto& args : runs) {
        Fixture f;
        SCOPED_TRACE(args[0] + " " + args.back());
        ToolRun in = f.in(args), alone = f.alone(args);
        EXPECT_EQ(in.status, alone.status) << in.err;
        // The JSON layout gives the image's place, and only that differs.
        std::string out = in.out;
        const std::string place = "\"at\":262144,";
        if (size_t at = out.find(place); at != std::string::npos) out.erase(at, place.size());
        EXPECT_EQ(out, alone.out);
        EXPECT_EQ(in.err, alone.err);
        // The bytes around the image stay; the image is edited as the one alone.
        EXPECT_EQ(f.in_now(), with_image(f.file, f.alone_now(), AT));
        if (args[0] == "--extract-all=tree") {
            EXPECT_EQ(read_file_bytes(f.dir.file("in/tree/base.bin")), f.image);
            EXPECT_EQ(read_file_bytes(f.dir.file("in/tree/one.rom")), read_file_bytes(f.dir.file("alone/tree/one.rom")));
        }
        if (args.back() == "extract") {
            EXPECT_EQ(read_file_bytes(f.dir.file("in/vga.out")), read_file_bytes(f.dir.file("alone/vga.out")));
        }
    }
}

TEST(AtOffset, JsonGivesTheImagesPlaceAndItsOwnOffsets) {
    Fixture f;
    JsonValue in = json_document(f.in({"--json", "img.bin"}).out);
    JsonValue alone = json_document(f.alone({"--json", "img.bin"}).out);
    EXPECT_EQ(in["layout"]["at"].num(), static_cast<int64_t>(AT));
    EXPECT_FALSE(alone["layout"].has("at"));
    EXPECT_EQ(in["size"].num(), static_cast<int64_t>(f.image.size()));
    EXPECT_EQ(in["components"][1]["file_offset"].num(), alone["components"][1]["file_offset"].num());
    EXPECT_EQ(in["checksum"]["offset"].num(), alone["checksum"]["offset"].num());
    // Decimal and auto name the same image.
    EXPECT_EQ(f.in({"--json", "img.bin"}, "--at=262144").out, f.in({"--json", "img.bin"}).out);
    EXPECT_EQ(f.in({"--json", "img.bin"}, "--at=auto").out, f.in({"--json", "img.bin"}).out);
}

TEST(AtOffset, BehindAStubTheFileKeepsItsOtherBytes) {
    Bytes whole = executable_stub(30000);
    Bytes image = build_image(vga_and_logo_layout()), after = text_bytes(5000);
    whole.insert(whole.end(), image.begin(), image.end());
    whole.insert(whole.end(), after.begin(), after.end());
    Fixture f(whole);
    ToolRun in = f.in({"--quiet", "img.bin", "/oem0", "ADD.TXT"}, "--at=auto");
    ToolRun alone = f.alone({"--quiet", "img.bin", "/oem0", "ADD.TXT"});
    ASSERT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(in.out, alone.out);
    EXPECT_NE(f.alone_now(), image);
    EXPECT_EQ(f.in_now(), with_image(whole, f.alone_now(), 30000));
}

// A later-layout image inside 1 MB: found by auto, checked, its checksum
// bytes set in place.
TEST(AtOffset, LaterLayoutInsideOneMegabyte) {
    LaterLayout l;
    l.chain = {packed_member("OEM0.BIN", text_bytes(0x2800), 0x4012)};
    Bytes image = build_later_image(l);
    Bytes broken = image;
    broken[later_facts(l).checksum_offset] ^= 0xFF;
    Fixture f(file_holding(0x100000, 0xFF, {{0x60000, broken}}));
    EXPECT_EQ(f.in({"--verify", "--quiet", "img.bin"}, "--at=auto").status, 1);
    ToolRun fix = f.in({"--fix-checksum", "img.bin"}, "--at=0x60000");
    EXPECT_EQ(fix.status, 0) << fix.err;
    EXPECT_EQ(f.in_now(), file_holding(0x100000, 0xFF, {{0x60000, image}}));
    JsonValue doc = json_document(f.in({"--json", "--verify", "img.bin"}, "--at=auto").out);
    EXPECT_TRUE(doc["ok"].truth());
    EXPECT_EQ(doc["layout"]["at"].num(), 0x60000);
}

TEST(AtOffset, RefusesWhereNoOneImageIsThere) {
    Bytes image = build_image(vga_and_logo_layout());
    Fixture two(file_holding(0x80000, 0xFF, {{0, image}, {AT, image}}));
    ToolRun any = two.in({"img.bin", "/d"}, "--at=auto");
    EXPECT_EQ(any.status, 1);
    EXPECT_EQ(any.err, "img.bin holds 2 images, at 0x0, 0x40000: give one with --at=OFFSET\n");
    EXPECT_EQ(two.in({"--verify", "--quiet", "img.bin"}).status, 0);
    struct Case {
        const char* at;
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    const Case cases[] = {
        {"--at=0x20000", {"img.bin", "/d"}, 1, "img.bin holds no image of this family at 0x20000 (see --scan)\n"},
        {"--at=0x20000", {"img.bin", "/oem0", "ADD.TXT"}, 1,
         "img.bin holds no image of this family at 0x20000 (see --scan)\n"},
        {"--at=0x20000", {"--verify", "img.bin"}, 1, "img.bin holds no image of this family at 0x20000 (see --scan)\n"},
        {"--at=4x", {"img.bin", "/d"}, 2, "tarven: option '--at' takes an offset (0x40000 or 262144) or auto, not '4x'\n"},
        {"--at=0x", {"img.bin", "/d"}, 2, "tarven: option '--at' takes an offset (0x40000 or 262144) or auto, not '0x'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at + std::string(" ") + c.args.back());
        ToolRun r = two.in(c.args, c.at);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(two.in_now(), two.file);
    Fixture none(Bytes(0x80000, 0xFF));
    ToolRun r = none.in({"img.bin", "/d"}, "--at=auto");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("img.bin holds no image of this family (see --scan)\n"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// The folder round trip of an image inside a larger file: the manifest keeps
// its place, --build writes the image alone, and --into puts it back into
// the file there, every other byte as it was.
TEST(AtOffset, FolderRoundTripIntoTheFile) {
    Fixture f;
    ToolRun extract = f.in({"--quiet", "img.bin", "--extract-all=tree"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    const Bytes text = read_file_bytes(f.dir.file("in/tree/manifest.json"));
    JsonValue manifest = json_document(std::string(text.begin(), text.end()));
    EXPECT_EQ(manifest["at"].num(), static_cast<int64_t>(AT));
    write_file_bytes(f.dir.file("in/tree/one.rom"), option_rom(0x1111, 0x0001, 0x2000, 9));
    const std::string in = f.dir.file("in");
    ToolRun alone = run_tool_process(TOOL, in, {"--quiet", "--build=tree", "--output=alone.bin"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    Bytes built = read_file_bytes(f.dir.file("in/alone.bin"));
    EXPECT_EQ(built.size(), f.image.size());
    EXPECT_NE(built, f.image);
    ToolRun into = run_tool_process(TOOL, in, {"--quiet", "--build=tree", "--into=img.bin"});
    ASSERT_EQ(into.status, 0) << into.err;
    EXPECT_EQ(f.in_now(), with_image(f.file, built, AT));

    // Nothing of the family there: the file stays as it was.
    write_file_bytes(f.dir.file("in/other.bin"), Bytes(0x80000, 0xFF));
    ToolRun none = run_tool_process(TOOL, in, {"--quiet", "--build=tree", "--into=other.bin"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "other.bin holds no image of this family of 262144 bytes at 0x40000: not put back (see --scan)\n");
    EXPECT_EQ(read_file_bytes(f.dir.file("in/other.bin")), Bytes(0x80000, 0xFF));
    // A folder of an image alone has no place to put it back at.
    ASSERT_EQ(f.alone({"--quiet", "img.bin", "--extract-all=tree"}).status, 0);
    ToolRun unplaced = run_tool_process(TOOL, f.dir.file("alone"), {"--quiet", "--build=tree", "--into=img.bin"});
    EXPECT_EQ(unplaced.status, 1);
    EXPECT_NE(unplaced.err.find("--into needs a folder of an image extracted with --at"), std::string::npos);
    EXPECT_EQ(f.in({"img.bin", "/d"}, "--into=x.bin").status, 2);
}

}  // namespace
