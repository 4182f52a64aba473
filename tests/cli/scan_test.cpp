// --scan as whole runs: images at any offset of larger files (behind a stub,
// in a read-out of 0xFF bytes, two copies, the later layout), found once
// each and described as the listing of the image cut out describes it.
#include <gtest/gtest.h>

#include "builder.h"
#include "json_reader.h"
#include "run_tool.h"

namespace {

const std::string TOOL = TARVEN_BINARY;

Bytes later_image() {
    LaterLayout l;
    l.chain = {packed_member("XGROUP.BIN", text_bytes(0x3000), 0x407F),
               packed_member("OEM0.BIN", text_bytes(0x2800), 0x4012)};
    return build_later_image(l);
}

struct Fixture {
    ScratchDir dir;
    Bytes halves = build_image(vga_and_logo_layout());
    Bytes later = later_image();
    Fixture() {
        Bytes stub = executable_stub(30000);
        Bytes after = text_bytes(5000);
        Bytes behind = stub;
        behind.insert(behind.end(), halves.begin(), halves.end());
        behind.insert(behind.end(), after.begin(), after.end());
        put("at40.bin", file_holding(0x80000, 0xFF, {{0x40000, halves}}));
        put("two.bin", file_holding(0x80000, 0xFF, {{0, halves}, {0x40000, halves}}));
        put("stub.exe", behind);
        put("none.bin", file_holding(0x80000, 0xFF, {}));
        put("later.bin", file_holding(0x100000, 0xFF, {{0x60000, later}}));
        put("halves.bin", halves);
        put("later_alone.bin", later);
    }
    void put(const std::string& name, const Bytes& b) const { write_file_bytes(dir.file(name), b); }
    ToolRun run(const std::vector<std::string>& args) const { return run_tool_process(TOOL, dir.path, args); }
};

TEST(Scan, TextFindsEachImageAtItsOffset) {
    Fixture f;
    ToolRun r = f.run({"--quiet", "--scan", "at40.bin", "two.bin", "stub.exe", "none.bin", "later.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "at40.bin: 0x40000: 256 KB, halves layout, 3 components\n"
              "two.bin: 0x0: 256 KB, halves layout, 3 components\n"
              "two.bin: 0x40000: 256 KB, halves layout, 3 components\n"
              "stub.exe: 0x7530: 256 KB, halves layout, 3 components\n"
              "none.bin: no image of this family\n"
              "later.bin: 0x60000: 256 KB, later layout, plain record, 3 components\n");
}

TEST(Scan, StatusOneWhenNoFileHeldAnImage) {
    Fixture f;
    f.put("short.bin", Bytes(100, 0));
    ToolRun r = f.run({"--quiet", "--scan", "none.bin", "short.bin", "missing.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "none.bin: no image of this family\nshort.bin: no image of this family\n"
                     "missing.bin: no image of this family\n");
    EXPECT_EQ(r.err, "missing.bin file not found\n");
    ToolRun bare = f.run({"--scan"});
    EXPECT_EQ(bare.status, 2);
    EXPECT_NE(bare.err.find("--scan needs"), std::string::npos) << bare.err;
    ToolRun mixed = f.run({"--scan", "--verify", "at40.bin"});
    EXPECT_EQ(mixed.status, 2);
}

// Each JSON line names its file; each image's fields agree with the JSON
// listing of that image as a file of its own.
TEST(Scan, JsonLinesAgreeWithTheListingOfTheImageAlone) {
    Fixture f;
    ToolRun r = f.run({"--scan", "--json", "later.bin", "stub.exe", "none.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<JsonValue> docs = json_documents(r.out);
    ASSERT_EQ(docs.size(), 3u) << r.out;
    struct Expect {
        const char* file;
        int64_t offset;
        const char* alone;
        const char* layout;
        bool has_record;
    };
    const Expect table[] = {{"later.bin", 0x60000, "later_alone.bin", "later", true},
                            {"stub.exe", 30000, "halves.bin", "halves", false}};
    for (size_t k = 0; k < 2; ++k) {
        const Expect& e = table[k];
        SCOPED_TRACE(e.file);
        EXPECT_EQ(docs[k]["file"].str(), e.file);
        ASSERT_EQ(docs[k]["images"].size(), 1u);
        const JsonValue& image = docs[k]["images"][0];
        JsonValue listing = json_document(f.run({"--json", e.alone}).out);
        EXPECT_EQ(image["offset"].num(), e.offset);
        EXPECT_EQ(image["size"].num(), listing["size"].num());
        EXPECT_EQ(image["layout"].str(), e.layout);
        EXPECT_EQ(image["layout"].str(), listing["layout"]["kind"].str());
        if (e.has_record) EXPECT_EQ(image["record"].str(), listing["layout"]["record"].str());
        else EXPECT_TRUE(image["record"].is_null());
        const JsonValue& components = listing["components"];
        EXPECT_EQ(image["components"].num(), static_cast<int64_t>(components.size()));
        EXPECT_EQ(image["system_bios"].str(), components[0]["name"].str());
    }
    EXPECT_EQ(docs[2]["file"].str(), "none.bin");
    EXPECT_EQ(docs[2]["images"].size(), 0u);
}

}  // namespace
