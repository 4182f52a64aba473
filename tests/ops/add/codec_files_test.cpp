// The codec's files on the add path: the pack into the work file (its lines,
// the temporary file, the work file replaced or left alone) and the unpack
// into original.tmp (what keeps it from starting, what a fatal error leaves).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "builder.h"
#include "codec_fatal.h"
#include "lzh/codec.h"
#include "ops/add/codec_files.h"
#include "work_folder.h"

namespace {

// A file size limit fails the writes past it (EFBIG, the signal ignored), as
// a full disk would, while it lives.
class WritesLimited {
public:
    explicit WritesLimited(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit low = old_;
        low.rlim_cur = bytes;
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &low);
    }
    ~WritesLimited() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    struct rlimit old_ {};
    void (*previous_)(int) = nullptr;
};

struct CodecRig {
    WorkFolder folder;
    std::unique_ptr<Codec> codec = std::make_unique<Codec>();
    std::string out, err;
    Console con = console_capture(&out, &err);

    // Packs the file `source` (read by the pack) under `name` into bios.rom.
    Packed pack(const std::string& source, const std::string& name, bool show, Bytes& member,
                const std::string& temp_folder = "") {
        out.clear();
        err.clear();
        Packed p = pack_work_file(*codec, con, PackSource{source, nullptr}, MemberFields{name, 0x4080, 0}, show,
                                  "bios.rom", temp_folder, member);
        console_flush(con);
        return p;
    }
    MemoryUnpack unpack(const Bytes& archive) {
        out.clear();
        err.clear();
        MemoryUnpack u = unpack_to_file(*codec, con, "FILE_BUF.BIN", archive.data(), archive.size(), "original.tmp");
        console_flush(con);
        return u;
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names = folder.files();
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(PackWorkFile, LinesOfAPack) {
    struct Case {
        const char* what;
        Bytes source;
        std::string stored_name;
        bool show;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"300 equal bytes", Bytes(300, 'A'), "SRC.BIN", true, "Adding SRC.BIN  4.0%\n", ""},
        {"empty", {}, "SRC.BIN", true, "Adding SRC.BIN  0.0%\n", ""},
        {"one byte, larger packed", {0x41}, "SRC.BIN", true, "Adding SRC.BIN  700.0%\n", ""},
        // The stored name is the one shown.
        {"a converted file", text_bytes(2000), "QuarnBmp.bmp", true, "Adding QuarnBmp.bmp  9.3%\n", ""},
        // A dot for each 8 KB the window takes in, none for a quiet pack.
        {"three slides", text_bytes(3 * 8192 + 5), "SRC.BIN", true, "Adding SRC.BIN  1.4%\n", "..."},
        {"three slides, quiet", text_bytes(3 * 8192 + 5), "SRC.BIN", false, "", ""},
    };
    CodecRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file_bytes("SRC.BIN", c.source);
        Bytes member;
        ASSERT_EQ(rig.pack("SRC.BIN", c.stored_name, c.show, member), Packed::done);
        EXPECT_EQ(rig.out, c.out);
        EXPECT_EQ(rig.err, c.err);
        EXPECT_EQ(read_file_bytes("bios.rom"), member);
        EXPECT_EQ(member, packed_member(c.stored_name, c.source, 0x4080));
    }
}

TEST(PackWorkFile, WorkFileIsReplacedAndNoTemporaryFileStays) {
    CodecRig rig;
    write_file_bytes("bios.rom", Bytes(5000, 0x77));
    write_file_bytes("SRC.BIN", text_bytes(3000));
    Bytes member;
    ASSERT_EQ(rig.pack("SRC.BIN", "SRC.BIN", false, member), Packed::done);
    EXPECT_EQ(unpack_member_bytes(read_file_bytes("bios.rom")), text_bytes(3000));
    EXPECT_EQ(rig.files(), (std::vector<std::string>{"SRC.BIN", "bios.rom"}));
}

// A pack that makes nothing leaves the work file as it was and no temporary
// file; the next pack of the run works as usual.
TEST(PackWorkFile, FailedPacksLeaveTheWorkFileAlone) {
    CodecRig rig;
    write_file_bytes("bios.rom", Bytes(10, 0x77));
    Bytes member;
    EXPECT_EQ(rig.pack("MISSING.ROM", "MISSING.ROM", true, member), Packed::not_packed);
    EXPECT_EQ(rig.err, "Can't open MISSING.ROM\n");
    EXPECT_EQ(rig.out, "");

    // A read that failed: said where a pack meets it, after the start of the
    // "Adding" line, which it ends.
    WholeFile failed;
    failed.outcome = WholeRead::failed;
    failed.bytes = text_bytes(100);
    failed.error = "Input/output error";
    for (bool show : {true, false}) {
        rig.out.clear();
        rig.err.clear();
        Packed p = pack_work_file(*rig.codec, rig.con, PackSource{"BAD.BIN", &failed}, MemberFields{"BAD.BIN", 0, 0},
                                  show, "bios.rom", "", member);
        console_flush(rig.con);
        EXPECT_EQ(p, Packed::read_failed);
        EXPECT_EQ(rig.out, show ? "Adding BAD.BIN \n" : "");
        EXPECT_EQ(rig.err, "Can't read BAD.BIN: Input/output error\n");
    }
    EXPECT_EQ(read_file_bytes("bios.rom"), Bytes(10, 0x77));
    EXPECT_EQ(rig.files(), std::vector<std::string>{"bios.rom"});

    write_file_bytes("SRC.BIN", text_bytes(500));
    ASSERT_EQ(rig.pack("SRC.BIN", "SRC.BIN", false, member), Packed::done);
    EXPECT_EQ(unpack_member_bytes(read_file_bytes("bios.rom")), text_bytes(500));
}

// The pack's fatal errors end the run with the work file as it was and no
// temporary file left, before any line of the pack when the temporary file
// can't even be made.
TEST(PackWorkFile, FatalErrorsLeaveNoTemporaryFile) {
    CodecRig rig;
    write_file_bytes("bios.rom", Bytes(10, 0x77));
    write_file_bytes("SRC.BIN", random_bytes(20000, 3));
    Bytes member;
    EXPECT_EQ(fatal_of([&] { rig.pack("SRC.BIN", "SRC.BIN", true, member, "none/"); }), "Can't open temporary file");
    EXPECT_EQ(rig.out, "");
    std::string fatal;
    {
        WritesLimited limit(8192);
        fatal = fatal_of([&] { rig.pack("SRC.BIN", "SRC.BIN", true, member); });
    }
    EXPECT_EQ(fatal, "Can't write");
    EXPECT_EQ(read_file_bytes("bios.rom"), Bytes(10, 0x77));
    EXPECT_EQ(rig.files(), (std::vector<std::string>{"SRC.BIN", "bios.rom"}));
}

TEST(UnpackToFile, TheMemberGoesToTheFileAndBack) {
    CodecRig rig;
    const Bytes text = text_bytes(30000);
    MemoryUnpack u = rig.unpack(packed_member("T.BIN", text, 0x4080));
    EXPECT_EQ(u.result, UnpackResult::done);
    EXPECT_EQ(u.bytes, text);
    EXPECT_EQ(u.crc, u.stored_crc);
    EXPECT_EQ(read_file_bytes("original.tmp"), text);
    EXPECT_EQ(rig.out, "");
    EXPECT_EQ(rig.err, "");
}

// What keeps the unpack from starting is said before a byte is written.
TEST(UnpackToFile, NothingIsWrittenWhenTheUnpackCannotStart) {
    CodecRig rig;
    const Bytes keep = {'k', 'e', 'e', 'p'};
    for (const Bytes& none : {Bytes{0x00, 0x1F, '-', 'l', 'h', '0', '-'}, Bytes{}}) {
        write_file_bytes("original.tmp", keep);
        EXPECT_EQ(rig.unpack(none).result, UnpackResult::failed);
        EXPECT_EQ(rig.err, "FILE_BUF.BIN holds no LZH member\n");
        EXPECT_EQ(read_file_bytes("original.tmp"), keep);
    }
    file_remove("original.tmp");
    ASSERT_EQ(::mkdir("original.tmp", 0755), 0);  // can't be made as a file
    EXPECT_EQ(rig.unpack(packed_member("T.BIN", text_bytes(100), 0x4080)).result, UnpackResult::failed);
    EXPECT_EQ(rig.err, "Can't create original.tmp\n");
    EXPECT_TRUE(file_is_folder("original.tmp"));
}

// An unknown method is said and leaves original.tmp empty; a fatal stream
// error, or an original.tmp that can't take the bytes, leaves none.
TEST(UnpackToFile, UnknownMethodsAndFatalErrors) {
    CodecRig rig;
    Bytes lh6 = stored_member("T.BIN", text_bytes(100), 0x4080);
    lh6[HDR_METHOD + 3] = '6';
    header_sum_set(lh6.data());
    MemoryUnpack u = rig.unpack(lh6);
    EXPECT_EQ(u.result, UnpackResult::unknown_method);
    EXPECT_EQ(rig.err, "Unknown method: 54\n");
    EXPECT_EQ(read_file_bytes("original.tmp"), Bytes{});

    // A stored member that ends before its original size; a -lh5- stream whose
    // code-length code has 31 lengths.
    Bytes short_stored = stored_member("T.BIN", text_bytes(100), 0x4080);
    put_le32(&short_stored[HDR_ORIGINAL_SIZE], 150);
    header_sum_set(short_stored.data());
    const Bytes bad_stream = {0x00, 0x01, 0xF8};
    Bytes bad_table = member_header_bytes(METHOD_PACKED, static_cast<uint32_t>(bad_stream.size()), 1, 0,
                                          MemberFields{"T.BIN", 0x4080, 0});
    bad_table.insert(bad_table.end(), bad_stream.begin(), bad_stream.end());
    bad_table.push_back(0);
    const std::pair<Bytes, const char*> cases[] = {{short_stored, "Can't read"}, {bad_table, "Bad table"}};
    for (const auto& [archive, message] : cases) {
        SCOPED_TRACE(message);
        file_remove("original.tmp");
        EXPECT_EQ(fatal_of([&] { rig.unpack(archive); }), message);
        EXPECT_FALSE(file_name_taken("original.tmp")) << "partial original.tmp left behind";
    }

    Bytes big = stored_member("T.BIN", text_bytes(20000), 0x4080);
    std::string fatal;
    {
        WritesLimited limit(8192);
        fatal = fatal_of([&] { rig.unpack(big); });
    }
    EXPECT_EQ(fatal, "Unable to write");
    EXPECT_FALSE(file_name_taken("original.tmp")) << "not removed";
}

}  // namespace
