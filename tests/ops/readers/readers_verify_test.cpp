// --verify as a whole process: clean images of every layout pass, each kind
// of damage names its element (and only it), a file of another kind gets one
// line, and nothing is written anywhere.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "reader_images.h"
#include "json_reader.h"
#include "lzh/member.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    // Only text that ends in a newline counts as a line: "a\n\nb" gives "a" and an empty line, and
    // the "b" is dropped.
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(text.substr(at, nl - at));
    return lines;
}

// Element report lines ("ok" or "BAD", row number, item, name).
std::vector<std::string> element_lines(const std::string& out) {
    // The row number is right-aligned in columns 5 to 7 with a dot in column 8, as in "BAD    3.
    // Other". The dot tells these rows from findings such as "BAD  no end marker", and the length
    // test keeps l[8] inside the string.
    std::vector<std::string> rows;
    for (const std::string& l : lines_of(out))
        if (l.size() > 9 && l[8] == '.' && (l.rfind("ok", 0) == 0 || l.rfind("BAD", 0) == 0)) rows.push_back(l);
    return rows;
}

// The format must hold exactly one conversion for an unsigned value; hex("%05Xh", 0x1F) gives
// "0001Fh". The result is cut at 31 characters, so longer messages are joined from several calls.
std::string hex(const char* fmt, unsigned v) {
    char text[32];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

// Byte A := the sum of bytes 0..A-1, and A+1 moved with it, as the tool's
// checksum fix leaves them: a damage test shows its own fault, not also the
// checksum it moved.
void refix_checksum(Bytes& image, const ImageLayout& l) {
    if (auto a = image_checksum_offset(l)) {
        uint8_t sum = 0;
        for (uint32_t i = 0; i < *a; ++i) sum = static_cast<uint8_t>(sum + image[i]);
        // This must come before byte A is overwritten, because the shift is the new sum minus the
        // old byte A. With A going from 10 to 13 hex, a second byte of 80 becomes 83. All of it
        // wraps at 256.
        image[*a + 1] = static_cast<uint8_t>(image[*a + 1] + sum - image[*a]);
        image[*a] = sum;
    }
}

TEST(Verify, CleanImagesOfEveryLayoutPassReadOnly) {
    // The plain image is not in this list: it has neither record nor signature, so --verify fails
    // it, as ImagesWithoutBootPartsFail expects.
    for (const InspectImage& t : {two_half_image(), one_half_image()}) {
        InspectRun r(t.image);
        ::chmod(r.dir.file(r.name).c_str(), 0444);
        struct stat before {};
        ::stat(r.dir.file(r.name).c_str(), &before);
        ToolRun run = r.run({"--verify", r.name});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        // check_chain's entries don't include the system BIOS, which the report shows as a row of
        // its own.
        size_t rows = check_chain(t.image, t.layout).entries.size() + (t.layout.signature ? 1 : 0);
        std::vector<std::string> elements = element_lines(run.out);
        EXPECT_EQ(elements.size(), rows) << run.out;
        for (const std::string& l : elements) EXPECT_EQ(l.rfind("ok", 0), 0u) << l;
        EXPECT_NE(run.out.find("ok   end marker at file offset"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("img.bin: ok, " + std::to_string(rows) + " elements checked, 0 warnings\n"), std::string::npos)
            << run.out;
        // Read, not written: same bytes, same inode and time, nothing else in the folder.
        struct stat after {};
        ::stat(r.dir.file(r.name).c_str(), &after);
        EXPECT_EQ(r.now(), t.image);
        // An unchanged inode shows that the file was not replaced by a new one with the same
        // bytes, which comparing the contents alone would miss.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        size_t entries = 0;
        // Adds 1 for every name in the folder other than the image's, so a work file left behind
        // shows up in the count.
        for (const auto& e : std::filesystem::directory_iterator(r.dir.path)) entries += e.path().filename() != r.name;
        EXPECT_EQ(entries, 0u);
    }
}

// Images no board boots: each missing part is a finding of its own, and the
// elements that are there still pass.
TEST(Verify, ImagesWithoutBootPartsFail) {
    // A 256 KB chip erased but for one component at its start: no record, no
    // decompression block, no system BIOS.
    Bytes chip(0x40000, 0xFF);
    const Bytes vga = packed_member("VGA.BIN", option_rom(0x10EC, 0x8139, 4096, 8), 0x4080);
    std::copy(vga.begin(), vga.end(), chip.begin());
    ImageLayout no_signature = plain_image().layout;
    no_signature.record = true;
    ImageLayout no_bios = two_half_image().layout;
    no_bios.system_bios.clear();

    const std::string record = "BAD  no boot-block record (*BBSS*)\n";
    const std::string signature = "BAD  no decompression-block signature\n";
    const std::string bios = "BAD  no system BIOS as the chain's first element\n";
    struct Case {
        const char* what;
        Bytes image;
        std::vector<std::string> lines;
        std::vector<std::string> checks;
    } cases[] = {
        {"erased chip with one component", chip, {record, signature, bios},
         {"boot_block", "decompression_block", "system_bios"}},
        {"no record, no signature", plain_image().image, {record, signature, bios},
         {"boot_block", "decompression_block", "system_bios"}},
        {"no signature", build_image(no_signature), {signature, bios}, {"decompression_block", "system_bios"}},
        // Its row, read from erased flash, has a problem of its own.
        {"no system BIOS member", build_image(no_bios), {bios}, {"system_bios", "method"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InspectRun r(c.image);
        ToolRun run = r.run({"--verify", r.name});
        EXPECT_EQ(run.status, 1) << run.out;
        std::string found;
        for (const std::string& l : lines_of(run.out))
            if (l.rfind("BAD  no ", 0) == 0 && l.find("end marker") == std::string::npos) found += l + "\n";
        std::string expected;
        for (const std::string& l : c.lines) expected += l;
        EXPECT_EQ(found, expected) << run.out;
        EXPECT_NE(run.out.find(", " + std::to_string(c.checks.size()) + " problem"), std::string::npos) << run.out;

        JsonValue doc = json_document(r.run({"--verify", "--json", r.name}).out);
        EXPECT_FALSE(doc["ok"].truth());
        std::vector<std::string> checks;
        for (const JsonValue& p : doc["problems"].items) checks.push_back(p["check"].str());
        EXPECT_EQ(checks, c.checks);
    }
}

// The second checksum byte is checked against its page; --fix-checksum sets
// both bytes from scratch and nothing else.
TEST(Verify, SecondChecksumByteAndItsFix) {
    for (const InspectImage& t : {two_half_image(), one_half_image()}) {
        // The offset can be taken without a test because both layouts have a boot-block record;
        // the plain image, which has none, is handled after the loop.
        const uint32_t a = *image_checksum_offset(t.layout);
        Bytes off = t.image;
        // Only the second byte is moved. Byte A is the sum of the bytes before it, so it stays
        // right and the two checks can be told apart.
        off[a + 1] = static_cast<uint8_t>(off[a + 1] + 1);
        InspectRun r(off);
        ToolRun run = r.run({"--verify", r.name});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("BAD  second checksum byte at file offset " + hex("%05Xh", a + 1) +
                               hex(" is %02X", off[a + 1]) + hex(", expected %02X", t.image[a + 1]) +
                               " (the sum of its 4 KB page)\n"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("ok   checksum byte at file offset"), std::string::npos) << run.out;
        JsonValue doc = json_document(r.run({"--verify", "--json", r.name}).out);
        // "ok" speaks for the first byte alone and "page_ok" for the second.
        EXPECT_TRUE(doc["checksum"]["ok"].truth());
        EXPECT_FALSE(doc["checksum"]["page_ok"].truth());
        EXPECT_EQ(doc["checksum"]["page_expected"].num(), t.image[a + 1]);
        EXPECT_EQ(doc["problems"][0]["check"].str(), "checksum_page");

        // Both bytes wrong: the fix sets both, and only them.
        Bytes both = off;
        both[a] = static_cast<uint8_t>(both[a] + 0x40);
        InspectRun f(both);
        ToolRun fixed = f.run({"--fix-checksum", f.name});
        EXPECT_EQ(fixed.status, 0) << fixed.out << fixed.err;
        // The whole output is compared, with the new pair of values first and the old pair in
        // brackets.
        EXPECT_EQ(fixed.out, "Tarven V1.32\nimg.bin: checksum bytes at file offset " + hex("%05Xh", a) +
                                 hex(" set to %02X", t.image[a]) + hex(" %02X", t.image[a + 1]) +
                                 hex(" (were %02X", both[a]) + hex(" %02X)\n", both[a + 1]));
        // Equality with the built image proves two things at once: both bytes are right again and
        // no other byte was touched.
        EXPECT_EQ(f.now(), t.image);
        EXPECT_EQ(f.run({"--verify", f.name}).status, 0);
        // A second fix finds nothing to do, says so and still ends with 0, so the option can be
        // run repeatedly.
        ToolRun again = f.run({"--fix-checksum", f.name});
        EXPECT_EQ(again.status, 0);
        EXPECT_NE(again.out.find("are right"), std::string::npos) << again.out;
        EXPECT_EQ(f.now(), t.image);

        // With option groups the fix at the end sets both, after "/d" too.
        InspectRun g(off);
        // The listing itself changes nothing in the image, yet the fix must still be written at
        // the end of the run.
        ToolRun listed = g.run({g.name, "/d", "--fix-checksum"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(g.now(), t.image);
    }
    // No record, no checksum bytes to set.
    InspectRun plain(plain_image().image);
    ToolRun none = plain.run({"--fix-checksum", plain.name});
    // Status 1, not 2: the command line is valid, it is the image that has no place for the bytes.
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "tarven: img.bin has no boot-block record, so no checksum bytes to set\n");
    EXPECT_EQ(plain.now(), plain_image().image);
}

// Code at the end of the area: one line of information, no warning, and
// the JSON layout's free_end.
TEST(Verify, CodeAtTheEndOfTheAreaIsNoted) {
    InspectImage t = one_half_image();
    // Only the layout changes here. t.image was built before and stays without the code, which is
    // why it can serve as the counterpart at the end of this test.
    t.layout.area_end_code = {0xEA, 0x5B, 0xE0};
    InspectRun r(build_image(t.layout));
    ToolRun run = r.run({"--verify", r.name});
    EXPECT_EQ(run.status, 0) << run.out;
    // The newline in front makes sure that "info" starts a line of its own.
    EXPECT_NE(run.out.find("\ninfo 3 bytes at the end of the compressed area are not free (kept in place)\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(", 0 warnings\n"), std::string::npos) << run.out;
    JsonValue doc = json_document(r.run({"--json", r.name, "/d"}).out);
    EXPECT_EQ(doc["layout"]["area_end"].num(), 0xB000);
    // The three bytes are taken off the free space but not off the area: free_end is 0xAFFD while
    // area_end stays 0xB000. Without such code the two are equal, as the second image shows.
    EXPECT_EQ(doc["layout"]["free_end"].num(), 0xB000 - 3);
    InspectRun plain(t.image);
    EXPECT_EQ(json_document(plain.run({"--json", plain.name, "/d"}).out)["layout"]["free_end"].num(), 0xB000);
    EXPECT_EQ(plain.run({"--verify", plain.name}).out.find("info "), std::string::npos);
}

struct Damage {
    const char* what;
    // Changes the image; returns the damaged element's row number and the reason expected in its line.
    std::function<std::pair<int, std::string>(Bytes&, const ChainCheck&)> apply;
};

// Byte 0 of a member gives the length of the header without its first two bytes, the length and
// the sum. With 29 in byte 0 the data starts at offset 31.
size_t header_bytes(const ChainEntry& e) { return e.stored[0] + 2u; }

TEST(Verify, EachDamageNamesItsElementAndTheOthersStillPass) {
    InspectImage t = two_half_image();
    // Rows: 0 the system BIOS, then check_chain's entries (entry k is row k + 1).
    const std::vector<Damage> damages = {
        {"a data byte of a -lh5- component",
         [](Bytes& b, const ChainCheck& c) {
             const ChainEntry& e = c.entries[3];  // nic.rom, packed
             // The middle of the packed data is well away from the header in front and the
             // trailing byte behind, so neither of their own checks is set off.
             b[e.file_offset + header_bytes(e) + (e.stored.size() - header_bytes(e)) / 2] ^= 0x10;
             return std::make_pair(4, std::string(""));
         }},
        {"a data byte of a -lh0- component",
         [](Bytes& b, const ChainCheck& c) {
             // Stored data has no packing to break: it still comes out in full and only its CRC is
             // wrong. That makes the message predictable down to both values.
             const ChainEntry& e = c.entries[2];  // VGA.ROM, stored
             size_t at = e.file_offset + header_bytes(e) + 100;
             b[at] ^= 0x01;
             // The range leaves out the last byte of the entry, the trailing byte, which is not
             // part of the data the CRC covers.
             Bytes data(b.begin() + e.file_offset + header_bytes(e), b.begin() + e.file_offset + e.stored.size() - 1);
             uint16_t stored = le16(e.stored.data() + 22 + e.name.size());
             return std::make_pair(3, hex("crc %04X", reference_crc16(data)) + hex(", stored %04X", stored));
         }},
        {"a data byte of the component crossing the halves, in its second-half part",
         [](Bytes& b, const ChainCheck& c) {
             const ChainEntry& e = c.entries[9];  // big.bin
             // These two checks show that offset 0x10008 lies inside the element: it starts in the
             // first half and ends beyond 0x10010. If the fixture's sizes changed, the flipped
             // byte could hit a neighbour instead.
             EXPECT_LT(e.file_offset, 0x10000u);
             EXPECT_GT(e.file_offset + e.stored.size(), 0x10010u);
             b[0x10008] ^= 0x80;
             return std::make_pair(10, std::string("crc "));
         }},
        {"the system BIOS data",
         [](Bytes& b, const ChainCheck&) {
             // In a 256 KB image the system BIOS member starts at 0x20000, and 200 bytes on is
             // past its header.
             b[0x20000 + 200] ^= 0x04;
             return std::make_pair(0, std::string(""));
         }},
        {"a header sum",
         [](Bytes& b, const ChainCheck& c) {
             const ChainEntry& e = c.entries[4];
             uint8_t right = b[e.file_offset + 1];
             // The sum byte is changed and the header left alone, so the value the tool computes
             // is the old byte. The cast wraps it: FE becomes 01.
             b[e.file_offset + 1] = static_cast<uint8_t>(right + 3);
             return std::make_pair(5, hex("header sum %02X", right) + hex(", stored %02X", uint8_t(right + 3)));
         }},
        {"a trailing byte",
         [](Bytes& b, const ChainCheck& c) {
             const ChainEntry& e = c.entries[5];
             b[e.file_offset + e.stored.size() - 1] = 0x5A;
             return std::make_pair(6, std::string("trailing byte 5A, expected 00"));
         }},
        {"a stored size that runs past the area",
         [](Bytes& b, const ChainCheck& c) {
             // The last entry is used because the size field leads to the element behind it; a
             // wrong size further forward would take the following rows with it.
             const ChainEntry& e = c.entries[10];  // the last one, in the second half
             put_le32(b.data() + e.file_offset + 7, 0x10000);
             // The header sum covers the size field just changed. Setting it again leaves the size
             // as the only fault, as the count of one problem requires.
             b[e.file_offset + 1] = header_checksum(b.data() + e.file_offset + 2, b[e.file_offset]);
             return std::make_pair(11, std::string("runs "));
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes image = t.image;
        // The expected values are taken from the damaged bytes before the checksum is set again.
        // That order matters: the damage moves the image's sum, and a stale checksum would be
        // reported as a second problem.
        std::pair<int, std::string> expected = d.apply(image, check_chain(t.image, t.layout));
        refix_checksum(image, t.layout);
        InspectRun r(image);
        ToolRun run = r.run({"--verify", r.name});
        EXPECT_EQ(run.status, 1) << run.out;
        for (const std::string& l : element_lines(run.out)) {
            // Columns 5 to 7 hold the row number; stoi skips the blanks in front of it.
            int row = std::stoi(l.substr(5, 3));
            if (row == expected.first) {
                EXPECT_EQ(l.rfind("BAD", 0), 0u) << l;
                EXPECT_NE(l.find(expected.second), std::string::npos) << l;
            } else {
                EXPECT_EQ(l.rfind("ok", 0), 0u) << l;
            }
        }
        // The system BIOS and 11 chain entries. The full count shows that the walk went on past
        // the damaged element, which the loop above can't tell when rows are absent.
        EXPECT_EQ(element_lines(run.out).size(), 12u) << run.out;
        EXPECT_NE(run.out.find("img.bin: BAD, 12 elements checked, 1 problem, 0 warnings\n"), std::string::npos) << run.out;
        EXPECT_EQ(r.now(), image);
    }
}

TEST(Verify, ChainEndAndChecksum) {
    InspectImage t = one_half_image();
    ChainCheck c = check_chain(t.image, t.layout);
    uint32_t a = *image_checksum_offset(t.layout);

    // Byte A at FFh, as many untouched images hold it, the second byte made
    // with it: boards do not check byte A, so a warning, not a problem.
    ImageLayout ff = t.layout;
    ff.checksum_byte = 0xFF;
    Bytes at_ff = build_image(ff);
    ASSERT_NE(t.image[a], 0xFF);
    InspectRun unchecked(at_ff);
    ToolRun sum = unchecked.run({"--verify", "img.bin"});
    EXPECT_EQ(sum.status, 0) << sum.out;
    EXPECT_NE(sum.out.find("warn checksum byte at file offset " + hex("%05Xh", a) + " is FF" +
                           hex(", the sum is %02X; boards seen do not check it at start-up\n", t.image[a])),
              std::string::npos)
        << sum.out;
    EXPECT_NE(sum.out.find("ok   second checksum byte at file offset"), std::string::npos) << sum.out;
    EXPECT_NE(sum.out.find("img.bin: ok, 3 elements checked, 1 warning\n"), std::string::npos) << sum.out;
    ToolRun sum_json = unchecked.run({"--verify", "--json", "img.bin"});
    EXPECT_EQ(sum_json.status, 0);
    JsonValue doc = json_document(sum_json.out);
    EXPECT_TRUE(doc["ok"].truth());
    EXPECT_EQ(doc["problems"].size(), 0u);
    ASSERT_EQ(doc["warnings"].size(), 1u);
    EXPECT_EQ(doc["warnings"][0]["check"].str(), "checksum");
    EXPECT_FALSE(doc["checksum"]["ok"].truth());
    EXPECT_EQ(doc["checksum"]["expected"].num(), t.image[a]);
    EXPECT_TRUE(doc["checksum"]["page_ok"].truth());
    // The checksum fix still writes the sum there.
    ToolRun fixed = unchecked.run({"--fix-checksum", "img.bin"});
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(unchecked.now(), t.image);

    // Bytes at the end marker that are no marker: an unrecognised element and no end.
    Bytes no_end = t.image;
    std::fill(no_end.begin() + c.end_offset, no_end.begin() + c.end_offset + 32, 0x00);
    refix_checksum(no_end, t.layout);
    ToolRun end = InspectRun(no_end).run({"--verify", "img.bin"});
    EXPECT_EQ(end.status, 1);
    EXPECT_NE(end.out.find("BAD    3. Other(0000:0000) : method \"?????\" is neither -lh5- nor -lh0-\n"), std::string::npos)
        << end.out;
    EXPECT_NE(end.out.find("BAD  no end marker: the walk stopped at the unrecognised element at file offset " +
                           hex("%05Xh", c.end_offset)),
              std::string::npos)
        << end.out;

    // A stray byte behind the end marker is a warning, not a failure.
    Bytes stray = t.image;
    stray[c.end_offset + 40] = 0x00;
    refix_checksum(stray, t.layout);
    ToolRun warn = InspectRun(stray).run({"--verify", "img.bin"});
    EXPECT_EQ(warn.status, 0) << warn.out;
    EXPECT_NE(warn.out.find("warn 1 bytes after the end marker are not FF, the first at file offset " +
                            hex("%05Xh", c.end_offset + 40)),
              std::string::npos)
        << warn.out;
    EXPECT_NE(warn.out.find("img.bin: ok, 3 elements checked, 1 warning\n"), std::string::npos) << warn.out;
}

TEST(Verify, FilesOfAnotherKindGetOneLine) {
    // reason is only part of the expected line; the sentence in front of it is the same for all
    // cases and is checked separately.
    struct Case {
        const char* what;
        Bytes file;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"random 256 KB", random_bytes(0x40000, 99), "no boot-block record, no decompression block and no component chain"},
        {"a 100 KB file", Bytes(100 * 1024, 0xFF), "it holds 102400 bytes, not the 131072 or 262144"},
        {"erased 128 KB", Bytes(0x20000, 0xFF), "no boot-block record, no decompression block and no component chain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InspectRun r(c.file);
        ToolRun run = r.run({"--verify", r.name});
        EXPECT_EQ(run.status, 1);
        // stdout carries the banner alone and the explanation goes to stderr, without a table of
        // elements that would mean nothing for such a file.
        EXPECT_EQ(run.out, "Tarven V1.32\n");
        EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("img.bin is not a BIOS image of this family: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;

        ToolRun json = r.run({"--verify", "--json", r.name});
        EXPECT_EQ(json.status, 1);
        // With --json there is a document even for a foreign file, so a caller can tell "not of
        // this family" from a damaged image by the "family" field; the status is 1 for both.
        JsonValue doc = json_document(json.out);
        EXPECT_FALSE(doc["family"].truth());
        EXPECT_FALSE(doc["ok"].truth());
        EXPECT_EQ(doc["problems"][0]["check"].str(), "family");
    }
}

TEST(Verify, JsonCarriesTheSameFacts) {
    InspectImage t = two_half_image();
    Bytes image = t.image;
    ChainCheck c = check_chain(image, t.layout);
    image[c.entries[2].file_offset + header_bytes(c.entries[2]) + 5] ^= 0x01;  // VGA.ROM, row 3
    refix_checksum(image, t.layout);
    InspectRun r(image);
    ToolRun run = r.run({"--json", "--verify", r.name});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    JsonValue doc = json_document(run.out);
    EXPECT_FALSE(doc["ok"].truth());
    EXPECT_TRUE(doc["family"].truth());
    ASSERT_EQ(doc["elements"].size(), 12u);
    // The comparison demands false for index 3 and true for the other elements in one expression.
    for (const JsonValue& e : doc["elements"].items) EXPECT_EQ(e["ok"].truth(), e["index"].num() != 3) << e["index"].num();
    EXPECT_EQ(doc["elements"][3]["problems"][0]["check"].str(), "crc");
    ASSERT_EQ(doc["problems"].size(), 1u);
    // The element's problem appears twice, in its own list and in the document's, where index and
    // item say which element it belongs to.
    EXPECT_EQ(doc["problems"][0]["index"].num(), 3);
    EXPECT_EQ(doc["problems"][0]["item"].str(), "VGA ROM[2]");
    EXPECT_TRUE(doc["end"]["ok"].truth());
    EXPECT_TRUE(doc["checksum"]["ok"].truth());
}

TEST(Verify, ElementsThatClaimMegabytesEachStopAtTheReadersLimit) {
    // Five members that each unpack to 16 MB from a few KB: the check stays
    // bounded (64 MB in all); beside the system BIOS three fit, the rest are
    // reported, not unpacked.
    Bytes huge = packed_member("zeros.bin", Bytes(16u << 20, 0), 0x4012);
    ImageLayout l;
    l.size = 0x40000;
    l.system_bios = stored_member("S.BIN", text_bytes(1000), 0x5000);
    l.chain = {huge, huge, huge, huge, huge};
    InspectRun r(build_image(l));
    ToolRun run = r.run({"--verify", r.name});
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> rows = element_lines(run.out);
    ASSERT_EQ(rows.size(), 6u) << run.out;
    // The system BIOS and three components make 48 MB and a little. A fourth would bring the sum
    // to 64 MB plus the system BIOS data, just over the limit.
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(rows[k].rfind("ok", 0), 0u) << rows[k];
    EXPECT_NE(rows[4].find("BAD    4. OEM0 ROM         zeros.bin: not unpacked: with it the image would unpack to more"),
              std::string::npos)
        << rows[4];
    // The element after the first refused one is refused as well, and it still gets its row.
    EXPECT_EQ(rows[5].rfind("BAD    5.", 0), 0u) << rows[5];
}

TEST(Verify, CommandLineTakesTheImageAlone) {
    InspectImage t = plain_image();
    InspectRun r(t.image);
    ToolRun extra = r.run({"--verify", r.name, "/d"});
    // Status 2 stands for a command line that is refused, and stdout then stays empty, without
    // even the banner. The missing file and the folder further down pass the command line and fail
    // with 1.
    EXPECT_EQ(extra.status, 2);
    EXPECT_EQ(extra.out, "");
    EXPECT_EQ(extra.err, "tarven: --verify takes the image name alone, not '/d'\n");
    ToolRun none = r.run({"--verify"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "tarven: --verify needs the image name\n");
    ToolRun both = r.run({"--verify", "--extract-all=x", r.name});
    EXPECT_EQ(both.status, 2);
    ToolRun missing = r.run({"--verify", "none.bin"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.bin file not found"), std::string::npos);
    ToolRun folder = r.run({"--verify", "."});
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find(". is not a regular file"), std::string::npos) << folder.err;
    // Comes last so that it covers all the runs above, refused or failed.
    EXPECT_EQ(r.now(), t.image);
}

}  // namespace
