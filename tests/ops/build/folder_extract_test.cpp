// --extract-all writes a folder that can be built back: base.bin, logos as
// bitmaps, and the manifest's format 1 with what a build checks.
#include <gtest/gtest.h>

#include "common/sha256.h"
#include "folder_images.h"
#include "json_reader.h"
#include "ops/convert/logo_bitmap.h"

namespace {

JsonValue manifest_of(const std::string& folder) {
    Bytes b = read_file_bytes(folder + "/manifest.json");
    return json_document(std::string(b.begin(), b.end()));
}

TEST(FolderExtract, BaseLogosAsBitmapsAndTheManifestFormat) {
    InspectImage t = logo_image();
    InspectRun r(t.image);
    ToolRun run = r.run({r.name, "--extract-all=out"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string out = r.dir.file("out");
    EXPECT_EQ(read_file_bytes(out + "/base.bin"), t.image);
    JsonValue m = manifest_of(out);
    EXPECT_EQ(m["format"].num(), 1);
    EXPECT_EQ(m["base"]["file"].str(), "base.bin");
    EXPECT_EQ(m["base"]["size"].num(), 0x20000);
    EXPECT_EQ(m["base"]["sha256"].str(), sha256_hex(t.image.data(), t.image.size()));

    ChainCheck c = check_chain(t.image, t.layout);
    struct Expect {
        const char* file;
        const char* form;
    };
    // Logos say their form; an EPA logo says its own layout, the planar one
    // written as a bitmap too; other elements say none.
    const Expect expected[] = {{"rose.bmp", "bitmap"}, {"EPA.BIN.bmp", "planar"}, {"LOGO1.BIN", "raw"},
                               {"VGA.ROM", ""}, {"base~1.bin", ""}};
    ASSERT_EQ(m["files"].size(), 6u);
    EXPECT_EQ(m["files"][0]["kind"].str(), "system_bios");
    for (size_t k = 0; k < 5; ++k) {
        const JsonValue& f = m["files"][k + 1];
        SCOPED_TRACE(expected[k].file);
        EXPECT_EQ(f["file"].str(), expected[k].file);
        if (*expected[k].form) EXPECT_EQ(f["form"].str(), expected[k].form);
        else EXPECT_FALSE(f.has("form"));
        EXPECT_EQ(f["kind"].str(), "component");
        EXPECT_EQ(f["method"].str(), c.entries[k].method);
        EXPECT_EQ(f["file_offset"].num(), c.entries[k].file_offset);
        EXPECT_EQ(f["stored_size"].num(), static_cast<int64_t>(c.entries[k].stored.size()));
        EXPECT_EQ(f["size"].num(), static_cast<int64_t>(t.chain[k].data.size()));
        Bytes written = read_file_bytes(out + "/" + expected[k].file);
        std::string form = expected[k].form;
        if (form == "bitmap" || form == "planar") EXPECT_EQ(written, *logo_bitmap(t.chain[k].data, form == "planar"));
        else EXPECT_EQ(written, t.chain[k].data);
    }
}

}  // namespace
