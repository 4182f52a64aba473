// The archive reader on hand-built archives: what it takes from each header
// level, and the verdict and reason for each archive it will not take. The
// add path's messages for these verdicts are tested through the tool.
#include <gtest/gtest.h>

#include "builder.h"
#include "lzh/archive.h"
#include "lzh_archives.h"

namespace {

// The reader never unpacks: any bytes serve as packed data.
const Payload P{"-lh5-", {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 100, 0xBEEF};

// The payload comes in by value, so the shared P keeps its own method. Only the name changes: P
// renamed to "-lh0-" still claims an original size of 100 for its 8 data bytes, which the damaged
// stored member below relies on.
Payload with_method(Payload p, const char* method) {
    p.method = method;
    return p;
}

// The archive's size goes in twice, as the bytes at hand and as the length of the file, so the
// reader is told that it sees the whole file.
ArchiveRead read_all(const Bytes& archive) { return archive_read(archive.data(), archive.size(), archive.size()); }

// Verdicts are compared by name so that a failed check prints words instead of raw enum values. A
// value outside the enum falls through the switch to "?".
std::string verdict_name(ArchiveVerdict v) {
    switch (v) {
        case ArchiveVerdict::member: return "member";
        case ArchiveVerdict::damaged: return "damaged";
        case ArchiveVerdict::other_method: return "other_method";
        case ArchiveVerdict::unknown_level: return "unknown_level";
        case ArchiveVerdict::several_members: return "several_members";
        case ArchiveVerdict::too_large: return "too_large";
        case ArchiveVerdict::cut: return "cut";
    }
    return "?";
}

TEST(ArchiveRead, TakesTheMemberOfEachHeaderLevel) {
    Payload stored = P;
    // A stored member holds its file as it is, so both sizes must agree. P's original size of 100
    // against 8 data bytes would be refused as damaged, hence the size is set to 8 here.
    stored.method = "-lh0-";
    stored.original = static_cast<uint32_t>(stored.data.size());
    struct Form {
        const char* what;
        Bytes archive;
        unsigned level;
        std::string name;
    };
    const Form forms[] = {
        {"level 0", with_end(level0(P, "DATA.BIN")), 0, "DATA.BIN"},
        {"level 0, a DOS path, an extension area, no end byte", level0(P, "SUB\\DATA.BIN", {'U', 1, 2}), 0,
         "DATA.BIN"},
        {"level 1 without extended headers", with_end(level1(P, "DATA.BIN", {})), 1, "DATA.BIN"},
        {"level 1, the name and a folder in extended headers, a header CRC",
         with_end(level1(P, "", {{0x02, name_ext("sub\xff")}, {0x01, name_ext("LONGNAME.BIN")}}, true)), 1,
         "LONGNAME.BIN"},
        {"level 2, a path in the name, padded", with_end(level2(P, {{0x01, name_ext("a/b\xff" "DATA.BIN")}}, true)),
         2, "DATA.BIN"},
        {"level 2, -lh4-", with_end(level2(with_method(P, "-lh4-"), {{0x01, name_ext("DATA.BIN")}})), 2,
         "DATA.BIN"},
        {"level 1, stored", with_end(level1(stored, "DATA.BIN", {})), 1, "DATA.BIN"},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.what);
        ArchiveRead r = read_all(f.archive);
        ASSERT_EQ(verdict_name(r.verdict), "member") << r.reason;
        const ArchiveMember& m = r.member;
        EXPECT_EQ(m.level, f.level);
        EXPECT_EQ(m.name, f.name);
        // Has to hold before the packed bytes are copied out below: iterators past the end of the
        // archive would be undefined behaviour.
        ASSERT_LE(m.data_at + m.data_size, f.archive.size());
        // Only the stored form has an original size of 8; the others expect P's 100. The
        // std::string makes this a comparison of text, not of two pointers.
        const Payload& want = f.what == std::string("level 1, stored") ? stored : P;
        EXPECT_EQ(Bytes(f.archive.begin() + static_cast<long>(m.data_at),
                        f.archive.begin() + static_cast<long>(m.data_at + m.data_size)),
                  want.data);
        EXPECT_EQ(m.original_size, want.original);
        EXPECT_EQ(m.crc, want.crc);
    }
}

TEST(ArchiveRead, GivesAVerdictForWhatItCannotTake) {
    const Bytes one = level1(P, "DATA.BIN", {{0x01, name_ext("DATA.BIN")}});
    // Where the base header ends and the first extended header begins: the same member built
    // without extended headers, less its packed data. The cut 4 bytes further on falls inside the
    // 11 bytes of the name header (type, 8 letters, next size).
    const size_t ext_at = level1(P, "DATA.BIN", {}).size() - P.data.size();
    Bytes cut_in_ext(one.begin(), one.begin() + static_cast<long>(ext_at + 4));
    // Leaves 5 of the 8 packed bytes, with every header whole.
    Bytes cut_in_data(one.begin(), one.end() - 3);
    Bytes two = one;
    // The second member follows the first directly; the end byte comes only after both.
    append(two, with_end(one));
    Bytes level3 = with_end(one);
    // Offset 20 holds the level in every header form. The header sum is not brought up to date,
    // and the expected verdict is unknown_level all the same.
    level3[20] = 3;
    Bytes short_level2 = with_end(level2(P, {}));
    // A level-2 header starts with its total size in 16 bits. Its fixed fields take 26 bytes, the
    // last two being the size at offset 24, so 25 ends the header in the middle of that field.
    put16(short_level2, 0, 25);
    Bytes ext_past_level2 = with_end(level2(P, {{0x01, name_ext("DATA.BIN")}}));
    put16(ext_past_level2, 24, 200);  // the first extended header's size
    Bytes name_past = with_end(level0(P, "DATA.BIN"));
    // Offset 21 is the name length and the name starts at 22: 40 letters would end at 62, while
    // the header with its 8-letter name and CRC ends at 32.
    name_past[21] = 40;
    // The sum covers the bytes from offset 2 on, as many as the size byte says. It is made right
    // again so that the name, not a wrong sum, decides the verdict.
    name_past[1] = sum(Bytes(name_past.begin(), name_past.begin() + name_past[0] + 2), 2);
    Payload stored_short = with_method(P, "-lh0-");
    struct Case {
        const char* what;
        Bytes archive;
        // A length larger than the archive stands for a read that took only the front of a big
        // file. The same cut bytes then give too_large, where the archive's own size gives
        // damaged.
        uint64_t file_length;  // 0: the archive's own size
        ArchiveVerdict verdict;
        std::string reason;
    };
    const Case cases[] = {
        {"fewer bytes than a header", Bytes{27, 0, '-', 'l', 'h', '5', '-'}, 0, ArchiveVerdict::damaged,
         "its header is cut short"},
        {"the read ends inside the extended headers", cut_in_ext, 1u << 25, ArchiveVerdict::too_large, ""},
        {"the file ends inside the extended headers", cut_in_ext, 0, ArchiveVerdict::damaged,
         "its data is cut short"},
        {"the read ends inside the data", cut_in_data, 1u << 25, ArchiveVerdict::too_large, ""},
        {"the read ends right after the member", one, 1u << 25, ArchiveVerdict::too_large, ""},
        {"two members", two, 0, ArchiveVerdict::several_members, ""},
        {"level 3", level3, 0, ArchiveVerdict::unknown_level, ""},
        {"-lh6-", with_end(level0(with_method(P, "-lh6-"), "DATA.BIN")), 0, ArchiveVerdict::other_method, ""},
        {"a level-2 header shorter than its fields", short_level2, 0, ArchiveVerdict::damaged,
         "its header is too short"},
        {"level-2 extended headers past the header", ext_past_level2, 0, ArchiveVerdict::damaged,
         "its extended headers are damaged"},
        {"a name past the header", name_past, 0, ArchiveVerdict::damaged, "its name runs past its header"},
        {"a stored member shorter than its file", with_end(level0(stored_short, "DATA.BIN")), 0,
         ArchiveVerdict::damaged, "it stores 8 bytes for a file of 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t file_length = c.file_length ? c.file_length : c.archive.size();
        ArchiveRead r = archive_read(c.archive.data(), c.archive.size(), file_length);
        EXPECT_EQ(verdict_name(r.verdict), verdict_name(c.verdict));
        EXPECT_EQ(r.reason, c.reason);
    }
    // Level and method are filled in even when the member is refused, so a caller can name what it
    // was given.
    EXPECT_EQ(read_all(level3).member.level, 3u);
    // Index 7 is the "-lh6-" case: a case inserted ahead of it shifts the index. The method is
    // read as exactly five characters, so it needs no terminating zero.
    EXPECT_EQ(std::string(read_all(cases[7].archive).member.method.data(), 5), "-lh6-");
}

// The packer's own component header goes in unread; anything else that names
// an LZH method is read as an archive.
TEST(ArchiveRead, TellsThePackersComponentsFromOtherArchives) {
    Bytes own = packed_member("DATA.BIN", text_bytes(3000), 0x4001);
    Bytes foreign = level1(P, "DATA.BIN", {});
    // Carries 0x20 as its os_id, unlike the foreign archive, so the extended header is what sets
    // it apart from a component.
    Bytes own_with_ext = level1(P, "DATA.BIN", {{0x01, name_ext("DATA.BIN")}}, false, 0x20);
    EXPECT_TRUE(is_component_header(own.data(), own.size()));
    // The size byte leaves out itself and the sum byte, so the whole header is own[0] + 2 bytes
    // long. That much is enough without any packed data; one byte less is not.
    EXPECT_TRUE(is_component_header(own.data(), own[0] + 2u));
    EXPECT_FALSE(is_component_header(own.data(), own[0] + 1u));
    EXPECT_FALSE(is_component_header(foreign.data(), foreign.size()));  // os_id 'M'
    EXPECT_FALSE(is_component_header(own_with_ext.data(), own_with_ext.size()));
    Bytes lh4 = own;
    // The method fills offsets 2 to 6, so offset 5 is its digit.
    lh4[5] = '4';
    EXPECT_FALSE(is_component_header(lh4.data(), lh4.size()));

    // The available count is given apart from the text because the bytes contain a zero, which
    // would end a C string early. It also sets what the check may look at: "-lh" is enough at 5
    // bytes, whatever follows, while "-lz5-" needs all 7 bytes and its closing dash.
    struct Head {
        const char* bytes;
        size_t available;
        bool lzh;
    };
    const Head heads[] = {
        {"\x1b\x00-lh5-", 7, true}, {"\x1b\x00-lhx", 5, true}, {"\x1b\x00-lz5-", 7, true},
        {"\x1b\x00-lz5x", 7, false}, {"\x1b\x00-lz5-", 6, false}, {"\x1b\x00-lh", 4, false},
        {"MZ\x90\x00\x03\x00\x00", 7, false},
    };
    // The message skips the first two bytes, since the zero at offset 1 would cut it off before
    // the method.
    for (const Head& h : heads)
        EXPECT_EQ(looks_like_lzh(reinterpret_cast<const uint8_t*>(h.bytes), h.available), h.lzh) << h.bytes + 2;
}

}  // namespace
