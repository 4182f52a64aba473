// The readers over many images in one run: --json A B ... as JSON Lines,
// --verify A B ... with each report and the worst status. Each image's part
// is exactly what a run on it alone prints.
#include <gtest/gtest.h>

#include "builder.h"
#include "json_reader.h"
#include "run_tool.h"

namespace {

const std::string TOOL = TARVEN_BINARY;
const std::string BANNER = "Tarven V1.32\n";

struct Fixture {
    ScratchDir dir;
    Fixture() {
        ImageLayout l;
        l.system_bios = stored_member("system.bin", random_bytes(0x6000, 1), 0x5000);
        l.chain = {stored_member("one.rom", option_rom(0x1111, 0x0001, 0x2000, 2), 0x4080)};
        Bytes good = build_image(l);
        LaterLayout later;
        later.chain = {packed_member("OEM0.BIN", text_bytes(0x2800), 0x4012)};
        Bytes bad = good;
        bad[0x100] ^= 0x01;  // inside the system BIOS's stored bytes: its CRC no longer holds
        put("a.bin", good);
        put("b.bin", build_later_image(later));
        put("bad.bin", bad);
        put("none.bin", Bytes(0x40000, 0xFF));
    }
    void put(const std::string& name, const Bytes& b) const { write_file_bytes(dir.file(name), b); }
    ToolRun run(const std::vector<std::string>& args) const { return run_tool_process(TOOL, dir.path, args); }
    // What runs on each image alone print, banners taken out, and their worst status.
    ToolRun alone(const std::vector<std::string>& options, const std::vector<std::string>& images) const {
        ToolRun all{0, "", ""};
        for (const std::string& image : images) {
            std::vector<std::string> args = options;
            args.push_back(image);
            ToolRun one = run(args);
            if (one.out.compare(0, BANNER.size(), BANNER) == 0) one.out.erase(0, BANNER.size());
            all.out += one.out;
            all.err += one.err;
            all.status = std::max(all.status, one.status);
        }
        return all;
    }
};

TEST(ManyImages, JsonListingsAreOneLineEach) {
    Fixture f;
    ToolRun r = f.run({"--json", "a.bin", "b.bin", "none.bin"});
    ToolRun each = f.alone({"--json"}, {"a.bin", "b.bin", "none.bin"});
    EXPECT_EQ(r.out, each.out);
    EXPECT_EQ(r.err, each.err);
    EXPECT_EQ(r.status, each.status);
    EXPECT_EQ(r.status, 1);  // a file of no image is a failed listing, as alone
    std::vector<JsonValue> docs = json_documents(r.out);
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[0]["image"].str(), "a.bin");
    EXPECT_EQ(docs[1]["image"].str(), "b.bin");
    EXPECT_EQ(docs[1]["layout"]["kind"].str(), "later");
    EXPECT_EQ(docs[2]["image"].str(), "none.bin");
    EXPECT_EQ(f.run({"--json", "a.bin", "b.bin"}).status, 0);
}

TEST(ManyImages, VerifyReportsEachAndEndsWithTheWorstStatus) {
    Fixture f;
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> images;
        int status;
    };
    const Case cases[] = {
        {{"--verify"}, {"a.bin", "bad.bin", "b.bin"}, 1},
        {{"--verify"}, {"a.bin", "b.bin"}, 0},
        {{"--verify", "--json"}, {"bad.bin", "a.bin", "none.bin"}, 1},
        {{"--verify", "--quiet"}, {"missing.bin", "a.bin"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), c.images.begin(), c.images.end());
        SCOPED_TRACE(args[1] + " " + args.back());
        ToolRun r = f.run(args);
        ToolRun each = f.alone(c.options, c.images);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.status, each.status);
        // One banner for the run, then the reports as each run alone prints them.
        const bool banner = c.options.size() == 1;
        EXPECT_EQ(r.out, (banner ? BANNER : "") + each.out);
        EXPECT_EQ(r.err, each.err);
    }
    // A word that is an option is refused by name, as with one image.
    ToolRun mixed = f.run({"--verify", "a.bin", "b.bin", "/d"});
    EXPECT_EQ(mixed.status, 2);
    EXPECT_EQ(mixed.err, "tarven: --verify takes the image name alone, not '/d'\n");
}

}  // namespace
