// LZH archives of other archivers as add-ins, through the built tool: every
// accepted archive form gives the image the packer's own component for the
// unpacked file would give, byte for byte (a stored member packed again, with
// a line that says so); every refusal names the archive,
// fails the option and leaves the image as it was. Debian's jlha makes real
// archives of each header level beside the hand-built ones, and lhasa reads
// the hand-built ones as a check that they are real archives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "add_bench.h"
#include "lzh_archives.h"
#include "platform/files.h"
#include "reference_crc16.h"

namespace {

const std::string TOOL = TARVEN_BINARY;
const std::string IMAGE = "2a4ib000.bin";
const std::string REPACKED = "ARC.LZH holds a stored member; packed as -lh5-, which every board reads\n";

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A member's payload taken from a component the tool's packer made, so that
// a foreign archive of the same data must give exactly that component back.
Payload payload_of(const Bytes& component) {
    Payload p;
    // The header-size byte counts neither itself nor the sum byte after it, so a header takes hs +
    // 2 bytes and the packed data begins there.
    size_t hs = component[0], n = component[HDR_NAME_LENGTH];
    p.method.assign(component.begin() + 2, component.begin() + 7);
    // The packed size comes from the header, not from the component's length, so the end byte
    // behind the data stays out of the payload and each archive form can add its own or go
    // without.
    uint32_t packed = le32(&component[HDR_PACKED_SIZE]);
    p.original = le32(&component[HDR_ORIGINAL_SIZE]);
    p.crc = le16(&component[HDR_NAME + n]);
    p.data.assign(component.begin() + static_cast<long>(hs) + 2,
                  component.begin() + static_cast<long>(hs + 2 + packed));
    return p;
}

// The message line as the 80-column console shows it.
std::string screen(const std::string& line) {
    std::string s;
    // A line of 100 characters gives 80, a line break, then 20. One of exactly 80 gets a break
    // here and another from the return, which leaves an empty line, as on a console that wraps at
    // its last column.
    for (size_t i = 0; i < line.size(); i += 80) {
        s += line.substr(i, 80);
        if (i + 80 <= line.size()) s += '\n';
    }
    return s + "\n";
}

// Keeps one image layout and the folder of the latest run. Each add() replaces that folder, and
// image(), added() and extract() read from it, so whatever a test needs from an earlier run must
// be in memory before the next one starts.
class LzhAddIn : public ::testing::Test {
protected:
    // The chain starts with one component already in it. If the tool added nothing, added() would
    // return this one and the comparison would fail.
    ImageLayout layout = two_half_layout({sized_member("CPU.BIN", 0x2000, 0x4001)});

    // Runs the tool on a fresh image in a fresh folder holding `files`; the
    // image and the folder stay for inspection.
    ToolRun add(const std::vector<std::pair<std::string, Bytes>>& files, std::vector<std::string> args) {
        dir = std::make_unique<ScratchDir>();
        write_file_bytes(dir->file(IMAGE), build_image(layout));
        for (const auto& [name, bytes] : files)
            write_file_bytes(dir->file(name), bytes);
        args.insert(args.begin(), IMAGE);
        return run_tool_process(TOOL, dir->path, args);
    }
    Bytes image() const { return read_file_bytes(dir->file(IMAGE)); }
    Bytes added() const { return check_chain(image(), layout).entries.back().stored; }
    // Extracts the option's component with the tool into OUT.BIN.
    Bytes extract(const std::string& option) const {
        ToolRun r = run_tool_process(TOOL, dir->path, {IMAGE, option, "extract"}, "OUT.BIN\n");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return file_exists(dir->file("OUT.BIN")) ? read_file_bytes(dir->file("OUT.BIN")) : Bytes{};
    }
    // The reference: the image and work file after adding the plain file.
    struct Reference {
        Bytes image, work_file;
    };
    // Adds the plain file the usual way and keeps what came out. bios.rom is the work file the
    // tool leaves in the folder, holding the finished component with header, packed data and end
    // byte. The check is an EXPECT because gtest's ASSERT macros need a function that returns
    // void.
    Reference reference(const std::string& option, const Bytes& plain) {
        ToolRun r = add({{"DATA.BIN", plain}}, {option, "DATA.BIN"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return {image(), read_file_bytes(dir->file("bios.rom"))};
    }

    std::unique_ptr<ScratchDir> dir;
};

// Plain files of each kind for the two options: compressible, incompressible
// (archives store it as -lh0-, the packer packs it as -lh5- all the same) and
// short enough for a 4 KB dictionary (-lh4-).
struct Plain {
    Bytes packs, stores, small;
};
Plain plain_files(bool rom) {
    Plain p;
    p.packs = rom ? option_rom(0x1AF4, 0x1050, 8192, 5) : text_bytes(6000);
    p.stores = random_bytes(3000, 9);
    // 55 AA is the signature of an option ROM, which /vga wants at the start of its file.
    if (rom) p.stores[0] = 0x55, p.stores[1] = 0xAA;
    // Below 4096 bytes no match can reach back farther than a 4 KB dictionary allows, so the
    // packer's -lh5- stream can also stand under the name -lh4-.
    p.small = rom ? option_rom(0x1AF4, 0x1051, 2048, 6) : text_bytes(3000);
    return p;
}

TEST_F(LzhAddIn, EveryAcceptedFormGivesThePackersComponent) {
    enum Source { packs, stores, small };
    struct Form {
        const char* what;
        Source source;
        std::function<Bytes(Payload)> make;
    };
    const Form forms[] = {
        {"level 0", packs, [](Payload p) { return with_end(level0(p, "DATA.BIN")); }},
        {"level 0, a DOS path, no end byte", packs, [](Payload p) { return level0(p, "SUB\\DATA.BIN"); }},
        {"level 0 with an extension area after its CRC", packs,
         [](Payload p) {
             return with_end(level0(p, "DATA.BIN", {'U', 1, 2, 3, 4, 5}));
         }},
        {"level 1 without extended headers", packs, [](Payload p) { return with_end(level1(p, "DATA.BIN", {})); }},
        {"level 1: name, directory and CRC in extended headers", packs,
         [](Payload p) {
             return with_end(level1(p, "X", {{0x01, name_ext("DATA.BIN")}, {0x02, name_ext("sub\xff")}}, true));
         }},
        {"level 1 with a Unix path in its name, no end byte", packs,
         [](Payload p) {
             return level1(p, "usr/lib/DATA.BIN", {{0x54, {1, 2, 3, 4}}});
         }},
        {"level 2", packs,
         [](Payload p) {
             return with_end(level2(p, {{0x01, name_ext("DATA.BIN")},
                                        {0x02, name_ext("a\xff"
                                                        "b\xff")}}));
         }},
        {"level 2 with a padding byte, no end byte", packs,
         [](Payload p) {
             return level2(p, {{0x01, name_ext("DATA.BIN")}}, true);
         }},
        {"stored, level 0", stores, [](Payload p) { return with_end(level0(p, "DATA.BIN")); }},
        {"stored, level 1", stores, [](Payload p) { return with_end(level1(p, "DATA.BIN", {}, true)); }},
        {"stored, level 2", stores,
         [](Payload p) {
             return with_end(level2(p, {{0x01, name_ext("DATA.BIN")}}));
         }},
        {"-lh4-, level 1", small,
         [](Payload p) {
             p.method = "-lh4-";
             return with_end(level1(p, "DATA.BIN", {}));
         }},
        {"-lh4-, level 2", small,
         [](Payload p) {
             p.method = "-lh4-";
             return with_end(level2(p, {{0x01, name_ext("DATA.BIN")}}));
         }},
    };
    bool lhasa = have("lhasa");
    for (const char* option : {"/oem0", "/vga"}) {
        SCOPED_TRACE(option);
        Plain plain = plain_files(std::string(option) == "/vga");
        const Bytes* sources[] = {&plain.packs, &plain.stores, &plain.small};
        Reference refs[3];
        for (int s = 0; s < 3; ++s)
            refs[s] = reference(option, *sources[s]);
        ASSERT_EQ(payload_of(refs[packs].work_file).method, "-lh5-");
        ASSERT_EQ(payload_of(refs[stores].work_file).method, "-lh5-");
        const Payload stored = payload_of(stored_member("DATA.BIN", plain.stores, 0));
        ASSERT_EQ(payload_of(refs[small].work_file).method, "-lh5-");
        for (const Form& f : forms) {
            SCOPED_TRACE(f.what);
            const Bytes& source = *sources[f.source];
            Bytes archive = f.make(f.source == stores ? stored : payload_of(refs[f.source].work_file));
            ToolRun r = add({{"ARC.LZH", archive}}, {option, "ARC.LZH"});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.out, "Tarven V1.32\nCombine ARC.LZH file to 2a4ib000.bin...\n") << r.err;
            EXPECT_EQ(r.err, f.source == stores ? REPACKED : "");
            EXPECT_EQ(added(), refs[f.source].work_file);
            EXPECT_TRUE(image() == refs[f.source].image) << "the image differs from adding the plain file";
            // Equal to the packer's component, it extracts as that does; the
            // archiver test below extracts what the packer did not make.
            if (lhasa) {
                // The status is no help: lhasa's output is compared below.
                EXPECT_GE(std::system(("cd '" + dir->path + "' && lhasa -pq ARC.LZH > LHASA.OUT 2>/dev/null").c_str()), 0);
                EXPECT_TRUE(read_file_bytes(dir->file("LHASA.OUT")) == source)
                    << "the hand-built archive is no real one";
            }
        }
    }
}

// The bios.rom of one add is itself an archive of one member. It goes in for another option with
// its header untouched, so it still carries what the /oem3 run put there and is not made over for
// /oem0.
TEST_F(LzhAddIn, TheToolsOwnMemberForAnotherOptionGoesInUnchanged) {
    ToolRun r = add({{"DATA.BIN", text_bytes(5000)}}, {"/oem3", "DATA.BIN"});
    ASSERT_EQ(r.status, 0);
    Bytes own = read_file_bytes(dir->file("bios.rom"));
    r = add({{"OWN.LZH", own}}, {"/oem0", "OWN.LZH"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(added(), own);
}

// A stored member of this tool's own (an older run's work file) is packed
// again under its own header: name (DOS path and control byte kept), kind and
// load offset; only the method and the packed data change. The work file is
// left as after any pack; --quiet keeps the line, which says what went in.
TEST_F(LzhAddIn, TheToolsOwnStoredMemberIsPackedAgainUnderItsHeader) {
    const std::string name = "SUB\\D\x01TA.BIN";
    const Bytes data = random_bytes(3000, 4);
    const Bytes packed = packed_member(name, data, 0x4013, 0x1234);
    const std::string line = "OWN.LZH holds a stored member; packed as -lh5-, which every board reads\n";
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "");
        std::vector<std::string> args = {"/oem0", "OWN.LZH"};
        if (quiet) args.insert(args.begin(), "--quiet");
        ToolRun r = add({{"OWN.LZH", stored_member(name, data, 0x4013, 0x1234)}}, args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, quiet ? "" : "Tarven V1.32\nCombine OWN.LZH file to 2a4ib000.bin...\n");
        EXPECT_EQ(r.err, line);
        EXPECT_EQ(added(), packed);
        EXPECT_EQ(read_file_bytes(dir->file("bios.rom")), packed);
        EXPECT_TRUE(extract("/oem1") == data);
    }
}

TEST_F(LzhAddIn, RefusalsNameTheArchiveAndLeaveTheImage) {
    Payload p = payload_of(packed_member("DATA.BIN", text_bytes(6000), 0));
    Payload stored = payload_of(stored_member("DATA.BIN", random_bytes(3000, 9), 0));
    auto damaged = [](const std::string& reason) { return "CAUTION: ARC.LZH is a damaged LZH archive: " + reason; };
    const std::string method_line =
        "member; only -lh5- and -lh0- members go into the image: extract it and add the file itself";
    struct Case {
        const char* what;
        Bytes archive;
        std::string line;
    };
    Payload wrong_crc = p, lh6 = p, lhd = p, lz5 = p, bad_stream = p, stored_long = stored;
    wrong_crc.crc ^= 0x0101;
    lh6.method = "-lh6-";
    lhd.method = "-lhd-";
    lhd.data.clear();
    lz5.method = "-lz5-";
    bad_stream.data.assign(p.data.size(), 0xFF);
    stored_long.original += 1;
    Bytes bad_sum = with_end(level0(p, "DATA.BIN"));
    bad_sum[1] ^= 1;
    Bytes bad_level2_crc = with_end(level2(p, {{0x01, name_ext("DATA.BIN")}}));
    bad_level2_crc[33] ^= 1;                                               // in the name
    const size_t base = level1(p, "DATA.BIN", {}).size() - p.data.size();  // bytes before the extended headers
    Bytes bad_level1_crc = with_end(level1(p, "DATA.BIN", {{0x02, name_ext("sub\xff")}}, true));
    bad_level1_crc[base + 5 + 2] ^= 1;  // a directory byte, behind the CRC's extended header
    Bytes level3 = with_end(level1(p, "DATA.BIN", {}));
    level3[HDR_LEVEL] = 3;
    Bytes two = level1(p, "DATA.BIN", {});
    append(two, with_end(level1(p, "MORE.BIN", {})));
    Bytes padded = level1(p, "DATA.BIN", {});
    append(padded, Bytes(3, 0x1A));
    Bytes cut = level1(p, "DATA.BIN", {});
    cut.resize(cut.size() - 10);
    Bytes cut_ext = level1(p, "DATA.BIN", {{0x01, name_ext("DATA.BIN")}});
    cut_ext.resize(base + 5);
    Bytes bad_ext = level1(p, "DATA.BIN", {{0x01, name_ext("DATA.BIN")}});
    bad_ext[base - 2] = 2;  // the first extended header's size, below 3
    bad_ext[1] = sum(Bytes(bad_ext.begin(), bad_ext.begin() + bad_ext[0] + 2), 2);
    // This tool's own stored member, whose CRC is not that of its data.
    Bytes own_bad_crc = stored_member("DATA.BIN", random_bytes(3000, 9), 0x4012);
    own_bad_crc[HDR_NAME + 8] ^= 0x01;
    own_bad_crc[1] = sum(Bytes(own_bad_crc.begin(), own_bad_crc.begin() + own_bad_crc[0] + 2), 2);
    char own_crc_text[80];
    std::snprintf(own_crc_text, sizeof own_crc_text, "its data has the CRC %04Xh, its header gives %04Xh", stored.crc,
                  stored.crc ^ 0x01);
    char crc_text[80];
    std::snprintf(crc_text, sizeof crc_text, "its data has the CRC %04Xh, its header gives %04Xh", p.crc,
                  wrong_crc.crc);
    const Case cases[] = {
        {"a wrong CRC", with_end(level1(wrong_crc, "DATA.BIN", {})), damaged(crc_text)},
        {"a stream that does not decode", with_end(level0(bad_stream, "DATA.BIN")),
         damaged("its data does not unpack (Bad table)")},
        {"a wrong header sum", bad_sum, damaged("its header sum does not match")},
        {"a wrong level-2 header CRC", bad_level2_crc, damaged("its header CRC does not match")},
        {"a wrong level-1 header CRC", bad_level1_crc, damaged("its header CRC does not match")},
        {"data cut short", cut, damaged("its data is cut short")},
        {"extended headers cut short", cut_ext, damaged("its data is cut short")},
        {"an extended header of size 2", bad_ext, damaged("its extended headers are damaged")},
        {"this tool's stored member with a wrong CRC", own_bad_crc, damaged(own_crc_text)},
        {"a stored member longer than its data", with_end(level1(stored_long, "DATA.BIN", {})),
         damaged("it stores 3000 bytes for a file of 3001")},
        {"bytes after the member", padded, damaged("the bytes after its member are no member header")},
        {"a header cut short", Bytes{27, 0, '-', 'l', 'h', '5', '-', 0, 0}, damaged("its header is cut short")},
        {"two members", two,
         "CAUTION: ARC.LZH holds more than one member; only one-member archives go into the image: extract the file "
         "and add it itself"},
        {"-lh6-", with_end(level1(lh6, "DATA.BIN", {})), "CAUTION: ARC.LZH holds a -lh6- " + method_line},
        {"a directory", with_end(level2(lhd, {{0x02, name_ext("sub\xff")}})),
         "CAUTION: ARC.LZH holds a -lhd- " + method_line},
        {"-lz5-", with_end(level0(lz5, "DATA.BIN")), "CAUTION: ARC.LZH holds a -lz5- " + method_line},
        {"level 3", level3,
         "CAUTION: ARC.LZH holds a member with a level-3 header; only levels 0, 1 and 2 are read: extract it and add "
         "the file itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir = std::make_unique<ScratchDir>();
        Bytes before = build_image(layout);
        write_file_bytes(dir->file(IMAGE), before);
        write_file_bytes(dir->file("ARC.LZH"), c.archive);
        ToolRun r = run_tool_process(TOOL, dir->path, {"/err", "/oem0", "ARC.LZH"}, "", {"_last=2a4ib000"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Tarven V1.32\n" + screen(c.line) + "\n!!! Combine OEM0 have some error.\n") << r.err;
        EXPECT_TRUE(image() == before);
    }
}

TEST_F(LzhAddIn, ArchivesOfAStandardArchiverGoInAsItsMembers) {
    if (!have("jlha") || !have("lhasa")) GTEST_SKIP() << "jlha or lhasa is not installed";
    struct Made {
        const char* command;  // jlha's command: header level, method
        const char* method;   // the method it writes
    };
    const Made made[] = {{"a0o5", "-lh5-"}, {"a1o5", "-lh5-"}, {"a2o5", "-lh5-"}, {"a1z", "-lh0-"}};
    for (const char* option : {"/oem0", "/vga"}) {
        Bytes plain = std::string(option) == "/vga" ? option_rom(0x1AF4, 0x1050, 8192, 5) : text_bytes(6000);
        Reference ref = reference(option, plain);
        for (const Made& m : made) {
            SCOPED_TRACE(std::string(option) + " " + m.command);
            // The archive stores the file under a folder: only its name goes in.
            dir = std::make_unique<ScratchDir>();
            ASSERT_EQ(std::system(("mkdir '" + dir->file("sub") + "'").c_str()), 0);
            write_file_bytes(dir->file("sub/DATA.BIN"), plain);
            std::string made_it =
                "cd '" + dir->path + "' && jlha " + m.command + " ARC.LZH sub/DATA.BIN >/dev/null 2>&1";
            ASSERT_EQ(std::system(made_it.c_str()), 0);
            Bytes archive = read_file_bytes(dir->file("ARC.LZH"));
            ASSERT_EQ(std::system(("cd '" + dir->path + "' && lhasa -pq ARC.LZH > LHASA.OUT").c_str()), 0);
            ASSERT_TRUE(read_file_bytes(dir->file("LHASA.OUT")) == plain);

            write_file_bytes(dir->file(IMAGE), build_image(layout));
            ToolRun r = run_tool_process(TOOL, dir->path, {IMAGE, option, "ARC.LZH"});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            Bytes got = added();
            EXPECT_TRUE(extract(option) == plain);
            if (std::string(m.method) == "-lh0-") {
                // Stored: packed again, as the plain file is.
                EXPECT_EQ(got, ref.work_file);
                EXPECT_EQ(r.err, REPACKED);
                continue;
            }
            // The packer's header with the archive's method and packed size;
            // the packed data is the archive's, which ends with it and the end byte.
            Bytes expected(ref.work_file.begin(), ref.work_file.begin() + ref.work_file[0] + 2);
            std::memcpy(&expected[HDR_METHOD], m.method, 5);
            uint32_t packed = le32(&got[HDR_PACKED_SIZE]);
            ASSERT_LT(packed + 1u, archive.size());
            put16(expected, HDR_PACKED_SIZE, packed & 0xFFFF);
            put16(expected, HDR_PACKED_SIZE + 2, packed >> 16);
            expected[1] = sum(expected, 2);
            expected.insert(expected.end(), archive.end() - 1 - packed, archive.end() - 1);
            expected.push_back(0);
            EXPECT_EQ(got, expected);
        }
    }
    // What jlha makes that cannot go in.
    dir = std::make_unique<ScratchDir>();
    write_file_bytes(dir->file("A.BIN"), text_bytes(3000));
    write_file_bytes(dir->file("B.BIN"), text_bytes(2000));
    ASSERT_EQ(
        std::system(("cd '" + dir->path +
                     "' && jlha a1o6 LH6.LZH A.BIN >/dev/null 2>&1 && jlha a2o5 TWO.LZH A.BIN B.BIN >/dev/null 2>&1")
                        .c_str()),
        0);
    write_file_bytes(dir->file(IMAGE), build_image(layout));
    Bytes before = image();
    ToolRun r = run_tool_process(TOOL, dir->path, {IMAGE, "/oem0", "LH6.LZH", "/oem1", "TWO.LZH"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Tarven V1.32\n" +
                  screen("CAUTION: LH6.LZH holds a -lh6- member; only -lh5- and -lh0- members go into the image: "
                         "extract it and add the file itself") +
                  screen("CAUTION: TWO.LZH holds more than one member; only one-member archives go into the "
                         "image: extract the file and add it itself"));
    EXPECT_TRUE(image() == before);
}

}  // namespace
