// EPA logos through the built tool: the layout an add makes (by the component
// it replaces, by --epa-form), the icon it takes, the refusals, and the
// layouts named by --json, --verify and --extract-all.
#include <gtest/gtest.h>

#include <string>

#include "builder.h"
#include "epa_fixtures.h"
#include "json_reader.h"
#include "ops/convert/epa_convert.h"
#include "image_run.h"
#include "ops/convert/logo_bitmap.h"
#include "run_tool.h"

namespace {

using namespace epa_fixture;

// Each test builds an image in a scratch folder through EpaRun, runs the built tool on it there,
// then judges the exit status, the two output streams and the bytes left on disk. Pictures start
// as character cells from the fixtures and are turned into bitmaps by the library's own converter,
// so the expected cells are known exactly. A bitmap has no place for the 70 icon bytes, which is
// why the tests give each source its own icon seed and check which one ends up in the image.
constexpr uint16_t EPA_ID = 0x4002;
constexpr uint16_t EPA1_ID = 0x4010;

// A planar EPA logo of 16 x 14 pixels, as the planar converter lays it out.
Bytes planar_logo() {
    // Width 16 and height 14 as little-endian words after the tag. A row takes 16 / 8 * 4 = 8
    // bytes over the four planes, so the whole is 8 + 112 + 4 + 48 = 172 bytes, the size the
    // verify test expects in its warning.
    Bytes d = {'Q', 'R', 'B', 'M', 16, 0, 14, 0};
    d.resize(8 + 8 * 14, 0x11);
    d.insert(d.end(), {'R', 'G', 'B', ' '});
    // 0x3F is 63, the highest value a palette entry may have; with 64 the data would no longer
    // count as a planar logo.
    d.resize(d.size() + 48, 0x3F);
    return d;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(EpaAdd, TheReplacedComponentOrEpaFormChoosesTheLayout) {
    const Bytes old_icon = icon_bytes(40), other_icon = icon_bytes(90), zeros(70, 0);
    // Three colours: the planar layout holds them too (the chart's 16 it would refuse).
    const Bytes picture = logo_17x6(icon_bytes(0));
    Bytes cells_old = logo_17x6(old_icon);
    struct Case {
        const char* what;
        std::vector<Bytes> chain;
        std::vector<std::string> args;
        uint16_t id;
        const Bytes* icon;  // null: planar expected
        bool warned;        // "holds no EPA icon"
    } cases[] = {
        {"cells replaced: cells with its icon", {stored_member("E.BIN", cells_old, EPA_ID)}, {"/epa", "NEW.BMP"}, EPA_ID,
         &old_icon, false},
        {"planar replaced: planar", {stored_member("E.BIN", planar_logo(), EPA_ID)}, {"/epa", "NEW.BMP"}, EPA_ID, nullptr,
         false},
        {"nothing replaced: planar, though another EPA is in cells",
         {stored_member("E.BIN", cells_old, EPA_ID)}, {"/epa1", "NEW.BMP"}, EPA1_ID, nullptr, false},
        {"--epa-form=planar over cells", {stored_member("E.BIN", cells_old, EPA_ID)},
         {"--epa-form=planar", "/epa", "NEW.BMP"}, EPA_ID, nullptr, false},
        {"--epa-form=cells over planar: the icon component's icon",
         {stored_member("E.BIN", planar_logo(), EPA_ID), stored_member("I.BIN", other_icon, 0x401C)},
         {"/epa", "NEW.BMP", "--epa-form", "cells"}, EPA_ID, &other_icon, false},
        {"--epa-form=cells with no icon anywhere: zeros", {stored_member("E.BIN", planar_logo(), EPA_ID)},
         {"--epa-form=cells", "/epa", "NEW.BMP"}, EPA_ID, &zeros, true},
    };
    for (const Case& c : cases) {
        ImageRun r(c.chain);
        r.put("NEW.BMP", epa_bitmap_from_cells(picture.data(), picture.size()));
        std::vector<std::string> args = {"img.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun run = r.run(args);
        EXPECT_EQ(run.status, 0) << c.what << run.out << run.err;
        Bytes added = r.data_of(c.id);
        if (c.icon) {
            Bytes expected(picture.begin(), picture.end() - 70);
            expected.insert(expected.end(), c.icon->begin(), c.icon->end());
            EXPECT_EQ(added, expected) << c.what;
        } else {
            EXPECT_EQ(text(Bytes(added.begin(), added.begin() + std::min<size_t>(4, added.size()))), "QRBM") << c.what;
        }
        EXPECT_EQ(run.err.find("img.bin holds no EPA icon: the 70 icon bytes are zeros\n") != std::string::npos, c.warned)
            << c.what << run.err;
    }
}

// The bitmap that --extract-all writes, added back to the image it came
// from, gives the image byte for byte; cells that would not come back so are
// written as they are.
TEST(EpaAdd, ExtractedBitmapAddedBackGivesTheSameImage) {
    Bytes cells = logo_17x6(icon_bytes(5));
    Bytes odd = cells;
    odd[2] = 0x11;  // cell 0 drawn blue on blue: its glyph can't be seen in a bitmap
    ImageRun r({packed_member("vga.rom", option_rom(0x1234, 0x1111, 4096, 1), 0x4080),
              stored_member("ODD.BIN", odd, EPA1_ID), packed_member("EPA.BIN", cells, EPA_ID)});
    ToolRun all = r.run({"img.bin", "--extract-all=out"});
    ASSERT_EQ(all.status, 0) << all.out << all.err;
    Bytes bmp = read_file_bytes(r.dir.file("out/EPA.BIN"));
    EXPECT_EQ(bmp, epa_bitmap_from_cells(cells.data(), cells.size()));
    JsonValue manifest = json_document(text(read_file_bytes(r.dir.file("out/manifest.json"))));
    const JsonValue* epa = nullptr;
    for (const JsonValue& f : manifest["files"].items)
        if (f["file"].str() == "EPA.BIN") epa = &f;
    ASSERT_NE(epa, nullptr);
    EXPECT_EQ((*epa)["form"].str(), "cells");
    EXPECT_EQ((*epa)["icon"].str().size(), 140u);
    EXPECT_EQ((*epa)["icon"].str().substr(0, 6), "050C13");  // icon_bytes(5): 5, 12, 19, ...
    EXPECT_EQ((*epa)["size"].num(), static_cast<int64_t>(bmp.size()));
    EXPECT_FALSE(manifest["files"][0].has("form"));  // the system BIOS: not an EPA element
    EXPECT_EQ(read_file_bytes(r.dir.file("out/ODD.BIN")), odd);
    EXPECT_EQ(manifest["files"][2]["form"].str(), "cells");
    EXPECT_FALSE(manifest["files"][2].has("icon"));
    // The untouched folder builds back into the image: the bitmap is what the extract writes for the cells.
    ToolRun built = r.run({"--build=out", "--output=new.bin"});
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_NE(built.out.find("identical to base.bin"), std::string::npos) << built.out;
    EXPECT_EQ(read_file_bytes(r.dir.file("new.bin")), r.before);

    // An edited bitmap builds what "/epa" with that bitmap makes of the image:
    // the character layout again, with the icon the manifest keeps.
    const Bytes chart = chart_10x4(icon_bytes(0));
    const Bytes edited = epa_bitmap_from_cells(chart.data(), chart.size());
    write_file_bytes(r.dir.file("out/EPA.BIN"), edited);
    ToolRun rebuilt = r.run({"--build=out", "--output=edited.bin"});
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    r.put("EPA.BIN", edited);
    ASSERT_EQ(r.run({"img.bin", "/epa", "EPA.BIN"}).status, 0);
    EXPECT_EQ(read_file_bytes(r.dir.file("edited.bin")), r.now());
    Bytes expected_cells = chart;
    std::copy(cells.end() - 70, cells.end(), expected_cells.end() - 70);
    EXPECT_EQ(r.data_of(EPA_ID), expected_cells);
    write_file_bytes(r.dir.file("img.bin"), r.before);

    r.put("EPA.BIN", bmp);
    ToolRun back = r.run({"img.bin", "/epa", "EPA.BIN"});
    EXPECT_EQ(back.status, 0) << back.out << back.err;
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(r.now(), r.before);
}

TEST(EpaAdd, RefusedBitmapsLeaveTheImageAndSayWhy) {
    const Bytes cells = logo_17x6(icon_bytes(1));
    auto plain = [](uint32_t w, uint32_t h) { return bitmap(w, h, text_colours(), [](uint32_t, uint32_t) { return 1; }); };
    struct Case {
        Bytes bmp;
        std::string err;
    } cases[] = {
        {plain(130, 84), "EPA.BMP is 130\u00D784: the character layout takes 8\u00D714 cells, e.g. 136\u00D784\n"},
        {plain(176, 14), "EPA.BMP is 176\u00D714: the character layout takes at most 20 cells across and 128 in all, not 22\u00D71\n"},
    };
    for (const Case& c : cases) {
        ImageRun r({stored_member("E.BIN", cells, EPA_ID)});
        r.put("EPA.BMP", c.bmp);
        ToolRun run = r.run({"img.bin", "/epa", "EPA.BMP"});
        EXPECT_EQ(r.now(), r.before) << c.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

TEST(EpaAdd, LostColoursAreCountedOnStandardError) {
    ImageRun r({stored_member("E.BIN", logo_17x6(icon_bytes(1)), EPA_ID)});
    // Black ring; a white cell with one red line of 6 pixels, in each of two cells.
    r.put("EPA.BMP", bitmap(16, 28, text_colours(), [](uint32_t x, uint32_t y) -> uint8_t {
              if (x % 8 == 0 || y % 14 == 0) return 0;
              return y == 3 && x < 8 ? 4 : y == 17 && x < 7 ? 4 : 15;
          }));
    ToolRun run = r.run({"img.bin", "/epa", "EPA.BMP"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("2 cells hold more than 2 colours: 13 pixels changed\n"), std::string::npos) << run.err;
}

TEST(EpaReaders, JsonAndVerifyNameEachEpaLayout) {
    Bytes wide = cells_data(21, 1, std::vector<Cell>(21, Cell{0x07, inner_glyph(1)}), icon_bytes(2));
    Bytes planar_more = planar_logo();
    planar_more.push_back(0);
    ImageRun r({stored_member("A.BIN", logo_17x6(icon_bytes(1)), EPA_ID), stored_member("B.BIN", planar_logo(), EPA1_ID),
              stored_member("C.BIN", icon_bytes(3), 0x401A), stored_member("D.BIN", text_bytes(300), 0x401B),
              stored_member("E.BIN", wide, 0x401C), stored_member("F.BIN", planar_more, 0x401F),
              stored_member("G.BIN", text_bytes(100), 0x4012)});
    ToolRun listing = r.run({"--json", "img.bin", "/d"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    JsonValue doc = json_document(listing.out);
    std::vector<std::string> forms;
    for (const JsonValue& c : doc["components"].items) forms.push_back(c.has("form") ? c["form"].str() : "-");
    EXPECT_EQ(forms, (std::vector<std::string>{"-", "cells", "planar", "icon", "raw", "cells", "planar", "-"}));

    ToolRun verify = r.run({"--verify", "img.bin"});
    EXPECT_EQ(verify.status, 0) << verify.out;
    for (const char* shown : {"A.BIN [cells 17x6]\n", "B.BIN [planar 16x14]\n", "C.BIN [icon]\n", "D.BIN [raw]\n",
                              "E.BIN [cells 21x1]: warning: 21x1 cells: the board draws at most 20 across and 128 in all, the rest wraps\n",
                              "F.BIN [planar 16x14]: warning: planar data of 172 bytes has 1 more after its palette\n",
                              "G.BIN\n", "img.bin: ok, 8 elements checked, 2 warnings\n"})
        EXPECT_NE(verify.out.find(shown), std::string::npos) << shown << "\n" << verify.out;

    ToolRun json_verify = r.run({"--verify", "--json", "img.bin"});
    JsonValue check = json_document(json_verify.out);
    EXPECT_EQ(check["elements"][1]["form"].str(), "cells");
    EXPECT_EQ(check["warnings"].size(), 2u);
    EXPECT_EQ(check["warnings"][0]["check"].str(), "epa_form");
    EXPECT_TRUE(check["ok"].truth());
}

// --extract-all writes a planar EPA logo as the bitmap it draws, and data
// that is no bitmap under a name that does not claim one; the untouched
// folder, and one of an older extract with the planar data as it is, build
// back byte for byte, and an edited bitmap builds what "/epa" makes of it.
TEST(EpaFolder, PlanarLogosAreBitmapsAndOtherDataNoBitmapNames) {
    Bytes planar_more = planar_logo();
    planar_more.push_back(0);
    const Bytes real_bitmap = bitmap(8, 14, text_colours(), [](uint32_t x, uint32_t) { return x & 1; });
    const Bytes other_logo = text_bytes(500);
    ImageRun r({packed_member("EPA.BMP", planar_logo(), EPA_ID), stored_member("MORE.BMP", planar_more, EPA1_ID),
              stored_member("ICON.BMP", icon_bytes(4), 0x401C), stored_member("PIC.BMP", real_bitmap, 0x401D),
              stored_member("L.bmp", other_logo, 0x4000)});
    ToolRun all = r.run({"img.bin", "--extract-all=out"});
    ASSERT_EQ(all.status, 0) << all.out << all.err;
    JsonValue manifest = json_document(text(read_file_bytes(r.dir.file("out/manifest.json"))));
    struct Expect {
        const char* file;
        const char* form;
        Bytes bytes;
    };
    const Expect expected[] = {
        {"EPA.BMP", "planar", *logo_bitmap(planar_logo(), true)},
        {"MORE.BIN", "raw", planar_more},      // bytes after the palette: no bitmap would bring them back
        {"ICON.BIN", "icon", icon_bytes(4)},
        {"PIC.BMP", "raw", real_bitmap},      // bytes of a bitmap keep the name that says so
        {"L.bin", "raw", other_logo},
    };
    ASSERT_EQ(manifest["files"].size(), 6u);
    for (size_t k = 0; k < 5; ++k) {
        const JsonValue& f = manifest["files"][k + 1];
        SCOPED_TRACE(expected[k].file);
        EXPECT_EQ(f["file"].str(), expected[k].file);
        EXPECT_EQ(f["form"].str(), expected[k].form);
        EXPECT_EQ(read_file_bytes(r.dir.file("out/" + f["file"].str())), expected[k].bytes);
    }
    ToolRun same = r.run({"--build=out", "--output=same.bin"});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.out.find("identical to base.bin"), std::string::npos) << same.out;
    EXPECT_EQ(read_file_bytes(r.dir.file("same.bin")), r.before);

    // A folder of an older extract holds the planar data as it is.
    write_file_bytes(r.dir.file("out/EPA.BMP"), planar_logo());
    ToolRun older = r.run({"--build=out", "--output=older.bin"});
    ASSERT_EQ(older.status, 0) << older.err;
    EXPECT_EQ(read_file_bytes(r.dir.file("older.bin")), r.before);

    // Edited, under --epa-form=cells even: planar again, with the logo's tag.
    const Bytes edited = bitmap(16, 14, text_colours(), [](uint32_t x, uint32_t y) { return (x + y) % 5 + 9; });
    write_file_bytes(r.dir.file("out/EPA.BMP"), edited);
    ToolRun built = r.run({"--build=out", "--output=edited.bin", "--epa-form=cells"});
    ASSERT_EQ(built.status, 0) << built.err;
    r.put("EPA.BMP", edited);
    ASSERT_EQ(r.run({"img.bin", "/epa", "EPA.BMP"}).status, 0);
    EXPECT_EQ(read_file_bytes(r.dir.file("edited.bin")), r.now());
    Bytes data = r.data_of(EPA_ID);
    ASSERT_GE(data.size(), 8u);
    EXPECT_EQ(text(Bytes(data.begin(), data.begin() + 4)), "QRBM");
    EXPECT_NE(data, planar_logo());
}

TEST(EpaForm, AValueThatIsNoLayoutIsRefused) {
    ImageRun r({});
    ToolRun run = r.run({"img.bin", "--epa-form=bitmap", "/d"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "tarven: option '--epa-form' takes cells or planar, not 'bitmap'\n");
    EXPECT_EQ(r.now(), r.before);
}

}  // namespace
