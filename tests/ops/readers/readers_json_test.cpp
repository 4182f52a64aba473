// --json with "/d" as a whole process, on built images of every layout: the
// document parses (strictly), says exactly what the builder's independent
// chain check finds, carries names as Latin-1, and stands alone on stdout.
#include <gtest/gtest.h>

#include <fstream>

#include "reader_images.h"
#include "json_reader.h"
#include "lzh/member.h"

namespace {

// The start alone decides the half. In a 256 KB image an element from 0xFF00 to 0x10200 counts as
// half 1, and one that starts at 0x10000 as half 2. Without a signature there are no halves and
// the listing gives 0.
uint8_t expected_half(const ImageLayout& l, uint32_t file_offset) {
    if (!l.signature) return 0;
    if (l.size != 0x40000) return 1;
    return file_offset < 0x10000 ? 1 : 2;
}

// Every field of the document against the layout and check_chain.
void expect_listing_matches(const InspectImage& t, const JsonValue& doc) {
    const ImageLayout& l = t.layout;
    ChainCheck check = check_chain(t.image, l);
    ASSERT_TRUE(check.ended);

    EXPECT_EQ(doc["size"].num(), static_cast<int64_t>(t.image.size()));
    const JsonValue& layout = doc["layout"];
    EXPECT_EQ(layout["boot_base"].num(), l.size == 0x40000 ? 0x20000 : 0);
    EXPECT_EQ(layout["has_decompression_block"].truth(), l.signature);
    if (l.signature) EXPECT_EQ(layout["signature"].str(), "= " + l.signature_word + " Decompression Bios =");
    else EXPECT_TRUE(layout["signature"].is_null());
    EXPECT_EQ(layout["old_format"].truth(), l.old_format);
    if (auto a = image_checksum_offset(l)) {
        EXPECT_EQ(layout["checksum_offset"].num(), *a);
        EXPECT_EQ(doc["checksum"]["offset"].num(), *a);
        EXPECT_EQ(doc["checksum"]["stored"].num(), doc["checksum"]["expected"].num());
    } else {
        EXPECT_TRUE(layout["checksum_offset"].is_null());
        EXPECT_TRUE(doc["checksum"].is_null());
    }

    const JsonValue& components = doc["components"];
    size_t k = 0;
    uint32_t share = 0;
    if (l.signature) {
        const JsonValue& bios = components[k++];
        const Bytes& m = l.system_bios;
        EXPECT_EQ(bios["index"].num(), 0);
        EXPECT_EQ(bios["kind"].str(), "system_bios");
        EXPECT_EQ(bios["item"].str(), "System BIOS");
        EXPECT_EQ(bios["file_offset"].num(), image_boot_base(t.image));
        EXPECT_EQ(bios["member_size"].num(), static_cast<int64_t>(m.size()));
        share = m.size() <= 0xFFFF ? 0x10000 : static_cast<uint32_t>(m.size()) + 1;
        EXPECT_EQ(bios["stored_size"].num(), share);
        EXPECT_EQ(bios["name"].str(), std::string(m.begin() + 22, m.begin() + 22 + m[21]));
        EXPECT_EQ(bios["crc16"].num(), reference_crc16(t.bios_data));
        EXPECT_TRUE(bios["half"].is_null());
    }
    uint64_t used = share;
    ASSERT_EQ(components.size(), k + check.entries.size());
    for (const ChainEntry& e : check.entries) {
        const JsonValue& c = components[k];
        SCOPED_TRACE("element " + std::to_string(k));
        EXPECT_EQ(c["index"].num(), static_cast<int64_t>(l.signature ? k : k + 1));
        EXPECT_EQ(c["file_offset"].num(), e.file_offset);
        EXPECT_EQ(c["stored_size"].num(), static_cast<int64_t>(e.stored.size()));
        EXPECT_EQ(c["half"].num(), expected_half(l, e.file_offset));
        if (e.kbc) {
            EXPECT_EQ(c["kind"].str(), "kbc");
            EXPECT_EQ(c["item"].str(), "Keyboard ROM");
            EXPECT_TRUE(c["id"].is_null());
        } else {
            EXPECT_EQ(c["kind"].str(), "component");
            EXPECT_EQ(c["id"].num(), e.component_id);
            EXPECT_EQ(c["load_offset"].num(), e.load_offset);
            EXPECT_EQ(c["method"].str(), e.method);
            EXPECT_EQ(c["name"].str(), e.name);
            EXPECT_EQ(c["packed_size"].num(), le32(e.stored.data() + 7));
            EXPECT_EQ(c["original_size"].num(), le32(e.stored.data() + 11));
            EXPECT_EQ(c["crc16"].num(), le16(e.stored.data() + 22 + e.name.size()));
        }
        used += e.stored.size();
        ++k;
    }
    EXPECT_EQ(doc["end"]["kind"].str(), "end_marker");
    EXPECT_EQ(doc["end"]["file_offset"].num(), check.end_offset);
    EXPECT_EQ(doc["space"]["used"].num(), static_cast<int64_t>(used));
    if (l.size == 0x40000) {
        EXPECT_EQ(doc["space"]["total"].num(), 0x20000 + share);
        EXPECT_EQ(doc["space"]["remain"].num(), 0x20000 - static_cast<int64_t>(used - share));
    } else {
        EXPECT_EQ(doc["space"]["total"].num() - doc["space"]["used"].num(), doc["space"]["remain"].num());
    }
}

TEST(JsonListing, EveryLayoutAgreesWithTheIndependentChainCheck) {
    for (const InspectImage& t : {two_half_image(), one_half_image(), plain_image()}) {
        SCOPED_TRACE(t.layout.size == 0x40000 ? "256 KB" : t.layout.signature ? "128 KB" : "no signature");
        InspectRun r(t.image);
        ToolRun run = r.run({"--json", r.name, "/d"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // No banner, no table: one document and its newline.
        ASSERT_FALSE(run.out.empty());
        EXPECT_EQ(run.out.front(), '{');
        JsonValue doc = json_document(run.out);
        EXPECT_EQ(doc["image"].str(), r.name);
        expect_listing_matches(t, doc);
        EXPECT_EQ(r.now(), t.image);
    }
}

TEST(JsonListing, NamesAreLatin1AndMicrocodeFollowsTheListing) {
    InspectImage t = two_half_image();
    InspectRun r(t.image);
    ToolRun run = r.run({r.name, "/d", "--json"});
    JsonValue doc = json_document(run.out);
    // The text as written: a control byte escaped, 0xE9 as U+00E9 in UTF-8, the quote escaped.
    EXPECT_NE(run.out.find("\"../etc/\\u0001pa\xc3\xa9ss\\\"wd\""), std::string::npos);
    bool found = false;
    // The reader hands U+00E9 back as the single byte 0xE9, so the name compares equal to the
    // stored bytes. The hex escapes in the literal end at p and s, which are no hex digits.
    for (const JsonValue& c : doc["components"].items) found = found || (!c["name"].is_null() && c["name"].str() == "../etc/\x01pa\xe9ss\"wd");
    EXPECT_TRUE(found);
    // Place 10 is the system BIOS, the keyboard block and then the ninth member of the chain.
    const JsonValue& crossing = doc["components"][10];
    EXPECT_EQ(crossing["name"].str(), "big.bin");
    EXPECT_LT(crossing["file_offset"].num(), 0x10000);
    EXPECT_GT(crossing["file_offset"].num() + crossing["stored_size"].num(), 0x10000) << "the fixture must cross";
    // The element reaches into the second half but is reported once, under the half it starts in.
    EXPECT_EQ(crossing["half"].num(), 1);

    // The listing's order: the component's updates, then the boot block's; full values.
    const JsonValue& mc = doc["microcode"];
    ASSERT_EQ(mc.size(), 3u);
    EXPECT_EQ(mc[0]["platform"].str(), "SLOT1");
    EXPECT_EQ(mc[0]["revision"].num(), 0x11);
    EXPECT_EQ(mc[0]["cpuid"].num(), 0x0651);
    EXPECT_EQ(mc[0]["source"].str(), "component");
    EXPECT_EQ(mc[1]["platform"].str(), "MOBILE");
    EXPECT_EQ(mc[2]["platform"].str(), "SLOT2");
    EXPECT_EQ(mc[2]["cpuid"].num(), 0x0672);
    EXPECT_EQ(mc[2]["source"].str(), "boot_block");
    // Unpacked in memory: no work file is left.
    EXPECT_FALSE(std::ifstream(r.dir.file("CPU_FILE.STV")).good());
}

TEST(JsonListing, OneDocumentPerListingAndMessagesOnStderr) {
    InspectImage t = one_half_image();
    InspectRun r(t.image);
    // "/ncr release" finds nothing and says so; then two listings, and the
    // change summary of a run that was no listing alone.
    ToolRun run = r.run({"--json", r.name, "/ncr", "release", "/d", "/d"});
    // A release that finds nothing is a message, not a failure: the run goes on to the listings
    // and ends with 0.
    EXPECT_EQ(run.status, 0);
    std::vector<JsonValue> docs = json_documents(run.out);
    ASSERT_EQ(docs.size(), 3u);
    // Both listings see the same chain, since the release before them took nothing out.
    EXPECT_EQ(docs[0]["components"].size(), docs[1]["components"].size());
    // The summary counts every group of the command line: the release without effect and the two
    // listings.
    EXPECT_EQ(docs[2]["options"].size(), 3u);
    EXPECT_NE(run.err.find("Can't found [NCR] ROM"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Tarven V1.32"), std::string::npos) << "no banner with --json";

    // A long option makes a refused command line a usage error.
    ToolRun usage = r.run({"--json", r.name, "/d", "/vga"});
    // Status 2 is a refused command line, 1 (below) an image that can't be read. In both cases
    // stdout stays empty, so a reader of the JSON never meets half a document.
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err, "tarven: /d lists alone; '/vga' follows it (see tarven --help)\n");

    ToolRun missing = r.run({"--json", "none.bin", "/d"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("none.bin file not found"), std::string::npos);
}

}  // namespace
