// Bitmaps of every form through the built tool: the same pixels in any form
// give the image the 4-bit bitmap gives, for /logo and for both EPA
// layouts; a bitmap of more colours than the logo holds is refused with one
// line whose command, run with ImageMagick, makes a bitmap the tool takes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "bitmap_forms.h"
#include "builder.h"
#include "epa_fixtures.h"
#include "run_tool.h"

namespace {

using namespace bitmap_forms;

constexpr uint16_t LOGO_ID = 0x4000;
constexpr uint16_t EPA_ID = 0x4002;

// A picture of `colours`, each pixel's colour picked by `which`.
Picture picture(uint32_t width, uint32_t height, const std::vector<Rgb>& colours,
                const std::function<size_t(uint32_t, uint32_t)>& which) {
    Picture p{width, height, {}};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) p.pixels.push_back(colours[which(x, y) % colours.size()]);
    return p;
}

// Channels of 0, 8, 16, 24 and 255 only, which 16-bit pixels keep: black,
// white and blue are reserved entries of the EPA logo's palette.
const std::vector<Rgb> SIX = {{0, 0, 0}, {0xFF, 0xFF, 0xFF}, {0, 0, 0xFF}, {0xFF, 0, 0}, {0x10, 0xFF, 0x08}, {0x18, 0x08, 0xFF}};
const std::vector<Rgb> TWO = {{0xFF, 0x10, 0}, {0, 0, 0}};

// Even rows in runs of three (RLE runs), odd rows mixed (absolute stretches).
size_t striped(uint32_t x, uint32_t y) { return y % 2 == 0 ? x / 3 + y : x * 5 + y / 2; }

struct Tool {
    ScratchDir dir;
    ImageLayout layout;
    explicit Tool(std::vector<Bytes> chain = {}) {
        layout.system_bios = packed_member("SYSTEM.BIN", text_bytes(0x3000), 0x5000);
        layout.chain = std::move(chain);
        write_file_bytes(dir.file("img.bin"), build_image(layout));
    }
    void fresh() { write_file_bytes(dir.file("img.bin"), build_image(layout)); }
    void put(const std::string& name, const Bytes& b) { write_file_bytes(dir.file(name), b); }
    ToolRun run(std::vector<std::string> args) {
        args.insert(args.begin(), "img.bin");
        return run_tool_process(TARVEN_BINARY, dir.path, args);
    }
    ToolRun shell(const std::string& command) { return run_tool_process("/bin/sh", dir.path, {"-c", command}); }
    Bytes image() const { return read_file_bytes(dir.file("img.bin")); }
    Bytes data_of(uint16_t id) const {
        for (const ChainEntry& e : check_chain(image(), layout).entries)
            if (!e.kbc && e.component_id == id) return unpack_member_bytes(e.stored);
        return {};
    }
};

// The EPA logo the cells case replaces, so that the add makes the character layout.
Bytes cells_component() { return stored_member("E.BIN", epa_fixture::logo_17x6(epa_fixture::icon_bytes(3)), EPA_ID); }

TEST(BitmapForms, EveryFormGivesTheImageOfTheFourBitBitmap) {
    struct Mode {
        const char* what;
        std::vector<Bytes> chain;
        const char* option;
        uint16_t id;
        uint32_t width, height;  // the EPA layouts in whole 8 x 14 cells
        bool planar;
    };
    const Mode modes[] = {
        {"/logo", {}, "/logo", LOGO_ID, 13, 5, true},
        {"/epa planar", {}, "/epa", EPA_ID, 16, 14, true},
        {"/epa cells", {cells_component()}, "/epa", EPA_ID, 16, 14, false},
    };
    for (const Mode& m : modes) {
        for (const std::vector<Rgb>* colours : {&SIX, &TWO}) {
            const Picture p = picture(m.width, m.height, *colours, striped);
            Tool t(m.chain);
            const std::vector<Form>& forms = all_forms();
            t.put("PIC.BMP", bitmap_of(p, forms[0]));
            ToolRun reference = t.run({m.option, "PIC.BMP"});
            ASSERT_EQ(reference.status, 0) << m.what << reference.out << reference.err;
            const Bytes want = t.image();
            const Bytes data = t.data_of(m.id);
            ASSERT_EQ(data.size() > 4 && data[0] == 'Q' && data[1] == 'R', m.planar) << m.what;
            for (const Form& f : forms) {
                if (!holds(f, p)) continue;
                SCOPED_TRACE(std::string(m.what) + ", " + std::to_string(colours->size()) + " colours, " + f.name);
                t.fresh();
                t.put("PIC.BMP", bitmap_of(p, f));
                ToolRun run = t.run({m.option, "PIC.BMP"});
                EXPECT_EQ(run.status, 0);
                EXPECT_EQ(run.out, reference.out);
                EXPECT_EQ(run.err, reference.err);
                EXPECT_EQ(t.image(), want);
            }
        }
    }
}

// The one line on standard error, the option failed (status 1 under /err),
// no "Not found" after it, the image as it was.
TEST(BitmapForms, MoreColoursThanTheLogoHoldsIsRefusedInOneLine) {
    const Form true_colour{"24-bit", 24, RGB, 40, false, false};
    std::vector<Rgb> seventeen;
    for (uint8_t i = 0; i < 17; ++i) seventeen.push_back({static_cast<uint8_t>(i * 15), 0x33, 0x77});
    struct Case {
        const char* what;
        std::vector<Bytes> chain;
        bool logo_flag;
        const char* option;
        size_t colours;
        const char* line;
    };
    const Case cases[] = {
        {"/logo, black and white reserved", {}, false, "/logo", 15,
         "L.BMP has 15 colours; this logo holds 14 (for example: convert L.png -colors 14 -type Palette BMP3:L.BMP)\n"},
        {"/logo, nothing reserved", {}, true, "/logo", 17,
         "L.BMP has 17 colours; this logo holds 16 (for example: convert L.png -colors 16 -type Palette BMP3:L.BMP)\n"},
        {"/epa planar", {}, false, "/epa", 13,
         "L.BMP has 13 colours; this EPA logo holds 12 (for example: convert L.png -colors 12 -type Palette BMP3:L.BMP)\n"},
        {"/epa cells", {cells_component()}, false, "/epa", 17,
         "L.BMP has 17 colours; this EPA logo holds 16 (for example: convert L.png -colors 16 -type Palette BMP3:L.BMP)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tool t(c.chain);
        t.layout.logo_flag = c.logo_flag;
        t.fresh();
        const Bytes before = t.image();
        std::vector<Rgb> colours(seventeen.begin(), seventeen.begin() + static_cast<long>(c.colours));
        t.put("L.BMP", bitmap_of(picture(16, 14, colours, [](uint32_t x, uint32_t y) { return x + y * 16; }), true_colour));
        ToolRun run = t.run({c.option, "L.BMP"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, c.line);
        EXPECT_EQ(run.out.find("Not found"), std::string::npos) << run.out;
        EXPECT_EQ(t.image(), before);
        // "/err" comes first, the image then from _last.
        ToolRun err = run_tool_process(TARVEN_BINARY, t.dir.path, {"/err", c.option, "L.BMP"}, "", {"_last=img"});
        EXPECT_EQ(err.status, 1) << err.out;
        EXPECT_EQ(err.err, c.line);
    }
}

bool have_convert() { return ::access("/usr/bin/convert", X_OK) == 0 || ::access("/bin/convert", X_OK) == 0; }

// The command of a refusal's "(for example: ...)", as the run printed it.
std::string example_command(const std::string& text) {
    const std::string mark = "(for example: ";
    size_t at = text.find(mark);
    if (at == std::string::npos) return "";
    at += mark.size();
    size_t end = text.find(')', at);
    return end == std::string::npos ? "" : text.substr(at, end - at);
}

// ImageMagick's own bitmaps: the command a refusal suggests, run on the
// picture, gives a file the tool takes, for few colours and for many, for
// each layout; so does the hint for a PNG given as it is; and a picture
// with transparency, written as ImageMagick's 32-bit bitmap, goes in.
TEST(BitmapForms, TheSuggestedCommandMakesABitmapTheToolTakes) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed (package imagemagick)";
    struct Layout {
        const char* what;
        std::vector<Bytes> chain;
        const char* option;
        uint16_t id;
        size_t few;  // one more than the logo holds
    };
    const Layout layouts[] = {
        {"/logo", {}, "/logo", LOGO_ID, 15},
        {"/epa planar", {}, "/epa", EPA_ID, 13},
        {"/epa cells", {cells_component()}, "/epa", EPA_ID, 17},
    };
    const Form true_colour{"24-bit", 24, RGB, 40, false, false};
    for (const Layout& l : layouts) {
        Tool t(l.chain);
        std::vector<Rgb> colours;
        for (uint8_t i = 0; i < l.few; ++i) colours.push_back({static_cast<uint8_t>(i * 13), static_cast<uint8_t>(255 - i * 9), 0x40});
        // Few colours: the test's own 24-bit bitmap, made a PNG by ImageMagick.
        t.put("few.bmp", bitmap_of(picture(40, 28, colours, [](uint32_t x, uint32_t y) { return x / 3 + y / 7; }), true_colour));
        ASSERT_EQ(t.shell("convert few.bmp few.png").status, 0);
        // Many: a fractal picture, written by ImageMagick as a 24-bit bitmap.
        ASSERT_EQ(t.shell("convert -size 40x28 -seed 7 plasma:fractal many.png && "
                          "convert many.png -type TrueColor BMP3:many.bmp")
                      .status,
                  0);
        for (const char* name : {"few", "many"}) {
            SCOPED_TRACE(std::string(l.what) + ", " + name + " colours");
            t.fresh();
            const std::string bmp = std::string(name) + ".bmp";
            ToolRun refused = t.run({l.option, bmp});
            EXPECT_NE(refused.err.find(bmp + " has "), std::string::npos) << refused.err;
            std::string command = example_command(refused.err);
            ASSERT_EQ(command.rfind("convert " + std::string(name) + ".png -colors ", 0), 0u) << refused.err;
            ToolRun made = t.shell(command);
            ASSERT_EQ(made.status, 0) << command << made.err;
            ToolRun taken = t.run({l.option, bmp});
            EXPECT_EQ(taken.status, 0);
            EXPECT_EQ(taken.err.find(" has "), std::string::npos) << taken.err;
            EXPECT_FALSE(t.data_of(l.id).empty());
        }
        {
            SCOPED_TRACE(std::string(l.what) + ", the PNG's hint");
            t.fresh();
            ToolRun refused = t.run({l.option, "many.png"});
            std::string unwrapped = refused.out;  // the console wraps at column 80
            unwrapped.erase(std::remove(unwrapped.begin(), unwrapped.end(), '\n'), unwrapped.end());
            std::string command = example_command(unwrapped);
            ASSERT_EQ(command.rfind("convert many.png -colors ", 0), 0u) << refused.out;
            ASSERT_EQ(t.shell(command).status, 0) << command;
            EXPECT_EQ(t.run({l.option, "many.bmp"}).status, 0);
            EXPECT_FALSE(t.data_of(l.id).empty());
        }
        {
            SCOPED_TRACE(std::string(l.what) + ", a picture with transparency");
            t.fresh();
            ASSERT_EQ(t.shell("convert -size 40x28 xc:none -fill red -draw 'circle 20,14 20,4' "
                              "-fill blue -draw 'rectangle 0,0 7,6' clear.png && convert clear.png BMP:clear.bmp")
                          .status,
                      0);
            Bytes clear = read_file_bytes(t.dir.file("clear.bmp"));
            ASSERT_GT(clear.size(), 30u);
            EXPECT_EQ(clear[28], 32) << "ImageMagick wrote a bitmap of " << int(clear[28]) << " bits a pixel";
            ToolRun taken = t.run({l.option, "clear.bmp"});
            EXPECT_EQ(taken.status, 0);
            EXPECT_EQ(taken.err, "");
            EXPECT_FALSE(t.data_of(l.id).empty());
        }
    }
}

}  // namespace
