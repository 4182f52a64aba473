// The planar logo's tag through the built tool: logos of another board's tag
// read as logos, an add of a bitmap takes the tag the image's logos carry
// (and says so when it has none to copy on another maker's image), and a
// folder's build keeps the tag of the logo it rebuilds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "builder.h"
#include "epa_fixtures.h"
#include "json_reader.h"
#include "image_run.h"
#include "ops/convert/logo_bitmap.h"
#include "run_tool.h"

namespace {

constexpr uint16_t LOGO_ID = 0x4000;
constexpr uint16_t LOGO1_ID = 0x4011;
constexpr uint16_t EPA_ID = 0x4002;

const std::string NOTICE_TAIL = ": the logo gets the tag QRBM; boards draw only a logo with their own tag (none in the image to copy)\n";

Bytes fixture_bitmap() { return read_file_bytes(std::string(TARVEN_SOURCE_DIR) + "/tests/ops/fixtures/three20x3.bmp"); }

// The first four bytes of the component's data: its tag when it is a logo.
std::string tag_of(const ImageRun& r, const Bytes& image, uint16_t id) {
    Bytes d = r.data_of(image, id);
    return std::string(d.begin(), d.begin() + std::min<size_t>(4, d.size()));
}

// The logos the tests mix: planar with two boards' tags, planar with a tag
// of the wrong form, and data of no planar layout.
Bytes zv_logo() { return stored_member("LOGO.BIN", planar_logo_bytes("ZVBM", 16, 4), LOGO_ID); }
Bytes yx_epa() { return stored_member("EPA.BIN", planar_logo_bytes("YXBM", 16, 14), EPA_ID); }
Bytes lower_tag_logo() { return stored_member("LOW.BIN", planar_logo_bytes("zvBM", 16, 4), 0x4020); }
Bytes raw_logo(uint16_t id) { return stored_member("RAW.BIN", text_bytes(300), id); }

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(LogoTag, AddTakesTheReplacedLogosTagElseTheFirstElseQrbm) {
    const Bytes cells_epa = stored_member("CELLS.BIN", epa_fixture::logo_17x6(epa_fixture::icon_bytes(4)), EPA_ID);
    const std::vector<Bytes> no_planar = {raw_logo(LOGO1_ID), lower_tag_logo(), cells_epa};
    // An executable whose load image is the bitmap: the "/epa" default.
    Bytes epa_exe(32, 0);
    epa_exe[0] = 'M';
    epa_exe[1] = 'Z';
    epa_exe[8] = 2;
    const Bytes bmp = fixture_bitmap();
    epa_exe.insert(epa_exe.end(), bmp.begin(), bmp.end());
    struct Case {
        const char* what;
        std::vector<Bytes> chain;
        std::string word;  // the signature's word; "" for an image without the signature
        std::vector<std::string> args;
        uint16_t id;
        const char* tag;
        std::string notice;  // the name the line gives; "" for none
    } cases[] = {
        {"the replaced logo's, though another planar logo comes first", {yx_epa(), zv_logo()}, "Zelvor",
         {"/logo", "NEW.BMP"}, LOGO_ID, "ZVBM", ""},
        {"the replaced planar EPA logo's", {zv_logo(), yx_epa()}, "Zelvor", {"/epa", "NEW.BMP"}, EPA_ID, "YXBM", ""},
        {"the first planar logo's, the replaced one being no planar logo", {raw_logo(LOGO1_ID), yx_epa(), zv_logo()},
         "Zelvor", {"/logo1", "NEW.BMP"}, LOGO1_ID, "YXBM", ""},
        {"none to copy on another maker's image: QRBM, said", no_planar, "Zelvor", {"/logo", "NEW.BMP"}, LOGO_ID,
         "QRBM", "NEW.BMP"},
        {"none to copy on an image of the Quarn word: QRBM, nothing said", no_planar, "Quarn", {"/logo", "NEW.BMP"},
         LOGO_ID, "QRBM", ""},
        {"none to copy on an image without the signature: nothing said", no_planar, "", {"/logo", "NEW.BMP"}, LOGO_ID,
         "QRBM", ""},
        {"the /epa default's bitmap, named as the load image", {raw_logo(LOGO1_ID)}, "Zelvor", {"/epa"}, EPA_ID, "QRBM",
         "QUARNEPA.BIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageRun r(c.chain, c.word.empty() ? "Quarn" : c.word, !c.word.empty());
        r.put("NEW.BMP", bmp);
        r.put("QUARNEPA.EXE", epa_exe);
        std::vector<std::string> args = {"img.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun run = r.run(args);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(tag_of(r, r.now(), c.id), c.tag);
        if (c.notice.empty())
            EXPECT_EQ(run.err.find("the logo gets the tag"), std::string::npos) << run.err;
        else
            EXPECT_NE(run.err.find(c.notice + NOTICE_TAIL), std::string::npos) << run.err;
    }
}

TEST(LogoTag, ReadersAndTheFolderRoundTripKeepAnotherBoardsTag) {
    ImageRun r({zv_logo(), yx_epa(), lower_tag_logo()}, "Zelvor");
    ToolRun listing = r.run({"--json", "img.bin", "/d"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(json_document(listing.out)["components"][2]["form"].str(), "planar");

    ToolRun all = r.run({"img.bin", "--extract-all=out"});
    ASSERT_EQ(all.status, 0) << all.out << all.err;
    JsonValue manifest = json_document(text(read_file_bytes(r.dir.file("out/manifest.json"))));
    EXPECT_EQ(manifest["files"][1]["file"].str(), "LOGO.BIN.bmp");
    EXPECT_EQ(manifest["files"][1]["form"].str(), "bitmap");
    EXPECT_EQ(manifest["files"][3]["form"].str(), "raw");  // "zvBM" is no tag a board draws
    // The planar EPA logo is a bitmap too, under the layout's name.
    EXPECT_EQ(manifest["files"][2]["file"].str(), "EPA.BIN.bmp");
    EXPECT_EQ(manifest["files"][2]["form"].str(), "planar");
    EXPECT_EQ(read_file_bytes(r.dir.file("out/EPA.BIN.bmp")), *logo_bitmap(planar_logo_bytes("YXBM", 16, 14), true));
    ToolRun same = r.run({"--build=out", "--output=same.bin"});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(read_file_bytes(r.dir.file("same.bin")), r.before);

    // Edited logo and EPA bitmaps are built as "/logo" and "/epa" with them
    // make the image: planar, with the tag of the logo each replaces, and
    // nothing said.
    write_file_bytes(r.dir.file("out/LOGO.BIN.bmp"), fixture_bitmap());
    write_file_bytes(r.dir.file("out/EPA.BIN.bmp"), fixture_bitmap());
    ToolRun edited = r.run({"--build=out", "--output=edited.bin"});
    ASSERT_EQ(edited.status, 0) << edited.err;
    EXPECT_EQ(edited.err.find("the logo gets the tag"), std::string::npos) << edited.err;
    Bytes built = read_file_bytes(r.dir.file("edited.bin"));
    EXPECT_EQ(tag_of(r, built, LOGO_ID), "ZVBM");
    EXPECT_EQ(tag_of(r, built, EPA_ID), "YXBM");
    r.put("LOGO.BIN.bmp", fixture_bitmap());
    r.put("EPA.BIN.bmp", fixture_bitmap());
    ASSERT_EQ(r.run({"img.bin", "/logo", "LOGO.BIN.bmp", "/epa", "EPA.BIN.bmp"}).status, 0);
    EXPECT_EQ(built, r.now());
}

TEST(LogoTag, BuildWithNoTagToCopySaysSo) {
    ImageRun r({raw_logo(LOGO_ID)}, "Zelvor");
    ASSERT_EQ(r.run({"img.bin", "--extract-all=out"}).status, 0);
    write_file_bytes(r.dir.file("out/RAW.BIN"), fixture_bitmap());
    ToolRun built = r.run({"--build=out", "--output=new.bin"});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_NE(built.err.find("out/RAW.BIN" + NOTICE_TAIL), std::string::npos) << built.err;
    EXPECT_EQ(tag_of(r, read_file_bytes(r.dir.file("new.bin")), LOGO_ID), "QRBM");
}

}  // namespace
