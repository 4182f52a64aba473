// "/cpucode add" of an update for several processors (an extended signature
// table after 2000 bytes of data): one 2048-byte copy for the signature
// asked for, which the format's own reader takes as it takes any update.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "microcode_runs.h"

namespace {

uint32_t word(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void put_word(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

struct Fixture : MicrocodeRun {
    Fixture() : MicrocodeRun(microcode_layout(microcode_update_of({0x11, 0x650, 0x01}))) {}
    // The component's updates: signature, flags, revision.
    std::vector<std::array<int64_t, 3>> keys() {
        std::vector<std::array<int64_t, 3>> out;
        JsonValue rows = listed();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i]["source"].str() == "component")
                out.push_back({rows[i]["processor_signature"].num(), rows[i]["processor_flags"].num(),
                               rows[i]["update_revision"].num()});
        return out;
    }
};

// What the format's own reader makes of a file, "" when it is not installed.
std::string reader_listing(const std::string& path) {
    if (std::system("command -v iucode_tool >/dev/null 2>&1") != 0) return "";
    std::string out;
    FILE* p = ::popen(("iucode_tool -tb -L '" + path + "' 2>&1").c_str(), "r");
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    ::pclose(p);
    return out;
}

const std::vector<std::pair<uint32_t, uint32_t>> ENTRIES = {{0x6F7, 0x01}, {0x6FB, 0x04}};

TEST(MicrocodeExtended, EachSignatureGivesACopyOfItsOwn) {
    Fixture f;
    const Bytes multi = extended_microcode_update({0x45, 0x6F6, 0x01}, ENTRIES);
    write_file_bytes(f.dir.file("multi.bin"), multi);
    ToolRun unnamed = f.run({"img.bin", "/cpucode", "add", "multi.bin"});
    EXPECT_NE(unnamed.err.find("multi.bin holds 3 updates; name one with --update=SIG[:FLAGS] or take --all-updates"),
              std::string::npos) << unnamed.err;

    ToolRun one = f.run({"--update=0x6fb", "img.bin", "/cpucode", "add", "multi.bin"});
    ASSERT_EQ(one.status, 0) << one.err;
    using Key = std::array<int64_t, 3>;
    EXPECT_EQ(f.keys(), (std::vector<Key>{{0x650, 1, 0x11}, {0x6FB, 4, 0x45}}));

    // The copy: the update's first 2048 bytes with the entry's key, a total
    // size of 2048 and a checksum of its own.
    ToolRun out = f.run({"--update=6FB", "--to=copy.bin", "img.bin", "/cpucode", "extract"});
    ASSERT_EQ(out.status, 0) << out.err;
    const Bytes copy = read_file_bytes(f.dir.file("copy.bin"));
    ASSERT_EQ(copy.size(), 2048u);
    EXPECT_EQ(word(copy, 12), 0x6FBu);
    EXPECT_EQ(word(copy, 24), 0x04u);
    EXPECT_EQ(word(copy, 32), 2048u);
    EXPECT_TRUE(std::equal(copy.begin() + 48, copy.end(), multi.begin() + 48));
    // The format's own reader takes the copy as it takes any update.
    if (const std::string listed = reader_listing(f.dir.file("copy.bin")); !listed.empty()) {
        EXPECT_NE(listed.find("sig 0x000006fb, pf_mask 0x04, 2024-01-01, rev 0x0045, size 2048"), std::string::npos)
            << listed;
    }

    // A table followed by zeros up to a total size of whole kilobytes gives the same copies.
    write_file_bytes(f.dir.file("padded.bin"), extended_microcode_update({0x45, 0x6F6, 0x01}, ENTRIES, 3072));
    ToolRun again = f.run({"--update=6fb:4", "img.bin", "/cpucode", "add", "padded.bin"});
    EXPECT_NE(again.err.find("micro code update 0x6FB/0x4 rev 0x45 is already there"), std::string::npos) << again.err;

    ToolRun all = f.run({"--all-updates", "img.bin", "/cpucode", "add", "multi.bin"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(f.keys(), (std::vector<Key>{{0x650, 1, 0x11}, {0x6FB, 4, 0x45}, {0x6F6, 1, 0x45}, {0x6F7, 1, 0x45}}));
}

TEST(MicrocodeExtended, UnsoundTablesAreRefused) {
    const Bytes good = extended_microcode_update({0x45, 0x6F6, 0x01}, ENTRIES);
    Bytes entry = good;  // the second entry's checksum off, the whole sum kept
    put_word(entry, 2048 + 20 + 12 + 8, word(entry, 2048 + 20 + 12 + 8) + 4);
    put_word(entry, 2052, word(entry, 2052) - 4);
    Bytes count = good;  // a count the table's room does not hold
    put_word(count, 2048, 5);
    put_word(count, 2052, word(count, 2052) - 3);
    Bytes table = good;  // the table's own checksum off
    put_word(table, 2052, word(table, 2052) + 1);
    put_word(table, 16, word(table, 16) - 1);
    MicrocodeFields large{0x45, 0x6F6, 0x01};
    large.total_size = 4096 + 20 + 12;
    large.data_size = 4096 - 48;
    const struct {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"entry checksum", entry, "update 0x6F6/0x1 of x.bin: its extended signature entry 2 (0x6FB/0x4) has a bad checksum"},
        {"count", count, "update 0x6F6/0x1 of x.bin has an extended signature table that does not fit its 2092 bytes"},
        {"table checksum", table, "update 0x6F6/0x1 of x.bin has a bad checksum"},
        {"more than 2000 bytes of data", microcode_update_of(large), "these images take 2048-byte updates only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        write_file_bytes(f.dir.file("x.bin"), c.file);
        const Bytes before = read_file_bytes(f.dir.file("img.bin"));
        ToolRun r = f.run({"--all-updates", "img.bin", "/cpucode", "add", "x.bin"});
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_file_bytes(f.dir.file("img.bin")), before);
    }
}

}  // namespace
