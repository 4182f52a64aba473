// "/cpucode list" as whole runs: every update of the component (plain or
// indexed), of the boot block's table and of the system BIOS, with its
// header fields, checked against an independent reader of the format.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

#include "microcode_runs.h"

namespace {

using Fixture = MicrocodeRun;

// The independent reader's lines: "sig 0x..., pf_mask 0x.., YYYY-MM-DD, rev 0x...., size N".
struct ReaderLine {
    uint32_t sig, pf_mask, rev, size;
    std::string date;
};
std::vector<ReaderLine> independent_listing(const std::string& folder, const std::string& file) {
    std::vector<ReaderLine> lines;
    std::string command = "iucode_tool -tb -L '" + folder + "/" + file + "' 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return lines;
    std::string out;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    ::pclose(p);
    std::regex line(R"(sig 0x([0-9a-f]+), pf_mask 0x([0-9a-f]+), ([0-9-]+), rev 0x([0-9a-f]+), size (\d+))");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        lines.push_back({static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)),
                         static_cast<uint32_t>(std::stoul(m[2], nullptr, 16)),
                         static_cast<uint32_t>(std::stoul(m[4], nullptr, 16)),
                         static_cast<uint32_t>(std::stoul(m[5])), m[3]});
    }
    return lines;
}

bool independent_reader_present() { return std::system("command -v iucode_tool >/dev/null 2>&1") == 0; }

std::string date_of(int64_t raw) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X-%02X-%02X", static_cast<unsigned>(raw & 0xFFFF),
                  static_cast<unsigned>(raw >> 24), static_cast<unsigned>((raw >> 16) & 0xFF));
    return text;
}

// Every field of every update, in the component and in the boot-block slot,
// as the format's own reader sees the same bytes; the text names the same.
TEST(MicrocodeList, FieldsAgreeWithAnIndependentReader) {
    if (!independent_reader_present()) GTEST_SKIP() << "iucode_tool is not installed";
    const std::vector<Bytes> component = {
        microcode_update_of({0x40, 0x650, 0x01, 0x01012024, 1, 2048, 2000}),
        microcode_update_of({0x2E, 0x6B1, 0x20, 0x12312003, 1, 2048, 2000}),
        microcode_update_of({0x11, 0x10676, 0x11, 0x07152008, 0, 2048, 2000}),  // loader revision 0: hidden
    };
    const Bytes slot = microcode_update_of({0x45, 0x686, 0x02, 0x02292000, 1, 2048, 2000});
    Fixture f(microcode_layout(joined_updates(component), "CPUCODE.BIN", {slot}));
    write_file_bytes(f.dir.file("component.bin"), joined_updates(component));
    write_file_bytes(f.dir.file("slot.bin"), slot);

    std::vector<ReaderLine> expected = independent_listing(f.dir.path, "component.bin");
    std::vector<ReaderLine> in_slot = independent_listing(f.dir.path, "slot.bin");
    ASSERT_EQ(expected.size(), 3u);
    ASSERT_EQ(in_slot.size(), 1u);
    expected.push_back(in_slot[0]);

    JsonValue rows = f.listed();
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const JsonValue& r = rows[i];
        EXPECT_EQ(r["source"].str(), i < 3 ? "component" : "boot_block");
        EXPECT_EQ(r["processor_signature"].num(), expected[i].sig);
        EXPECT_EQ(r["cpuid"].num(), expected[i].sig);
        EXPECT_EQ(r["processor_flags"].num(), expected[i].pf_mask);
        EXPECT_EQ(r["update_revision"].num(), expected[i].rev);
        EXPECT_EQ(r["total_size"].num(), expected[i].size);
        EXPECT_EQ(date_of(r["date"].num()), expected[i].date);
        EXPECT_EQ(r["header_version"].num(), 1);
        EXPECT_EQ(r["data_size"].num(), 2000);
        EXPECT_TRUE(r["checksum_ok"].truth());
        EXPECT_EQ(r["listed"].truth(), i != 2);
        EXPECT_EQ(r["index"].num(), i < 3 ? static_cast<int64_t>(i) : 0);
        if (i < 3) EXPECT_EQ(r["offset"].num(), static_cast<int64_t>(i * 2048));
        else EXPECT_TRUE(r.has("file_offset"));
    }

    ToolRun text = f.run({"img.bin", "/cpucode", "list"});
    EXPECT_EQ(text.status, 0) << text.err;
    for (const char* expect : {"component    0  sig 0x00650  06-05-00  flags 0x01 SLOT1   rev 0x00000040  2024-01-01  2048 bytes  ok\n",
                               "component    1  sig 0x006B1  06-0B-01  flags 0x20 SLOT1   rev 0x0000002E  2003-12-31",
                               "component    2  sig 0x10676  06-17-06  flags 0x11 SLOT1   rev 0x00000011  2008-07-15  2048 bytes  ok  hidden (loader revision 0)\n",
                               "boot block   0  sig 0x00686  06-08-06  flags 0x02 MOBILE  rev 0x00000045  2000-02-29",
                               "component: plain, 6144 bytes\n", "boot-block slot: holds an update at 0x"})
        EXPECT_NE(text.out.find(expect), std::string::npos) << expect << "\n" << text.out;
    EXPECT_EQ(f.now(), f.image);
}

// The updates the "/d" table leaves out are listed with why; the table's
// text stays as it was.
TEST(MicrocodeList, HiddenUpdatesSayWhy) {
    MicrocodeFields loader0{0x12, 0x651};
    loader0.loader_revision = 0;
    MicrocodeFields field0{0x13, 0x652};
    field0.zero_checksum_field = true;
    MicrocodeFields bad{0x14, 0x653};
    bad.bad_checksum = true;
    Fixture f(microcode_layout(joined_updates({microcode_update_of({0x11, 0x650}), microcode_update_of(loader0),
                                       microcode_update_of(field0), microcode_update_of(bad)})));
    ToolRun text = f.run({"img.bin", "/cpucode", "LIST"});
    EXPECT_EQ(text.status, 0) << text.err;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0x00650", "ok\n"},
        {"0x00651", "ok  hidden (loader revision 0)\n"},
        {"0x00652", "ok  hidden (checksum field 0)\n"},
        {"0x00653", "BAD  hidden (bad checksum)\n"},
    };
    std::istringstream lines(text.out);
    std::string line;
    size_t seen = 0;
    while (std::getline(lines, line)) {
        for (const auto& c : cases)
            if (line.find(c.first) != std::string::npos) {
                ++seen;
                EXPECT_EQ(line.substr(line.size() - (c.second.size() - 1)), c.second.substr(0, c.second.size() - 1))
                    << line;
            }
    }
    EXPECT_EQ(seen, cases.size()) << text.out;

    JsonValue rows = f.listed();
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rows[i]["listed"].truth(), i == 0) << i;
    EXPECT_FALSE(rows[3]["checksum_ok"].truth());

    ToolRun json = f.run({"--json", "img.bin", "/d"});
    const JsonValue listing = json_document(json.out);
    const JsonValue& in_listing = listing["microcode"];
    ASSERT_EQ(in_listing.size(), 4u) << json.out;
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(in_listing[i]["listed"].truth(), i == 0) << i;

    ToolRun table = f.run({"img.bin", "/d"});
    EXPECT_NE(table.out.find("SLOT1  11   0650"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("0651"), std::string::npos) << table.out;
}

// "list" after "/cpucode" is the keyword in any case; a file of that name is
// given with a path and packed as before.
TEST(MicrocodeList, AFileNamedListIsGivenWithItsPath) {
    const Bytes one = compressible_microcode_update(0x11, 0x650, 0x01);
    Fixture f(microcode_layout(one));
    write_file_bytes(f.dir.file("list"), joined_updates({one, compressible_microcode_update(0x12, 0x651, 0x01)}));
    for (const char* word : {"list", "List", "LIST"}) {
        ToolRun r = f.run({"img.bin", "/cpucode", word});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("sig 0x00650"), std::string::npos) << r.out;
        EXPECT_EQ(f.now(), f.image) << word;
    }
    ToolRun packed = f.run({"img.bin", "/cpucode", "./list"});
    EXPECT_EQ(packed.status, 0) << packed.err;
    ToolRun after = f.run({"img.bin", "/cpucode", "list"});
    EXPECT_NE(after.out.find("component    1  sig 0x00651"), std::string::npos) << after.out;
}

// An indexed component: its pointers lead to the updates, the unused ones
// past the data are counted; the "/d" table shows none of them.
TEST(MicrocodeList, IndexedComponent) {
    const std::vector<Bytes> updates = {microcode_update_of({0x21, 0x633, 0x01}), microcode_update_of({0x22, 0x634, 0x02})};
    ImageLayout l = microcode_layout(indexed_microcode_component(updates, 3), "CPUCODE.EXE");
    Fixture f(l);
    ToolRun text = f.run({"img.bin", "/cpucode", "list"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("component: an indexed table of 5 pointers (3 point past the data)"), std::string::npos)
        << text.out;
    JsonValue rows = f.listed();
    ASSERT_EQ(rows.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(rows[i]["processor_signature"].num(), 0x633 + static_cast<int64_t>(i));
        EXPECT_EQ(rows[i]["offset"].num(), 0x1000 + static_cast<int64_t>(i) * 2048);
        EXPECT_FALSE(rows[i]["listed"].truth());
    }
    EXPECT_EQ(f.now(), f.image);
}

// An update built into the system BIOS on a 16-byte boundary is listed as
// its own; no component and an empty slot are layout facts.
TEST(MicrocodeList, SystemBiosUpdatesAndNoComponent) {
    ImageLayout l;
    Bytes bios = random_bytes(0x6000, 1);
    const Bytes update = microcode_update_of({0x31, 0x6A0, 0x04});
    std::copy(update.begin(), update.end(), bios.begin() + 0x1230);
    l.system_bios = stored_member("system.bin", bios, 0x5000);
    l.chain = {stored_member("vga.rom", option_rom(0x1111, 0x0001, 0x2000, 2), VGA_ID)};
    Fixture f(l);
    ToolRun text = f.run({"img.bin", "/cpucode", "list"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("system BIOS  0  sig 0x006A0"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("component: none\n"), std::string::npos) << text.out;
    JsonValue rows = f.listed();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["source"].str(), "system_bios");
    EXPECT_EQ(rows[0]["offset"].num(), 0x1230);
}

}  // namespace

namespace {

// The component's updates as the list gives them: signature, flags, revision.
std::vector<std::array<int64_t, 3>> keys_of(Fixture& f) {
    std::vector<std::array<int64_t, 3>> keys;
    JsonValue rows = f.listed();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]["source"].str() == "component")
            keys.push_back({rows[i]["processor_signature"].num(), rows[i]["processor_flags"].num(),
                            rows[i]["update_revision"].num()});
    return keys;
}

// Adds by key: a new key goes after the last update, a newer revision takes
// the old one's place; an update already there writes nothing.
TEST(MicrocodeAdd, NewKeysAppendNewerRevisionsReplaceInPlace) {
    Fixture f(microcode_layout(joined_updates({microcode_update_of({0x11, 0x650, 0x01}), microcode_update_of({0x22, 0x665, 0x02})})));
    write_file_bytes(f.dir.file("new.bin"), microcode_update_of({0x50, 0x6F2, 0x01}));
    write_file_bytes(f.dir.file("newer.bin"), microcode_update_of({0x45, 0x650, 0x01}));

    ToolRun added = f.run({"img.bin", "/cpucode", "add", "new.bin"});
    EXPECT_EQ(added.status, 0) << added.err;
    ToolRun replaced = f.run({"img.bin", "/cpucode", "ADD", "newer.bin"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    using Key = std::array<int64_t, 3>;
    EXPECT_EQ(keys_of(f), (std::vector<Key>{{0x650, 1, 0x45}, {0x665, 2, 0x22}, {0x6F2, 1, 0x50}}));

    const Bytes before = f.now();
    struct stat st_before {};
    ASSERT_EQ(::stat(f.dir.file("img.bin").c_str(), &st_before), 0);
    ToolRun again = f.run({"img.bin", "/cpucode", "add", "newer.bin"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("micro code update 0x650/0x1 rev 0x45 is already there"), std::string::npos) << again.err;
    EXPECT_EQ(f.now(), before);
    struct stat st_after {};
    ASSERT_EQ(::stat(f.dir.file("img.bin").c_str(), &st_after), 0);
    EXPECT_EQ(st_after.st_mtim.tv_sec, st_before.st_mtim.tv_sec);
    EXPECT_EQ(st_after.st_mtim.tv_nsec, st_before.st_mtim.tv_nsec);
}

// Whatever the add refuses leaves the image as it was, with a message naming why.
TEST(MicrocodeAdd, RefusalsWriteNothing) {
    MicrocodeFields bad{0x30, 0x6B1, 0x10};
    bad.bad_checksum = true;
    MicrocodeFields large{0x30, 0x6B1, 0x10};
    large.total_size = 3072;
    large.data_size = 3024;
    Bytes truncated = microcode_update_of({0x30, 0x6B1, 0x10});
    truncated.resize(1500);
    MicrocodeFields no_size{0x30, 0x6B1, 0x10};  // more data than the total holds
    no_size.data_size = 4000;
    const struct {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"older", microcode_update_of({0x10, 0x650, 0x01}), "holds micro code update 0x650/0x1 rev 0x11; rev 0x10 is older"},
        {"same revision, other bytes", microcode_update_of({0x11, 0x650, 0x01, 0x01012024, 1, 2048, 2000, false, false, 5}),
         "rev 0x11 has other bytes"},
        {"bad checksum", microcode_update_of(bad), "update 0x6B1/0x10 of file.bin has a bad checksum"},
        {"truncated", truncated, "update 0x6B1/0x10 of file.bin is truncated"},
        {"size fields of no size", microcode_update_of(no_size),
         "update 0x6B1/0x10 of file.bin has size fields that give no size (data 4000, total 2048 bytes)"},
        {"not 2048 bytes", microcode_update_of(large), "update 0x6B1/0x10 is 3072 bytes; these images take 2048-byte updates only"},
        {"a bundle", joined_updates({microcode_update_of({0x30, 0x6B1, 0x10}), microcode_update_of({0x31, 0x6B2, 0x10})}),
         "file.bin holds 2 updates"},
        {"no update", text_bytes(4096), "file.bin holds no micro code update at offset 0"},
    };
    Fixture f(microcode_layout(microcode_update_of({0x11, 0x650, 0x01})));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file_bytes(f.dir.file("file.bin"), c.file);
        ToolRun r = f.run({"img.bin", "/cpucode", "add", "file.bin"});
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(f.now(), f.image);
        // The refusal is the option's failure: --strict's last line gives it as the reason.
        ToolRun strict = f.run({"--strict", "img.bin", "/cpucode", "add", "file.bin"});
        EXPECT_EQ(strict.status, 1);
        const size_t line = strict.err.find("tarven: /cpucode add file.bin failed: ");
        ASSERT_NE(line, std::string::npos) << strict.err;
        EXPECT_NE(strict.err.substr(line, strict.err.find('\n', line) - line).find(c.message), std::string::npos)
            << strict.err;
    }
}

// Mtime and bytes of a file, to tell that a run wrote nothing.
struct FileState {
    Bytes bytes;
    int64_t sec = 0, nsec = 0;
    bool operator==(const FileState& o) const { return bytes == o.bytes && sec == o.sec && nsec == o.nsec; }
};
FileState file_state(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {read_file_bytes(path), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// No component yet: the add makes one, and warns when the boot-block slot
// holds no update either (the BIOS may then read updates from neither).
TEST(MicrocodeAdd, NoComponentYet) {
    const char* warning = "warning: the boot-block slot of img.bin holds no update either: the BIOS may load none";
    for (bool slot_filled : {false, true}) {
        SCOPED_TRACE(slot_filled ? "slot holds an update" : "slot empty");
        const ImageLayout none =
            microcode_layout({}, "CPUCODE.BIN",
                             slot_filled ? std::vector<Bytes>{microcode_update_of({0x40, 0x686, 0x10})} : std::vector<Bytes>{});
        Fixture f(none);
        write_file_bytes(f.dir.file("u.bin"), microcode_update_of({0x21, 0x633, 0x01}));
        ToolRun made = f.run({"img.bin", "/cpucode", "add", "u.bin"});
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_NE(made.err.find("has no micro code component"), std::string::npos) << made.err;
        EXPECT_EQ(made.err.find(warning) != std::string::npos, !slot_filled) << made.err;
        using Key = std::array<int64_t, 3>;
        EXPECT_EQ(keys_of(f), (std::vector<Key>{{0x633, 1, 0x21}}));
    }
}

// An indexed component (as the default executable's load image holds it):
// an update of a key it has is replaced where its pointer leads, the table
// and the other updates untouched, under the component's stored name.
TEST(MicrocodeAdd, IndexedComponentReplacesInPlace) {
    const std::vector<Bytes> updates = {microcode_update_of({0x21, 0x633, 0x01}), microcode_update_of({0x22, 0x634, 0x02}),
                                        microcode_update_of({0x23, 0x635, 0x01})};
    const Bytes component = indexed_microcode_component(updates, 2);
    ImageLayout l = microcode_layout(component, "CPUCODE.EXE");
    Fixture f(l);
    const Bytes newer = microcode_update_of({0x30, 0x634, 0x02, 0x01011999});  // an earlier date: dates never decide
    write_file_bytes(f.dir.file("newer.bin"), newer);
    auto rows = [&] {
        std::vector<std::array<int64_t, 4>> r;  // index, offset, signature, revision
        JsonValue listed = f.listed();
        for (size_t i = 0; i < listed.size(); ++i)
            r.push_back({listed[i]["index"].num(), listed[i]["offset"].num(), listed[i]["processor_signature"].num(),
                         listed[i]["update_revision"].num()});
        return r;
    };
    std::vector<std::array<int64_t, 4>> expected = rows();
    ASSERT_EQ(expected.size(), 3u);
    expected[1][3] = 0x30;

    ToolRun r = f.run({"img.bin", "/cpucode", "add", "newer.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rows(), expected);
    ToolRun listed = f.run({"img.bin", "/cpucode", "list"});
    EXPECT_NE(listed.out.find("component: an indexed table of 5 pointers (2 point past the data)"), std::string::npos)
        << listed.out;

    // The stored component: its name kept, its bytes the old ones with the
    // one entry replaced.
    Bytes replaced = component;
    std::copy(newer.begin(), newer.end(), replaced.begin() + 0x1000 + 2048);
    bool found = false;
    for (const ChainEntry& e : check_chain(f.now(), l).entries)
        if (e.component_id == MICROCODE_ID) {
            found = true;
            EXPECT_EQ(e.name, "CPUCODE.EXE");
            EXPECT_EQ(unpack_member_bytes(e.stored), replaced);
        }
    EXPECT_TRUE(found);
}

// What an indexed component cannot take fails the option (under /err the
// run) and leaves the image as it was, its time too: a new key, a removal,
// an older revision, a place that overlaps another update; an update
// already there writes nothing either.
TEST(MicrocodeAdd, IndexedComponentRefusalsWriteNothing) {
    const ImageLayout l = microcode_layout(indexed_microcode_component({microcode_update_of({0x21, 0x633, 0x01}),
                                                                        microcode_update_of({0x22, 0x634, 0x02})},
                                                                       22),
                                           "CPUCODE.EXE");
    const char* indexed = "the micro code component of img.bin is an indexed table (24 pointers); adding or removing "
                          "updates is not supported\n";
    const struct {
        const char* what;
        Bytes file;
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {"a new key", microcode_update_of({0x40, 0x686, 0x10}), {"add", "u.bin"}, 1, indexed},
        {"remove", {}, {"remove", "633"}, 1, indexed},
        {"older", microcode_update_of({0x20, 0x633, 0x01}), {"add", "u.bin"}, 1, "rev 0x20 is older"},
        {"already there", microcode_update_of({0x22, 0x634, 0x02}), {"add", "u.bin"}, 0, "rev 0x22 is already there"},
    };
    Fixture f(l);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.file.empty()) write_file_bytes(f.dir.file("u.bin"), c.file);
        const FileState before = file_state(f.dir.file("img.bin"));
        std::vector<std::string> args = {"/err", "img.bin", "/cpucode"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun r = f.run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(file_state(f.dir.file("img.bin")) == before);
        EXPECT_EQ(f.now(), f.image);
    }

    // Pointers whose entries share bytes: writing one would damage the other.
    const Bytes first = microcode_update_of({0x21, 0x633, 0x01}), second = microcode_update_of({0x22, 0x634, 0x02});
    Bytes overlapping(0x1000 + 1024 + 2048, 0);
    const uint8_t table[] = {0x00, 0x00, 0x00, 0x40, 0x00, 0x04, 0x00, 0x40, 0xFF, 0xFF, 0x00, 0x00};
    std::copy(std::begin(table), std::end(table), overlapping.begin());
    std::copy(first.begin(), first.begin() + 1024, overlapping.begin() + 0x1000);
    std::copy(second.begin(), second.end(), overlapping.begin() + 0x1400);
    Fixture o(microcode_layout(overlapping, "CPUCODE.EXE"));
    write_file_bytes(o.dir.file("u.bin"), microcode_update_of({0x30, 0x633, 0x01}));
    ToolRun r = o.run({"/err", "img.bin", "/cpucode", "add", "u.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is an indexed table whose update 0x633/0x1 at 0x1000 overlaps its pointers or another "
                         "update; nothing written"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(o.now(), o.image);
}

}  // namespace

namespace {

// A bundle needs a choice: --update=SIG[:FLAGS] as people write it, or
// --all-updates for the newest of each key; --older lets a lower revision in.
TEST(MicrocodeAdd, BundlesAndOlder) {
    using Key = std::array<int64_t, 3>;
    const Bytes bundle = joined_updates({microcode_update_of({0x30, 0x6B1, 0x10}), microcode_update_of({0x34, 0x6B1, 0x10}),
                                 microcode_update_of({0x31, 0x6B1, 0x20}), microcode_update_of({0x05, 0x650, 0x01})});
    const struct {
        std::vector<std::string> options;
        std::vector<Key> keys;  // after the add; empty: refused, image unchanged
        const char* message;
    } cases[] = {
        {{}, {}, "bundle.bin holds 4 updates; name one with --update=SIG[:FLAGS] or take --all-updates"},
        {{"--update=6b1"}, {}, "holds updates 0x6B1 for several flags; name one as --update=SIG:FLAGS"},
        {{"--update=0x000006B1:0x10"}, {{0x650, 1, 0x11}, {0x6B1, 0x10, 0x34}}, ""},
        {{"--update=6b1:20"}, {{0x650, 1, 0x11}, {0x6B1, 0x20, 0x31}}, ""},
        {{"--update=686"}, {}, "bundle.bin holds no micro code update 686"},
        {{"--update=zz"}, {}, "--update=zz is no SIG[:FLAGS] in hex"},
        {{"--all-updates"}, {}, "rev 0x5 is older"},
        {{"--all-updates", "--older"}, {{0x650, 1, 0x05}, {0x6B1, 0x10, 0x34}, {0x6B1, 0x20, 0x31}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "no option" : c.options[0]);
        Fixture f(microcode_layout(microcode_update_of({0x11, 0x650, 0x01})));
        write_file_bytes(f.dir.file("bundle.bin"), bundle);
        std::vector<std::string> args = c.options;
        for (const char* a : {"img.bin", "/cpucode", "add", "bundle.bin"}) args.push_back(a);
        ToolRun r = f.run(args);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.keys.empty()) EXPECT_EQ(f.now(), f.image);
        else EXPECT_EQ(keys_of(f), c.keys);
    }
}

}  // namespace

namespace {

// Remove by key: SIG takes every flags of it, SIG:FLAGS one; the last update
// takes the component along; an absent key removes nothing.
TEST(MicrocodeRemove, ByKeyTheLastReleasesTheComponent) {
    using Key = std::array<int64_t, 3>;
    MicrocodeFields damaged{0x40, 0x6B1, 0x20};
    damaged.bad_checksum = true;
    Fixture f(microcode_layout(joined_updates({microcode_update_of({0x11, 0x650, 0x01}), microcode_update_of({0x30, 0x6B1, 0x10}),
                                       microcode_update_of(damaged), microcode_update_of({0x12, 0x651, 0x01})})));
    ToolRun absent = f.run({"img.bin", "/cpucode", "remove", "686"});
    EXPECT_NE(absent.err.find("no micro code update 686 in img.bin; nothing removed"), std::string::npos) << absent.err;
    EXPECT_EQ(f.now(), f.image);
    ToolRun strict = f.run({"--strict", "img.bin", "/cpucode", "remove", "686"});
    EXPECT_NE(strict.err.find("tarven: /cpucode remove 686 failed: no micro code update 686 in img.bin; nothing "
                              "removed; nothing written\n"),
              std::string::npos)
        << strict.err;

    ToolRun one = f.run({"img.bin", "/cpucode", "remove", "0x650:1"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(keys_of(f), (std::vector<Key>{{0x6B1, 0x10, 0x30}, {0x6B1, 0x20, 0x40}, {0x651, 1, 0x12}}));
    ToolRun both = f.run({"img.bin", "/cpucode", "REMOVE", "000006b1"});  // the damaged one too
    EXPECT_NE(both.err.find("removing 2 micro code updates"), std::string::npos) << both.err;
    EXPECT_EQ(keys_of(f), (std::vector<Key>{{0x651, 1, 0x12}}));

    ToolRun last = f.run({"img.bin", "/cpucode", "remove", "651"});
    EXPECT_EQ(last.status, 0) << last.err;
    ToolRun listed = f.run({"img.bin", "/cpucode", "list"});
    EXPECT_NE(listed.out.find("component: none\n"), std::string::npos) << listed.out;
    ToolRun table = f.run({"img.bin", "/d"});
    EXPECT_EQ(table.out.find("CPU micro code"), std::string::npos) << table.out;
}

}  // namespace

namespace {

// --update makes "/cpucode extract" write one update, from a plain or an
// indexed component; without it the extract stays the whole component.
TEST(MicrocodeExtract, OneUpdateByKey) {
    const Bytes wanted = microcode_update_of({0x22, 0x634, 0x02});
    const std::vector<Bytes> updates = {microcode_update_of({0x21, 0x633, 0x01}), wanted};
    const ImageLayout indexed = microcode_layout(indexed_microcode_component(updates, 2), "CPUCODE.EXE");
    for (const ImageLayout& l : {microcode_layout(joined_updates(updates)), indexed}) {
        Fixture f(l);
        ToolRun one = f.run({"--update=634", "--to=one.bin", "img.bin", "/cpucode", "extract"});
        EXPECT_EQ(one.status, 0) << one.err;
        EXPECT_EQ(read_file_bytes(f.dir.file("one.bin")), wanted);
        ToolRun absent = f.run({"--update=686", "--to=none.bin", "img.bin", "/cpucode", "extract"});
        EXPECT_NE(absent.err.find("holds no micro code update 686"), std::string::npos) << absent.err;
        EXPECT_FALSE(std::filesystem::exists(f.dir.file("none.bin")));
        ToolRun whole = f.run({"--to=whole.bin", "img.bin", "/cpucode", "extract"});
        EXPECT_GT(read_file_bytes(f.dir.file("whole.bin")).size(), wanted.size());
        EXPECT_EQ(f.now(), f.image);
    }
}

}  // namespace

namespace {

// The format's text form of an update: words as 0x%08x with commas, blanks
// and comments.
std::string text_form_of(const Bytes& update) {
    std::string text = "/* update 0x6F2, rev 0x50 */\n";
    for (size_t i = 0; i < update.size(); i += 4) {
        char word[16];
        std::snprintf(word, sizeof word, "0x%08x,", static_cast<unsigned>(update[i] | update[i + 1] << 8 |
                                                                           update[i + 2] << 16 |
                                                                           static_cast<uint32_t>(update[i + 3]) << 24));
        text += word;
        text += i % 16 == 12 ? "\n" : "\t";
        if (i == 48) text += "// the data\n";
    }
    return text;
}

Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The text form gives the image the binary one gives; a line it can't read
// is refused, naming the line.
TEST(MicrocodeAdd, TheTextFormGivesTheSameUpdate) {
    const Bytes update = microcode_update_of({0x50, 0x6F2, 0x01});
    Fixture binary(microcode_layout(microcode_update_of({0x11, 0x650, 0x01})));
    Fixture text(microcode_layout(microcode_update_of({0x11, 0x650, 0x01})));
    write_file_bytes(binary.dir.file("u.bin"), update);
    write_file_bytes(text.dir.file("u.txt"), as_bytes(text_form_of(update)));
    EXPECT_EQ(binary.run({"img.bin", "/cpucode", "add", "u.bin"}).status, 0);
    ToolRun r = text.run({"img.bin", "/cpucode", "add", "u.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text.now(), binary.now());
    EXPECT_NE(text.now(), text.image);

    const struct {
        std::string file;
        const char* message;
    } bad[] = {
        // after the 130 lines of the update
        {text_form_of(update) + "0x1234 garbage\n", "u.txt line 131: not a 0x%08x word, comma or comment"},
        {"0x00000001, 0x123456789\n", "u.txt line 1: a word of more than 32 bits"},
        {text_form_of(update).substr(0, 3000), "update 0x6F2/0x1 of u.txt is truncated"},
    };
    for (const auto& c : bad) {
        Fixture f(microcode_layout(microcode_update_of({0x11, 0x650, 0x01})));
        write_file_bytes(f.dir.file("u.txt"), as_bytes(c.file));
        ToolRun refused = f.run({"img.bin", "/cpucode", "add", "u.txt"});
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        EXPECT_EQ(f.now(), f.image);
    }
}

}  // namespace

namespace {

// Every form of a file that holds the update gives the image the plain
// file gives: an LZH member (a component as an image stores it), an
// executable (its load image, as the default file is cut), an executable
// whose load image is an indexed table, and that table alone.
TEST(MicrocodeAdd, EveryFileFormGivesTheSameImage) {
    const Bytes update = microcode_update_of({0x50, 0x6F2, 0x01});
    Fixture plain(microcode_layout(microcode_update_of({0x11, 0x650, 0x01})));
    write_file_bytes(plain.dir.file("u.bin"), update);
    ToolRun added = plain.run({"img.bin", "/cpucode", "add", "u.bin"});
    ASSERT_EQ(added.status, 0) << added.err;
    ASSERT_NE(plain.now(), plain.image);
    const struct {
        const char* name;
        Bytes file;
    } forms[] = {
        {"u.lzh", packed_member("U.BIN", update, MICROCODE_ID)},
        {"u.exe", executable_of(update)},
        {"big.exe", executable_of(update, 0x40)},
        {"CPUCODE.EXE", executable_of(indexed_microcode_component({update}, 3))},
        {"table.bin", indexed_microcode_component({update}, 0)},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        Fixture f(microcode_layout(microcode_update_of({0x11, 0x650, 0x01})));
        write_file_bytes(f.dir.file(form.name), form.file);
        ToolRun r = f.run({"img.bin", "/cpucode", "add", form.name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(f.now(), plain.now());
        EXPECT_EQ(read_file_bytes(f.dir.file(form.name)), form.file);
    }
    // A header that reaches past the file leaves no load image to read.
    Fixture f(microcode_layout(microcode_update_of({0x11, 0x650, 0x01})));
    Bytes short_exe = executable_of(update);
    short_exe[9] = 0x10;  // 0x1002 paragraphs
    write_file_bytes(f.dir.file("short.exe"), short_exe);
    ToolRun r = f.run({"img.bin", "/cpucode", "add", "short.exe"});
    EXPECT_NE(r.err.find("short.exe holds no micro code update"), std::string::npos) << r.err;
    EXPECT_EQ(f.now(), f.image);
}

}  // namespace

namespace {

// The figures a user can check a no-room message against: the free bytes
// at the chain's end as the JSON listing gives them (a one-half image), and
// the micro code component's stored size.
struct Space {
    int64_t free = 0, microcode = 0;
};
Space space_of(Fixture& f) {
    ToolRun r = f.run({"--json", "img.bin", "/d"});
    EXPECT_EQ(r.status, 0) << r.err;
    const JsonValue d = json_document(r.out);
    Space s;
    s.free = d["layout"]["free_end"].num() + d["layout"]["window_origin"].num() - d["end"]["file_offset"].num();
    const JsonValue& components = d["components"];
    for (size_t i = 0; i < components.size(); ++i)
        if (components[i]["kind"].str() == "component" && components[i]["id"].num() == MICROCODE_ID)
            s.microcode = components[i]["member_size"].num();
    return s;
}

// No room: the option fails and writes nothing, saying what the component
// would grow by, what is free and the combine's Over (one from the other),
// also as --strict's reason; with several updates the first is named and
// the others counted.
TEST(MicrocodeAdd, NoRoomSaysWhatItNeeds) {
    const Bytes one = microcode_update_of({0x40, 0x686, 0x10});
    const Bytes two = joined_updates({one, microcode_update_of({0x41, 0x6F2, 0x01})});
    const struct {
        const char* what;
        Bytes file;
        std::vector<std::string> options;
        const char* named;  // the update and the bytes the message names
    } cases[] = {
        {"one update", one, {}, "0x686/0x10 (2048 bytes, "},
        {"two updates", two, {"--all-updates"}, "0x686/0x10 and 1 more (4096 bytes, "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageLayout l = microcode_layout(microcode_update_of({0x11, 0x650, 0x01}));
        l.size = 0x20000;
        std::vector<std::string> args = c.options;
        for (const char* a : {"img.bin", "/cpucode", "add", "u.bin"}) args.push_back(a);

        // What the component grows by, measured where there is room.
        Fixture roomy(l);
        write_file_bytes(roomy.dir.file("u.bin"), c.file);
        const Space before = space_of(roomy);
        ASSERT_EQ(roomy.run(args).status, 0);
        const int64_t grows = space_of(roomy).microcode - before.microcode;
        ASSERT_GT(grows, 900);

        // The same image filled to 57 bytes short of that.
        l.chain.push_back(stored_member("FILL.BIN", random_bytes(0, 1), 0x4003));
        const size_t fill_header = l.chain.back().size();
        const int64_t free = 57;
        l.chain.back() = stored_member("FILL.BIN", random_bytes(static_cast<size_t>(before.free - free) - fill_header, 1), 0x4003);
        Fixture full(l);
        ASSERT_EQ(space_of(full).free, free);
        write_file_bytes(full.dir.file("u.bin"), c.file);
        const FileState image_before = file_state(full.dir.file("img.bin"));
        args.insert(args.begin(), "/err");
        ToolRun r = full.run(args);
        EXPECT_EQ(r.status, 1);
        char line[300];
        std::snprintf(line, sizeof line,
                      "no room for micro code update %s%lld packed): img.bin has %lld bytes free (Over %04llXh bytes); "
                      "remove one with \"/cpucode remove SIG\"\n",
                      c.named, static_cast<long long>(grows), static_cast<long long>(free),
                      static_cast<long long>(grows - free));
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("have not enough space"), std::string::npos) << r.out;
        EXPECT_TRUE(file_state(full.dir.file("img.bin")) == image_before);
        // --strict names it as the reason.
        args[0] = "--strict";
        ToolRun strict = full.run(args);
        std::string reason = line;
        reason.pop_back();
        EXPECT_NE(strict.err.find("tarven: /cpucode add u.bin failed: " + reason + "; nothing written\n"), std::string::npos)
            << strict.err;
        EXPECT_TRUE(file_state(full.dir.file("img.bin")) == image_before);
    }
}

}  // namespace

namespace {

// A component that holds a key twice (the board takes the first): the new
// update takes the first one's place and the later one goes; it must pass
// the newest of the key, not the first; the date decides nothing.
TEST(MicrocodeAdd, AKeyHeldTwiceBecomesOne) {
    using Key = std::array<int64_t, 3>;
    const Bytes later = microcode_update_of({0x12, 0x650, 0x01});
    const Bytes component = joined_updates({microcode_update_of({0x11, 0x650, 0x01}), microcode_update_of({0x22, 0x665, 0x02}), later});
    const struct {
        const char* what;
        Bytes file;
        std::vector<Key> keys;  // empty: refused, the image unchanged
        const char* message;
    } cases[] = {
        {"newer, with an older date", microcode_update_of({0x13, 0x650, 0x01, 0x01011990}),
         {{0x650, 1, 0x13}, {0x665, 2, 0x22}}, "dropping 1 later update of 0x650/0x1: the board takes the first\n"},
        {"the later one's bytes", later, {{0x650, 1, 0x12}, {0x665, 2, 0x22}}, "dropping 1 later update"},
        {"newer than the first, older than the newest",
         microcode_update_of({0x11, 0x650, 0x01, 0x01012024, 1, 2048, 2000, false, false, 3}), {},
         "holds micro code update 0x650/0x1 rev 0x12; rev 0x11 is older"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(microcode_layout(component));
        write_file_bytes(f.dir.file("u.bin"), c.file);
        ToolRun r = f.run({"img.bin", "/cpucode", "add", "u.bin"});
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.keys.empty()) EXPECT_EQ(f.now(), f.image);
        else EXPECT_EQ(keys_of(f), c.keys);
    }
}

// A new key goes right after the last update, where the "/d" table reads
// on, not after bytes that follow it.
TEST(MicrocodeAdd, ANewKeyGoesRightAfterTheLastUpdate) {
    Bytes component = microcode_update_of({0x11, 0x650, 0x01});
    component.insert(component.end(), 100, 0xFF);
    Fixture f(microcode_layout(component));
    write_file_bytes(f.dir.file("u.bin"), microcode_update_of({0x50, 0x6F2, 0x01}));
    ToolRun r = f.run({"img.bin", "/cpucode", "add", "u.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    const JsonValue rows = f.listed();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["offset"].num(), 2048);
    EXPECT_TRUE(rows[1]["listed"].truth());
    ToolRun table = f.run({"img.bin", "/d"});
    EXPECT_NE(table.out.find("06F2"), std::string::npos) << table.out;
}

}  // namespace
