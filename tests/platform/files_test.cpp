// File helpers: canonical names, unique work files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "builder.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "run_tool.h"

namespace {

// A pipe that holds "ab" with its writing end closed, by the name
// /proc/self/fd gives its reading end: a file with no length that ends.
struct PipeOfAb {
    bool ready = false;
    std::string name;
    int read_end = -1;
    PipeOfAb() {
        int ends[2];
        if (::pipe(ends) != 0) return;
        read_end = ends[0];
        name = "/proc/self/fd/" + std::to_string(read_end);
        ready = ::write(ends[1], "ab", 2) == 2;
        ::close(ends[1]);
    }
    ~PipeOfAb() {
        if (read_end >= 0) ::close(read_end);
    }
    PipeOfAb(const PipeOfAb&) = delete;
    PipeOfAb& operator=(const PipeOfAb&) = delete;
};

TEST(Files, CanonicalNamesOfOnePlaceAgree) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    write_file_bytes(dir.file("img.bin"), Bytes(4, 0));
    ASSERT_EQ(::symlink("img.bin", dir.file("link.bin").c_str()), 0);
    std::string img = file_canonical(dir.file("img.bin"));
    EXPECT_EQ(file_canonical(dir.file("sub/../img.bin")), img);
    EXPECT_EQ(file_canonical(dir.file("link.bin")), img);
    EXPECT_EQ(file_canonical(dir.file("sub/../new.bin")), file_canonical(dir.file("new.bin")));
    EXPECT_EQ(file_canonical(dir.file("none/new.bin")), "");
}

// The folder is resolved once for all names; each answer must be the one a
// comparison with every name on its own gives.
TEST(Files, PlaceAmongTheNamesOfAFolder) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("w").c_str(), 0755), 0);
    write_file_bytes(dir.file("w/bios.rom"), Bytes(4, 1));
    write_file_bytes(dir.file("elsewhere.bin"), Bytes(4, 2));
    ASSERT_EQ(::symlink("../elsewhere.bin", dir.file("w/original.tmp").c_str()), 0);
    ASSERT_EQ(::link(dir.file("w/bios.rom").c_str(), dir.file("hard.bin").c_str()), 0);
    const char* const names[] = {"bios.rom", "original.tmp", "FILE_BUF.BIN"};
    const std::string folder = dir.file("w") + "/";
    const std::pair<const char*, bool> cases[] = {
        {"w/bios.rom", true},           // the name itself
        {"w/../w/FILE_BUF.BIN", true},  // not there: the same name once resolved
        {"hard.bin", true},             // another name of the same file
        {"elsewhere.bin", true},        // where a symlinked name leads
        {"w/other.bin", false},
        {"FILE_BUF.BIN", false},
    };
    for (const auto& [path, expected] : cases) {
        FilePlace place = file_place(dir.file(path));
        bool one_by_one = false;
        for (const char* name : names) one_by_one |= file_place_same(place, file_place(folder + name));
        EXPECT_EQ(one_by_one, expected) << path;
        EXPECT_EQ(file_place_among(place, folder, names, 3), expected) << path;
    }
}

// The packer writes its work file through this stream and renames it into
// place, so the file's bytes and its owner-only mode are what the work file gets.
TEST(Files, UniqueStreamWritesANewOwnerOnlyFile) {
    ScratchDir dir;
    const std::string folder = dir.file("");
    std::string first, second;
    std::FILE* a = file_make_unique_stream(folder, "tarven-pack-", first);
    std::FILE* b = file_make_unique_stream(folder, "tarven-pack-", second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(folder + "tarven-pack-", 0), 0u) << first;
    ASSERT_EQ(std::fwrite("packed", 1, 6, a), 6u);
    EXPECT_EQ(std::fclose(a), 0);
    EXPECT_EQ(std::fclose(b), 0);
    EXPECT_EQ(read_file_bytes(first), Bytes({'p', 'a', 'c', 'k', 'e', 'd'}));
    EXPECT_EQ(read_file_bytes(second), Bytes());
    struct stat st {};
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(file_remove(first));
    EXPECT_TRUE(file_remove(second));
}

// Reads of a part of a file: what the add path and the converters judge a
// file by, read errors apart from the end of the file.
TEST(Files, ReadPartGivesTheBytesTheLengthAndHowTheReadWent) {
    ScratchDir dir;
    const Bytes data = random_bytes(70000, 4);  // more than one 64 KB step
    write_file_bytes(dir.file("f.bin"), data);
    PipeOfAb pipe;
    ASSERT_TRUE(pipe.ready);
    struct Case {
        std::string name;
        uint64_t offset;
        size_t limit;
        bool with_length;
        FileRead result;
        Bytes bytes;
    };
    const Case cases[] = {
        {dir.file("f.bin"), 0, SIZE_MAX, true, FileRead::done, data},
        {dir.file("f.bin"), 0, 10, true, FileRead::done, Bytes(data.begin(), data.begin() + 10)},
        {dir.file("f.bin"), 69990, 100, false, FileRead::done, Bytes(data.end() - 10, data.end())},
        {dir.file("f.bin"), 80000, 100, true, FileRead::done, {}},  // past the end: nothing
        {dir.file("none.bin"), 0, 10, false, FileRead::cannot_open, {}},
        {pipe.name, 0, 10, true, FileRead::no_length, {}},
        {"/proc/self/mem", 0, 10, false, FileRead::failed, {}},  // EIO at offset 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " at " + std::to_string(c.offset));
        Bytes got = {1, 2, 3};
        uint64_t length = 0;
        EXPECT_EQ(file_read_part(c.name, c.offset, c.limit, got, c.with_length ? &length : nullptr), c.result);
        EXPECT_EQ(got, c.bytes);
        if (c.with_length && c.result == FileRead::done) {
            EXPECT_EQ(length, data.size());
        }
    }
}

// What stands at a work file's name is read only when it is a regular file
// itself: a link to one, a folder and a FIFO with no writer (which an open
// for reading would wait on for ever) are not read.
TEST(Files, RegularPartReadsOnlyARegularFileAtTheName) {
    ScratchDir dir;
    const Bytes data = random_bytes(100, 5);
    write_file_bytes(dir.file("f.bin"), data);
    ASSERT_EQ(::symlink("f.bin", dir.file("link.bin").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    const std::pair<std::string, FileRead> cases[] = {
        {"f.bin", FileRead::done},
        {"link.bin", FileRead::cannot_open},
        {"fifo", FileRead::cannot_open},
        {"sub", FileRead::cannot_open},
        {"none", FileRead::cannot_open},
    };
    for (const auto& [name, result] : cases) {
        SCOPED_TRACE(name);
        Bytes got;
        uint64_t length = 0;
        EXPECT_EQ(file_read_regular_part(dir.file(name), 90, 20, got, &length), result);
        EXPECT_EQ(got, result == FileRead::done ? Bytes(data.begin() + 90, data.end()) : Bytes{});
        if (result == FileRead::done) {
            EXPECT_EQ(length, data.size());
        }
    }
}

// A work file is a new file of the running user: a link at its name is
// replaced, and an append goes into no link.
TEST(Files, NewFilesAndAppendsGoThroughNoLink) {
    ScratchDir dir;
    const Bytes victim = {'v', 'i', 'c', 't', 'i', 'm'};
    write_file_bytes(dir.file("victim"), victim);
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("work").c_str()), 0);
    const Bytes bytes = {1, 2, 3};
    EXPECT_FALSE(file_append(dir.file("work"), bytes.data(), bytes.size()));
    EXPECT_EQ(read_file_bytes(dir.file("victim")), victim);

    ASSERT_EQ(file_write_new(dir.file("work"), bytes.data(), bytes.size()), FileMade::done);
    EXPECT_EQ(read_file_bytes(dir.file("victim")), victim);
    EXPECT_EQ(read_file_bytes(dir.file("work")), bytes);
    mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("work").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    EXPECT_TRUE(file_append(dir.file("work"), bytes.data(), bytes.size()));
    EXPECT_EQ(read_file_bytes(dir.file("work")), (Bytes{1, 2, 3, 1, 2, 3}));
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
    EXPECT_EQ(file_write_new(dir.file("folder"), bytes.data(), bytes.size()), FileMade::not_created);
}

// A commit replaces only the name: another name of the old file keeps the old
// bytes, a link at the name is replaced and its target left, a folder at the
// name stays and the commit fails; no temporary file is left. Durable or not
// (the two put the file in place by different calls), the outcome is one.
TEST(Files, CommitReplacesTheNameOnlyAndNeverAFolder) {
    enum class At { nothing, file, link, folder };
    const std::pair<At, const char*> cases[] = {
        {At::nothing, "nothing"}, {At::file, "a file with a second name"}, {At::link, "a link"}, {At::folder, "a folder"}};
    const Bytes old_bytes = {'o', 'l', 'd'}, new_bytes = {'n', 'e', 'w', '!'};
    for (bool durable : {false, true}) {
        for (const auto& [at, what] : cases) {
            SCOPED_TRACE(std::string(what) + (durable ? ", durable" : ""));
            ScratchDir dir;
            ASSERT_EQ(::mkdir(dir.file("d").c_str(), 0755), 0);
            write_file_bytes(dir.file("target.bin"), old_bytes);
            std::vector<std::string> expected = {"out.bin"};
            if (at == At::file) {
                write_file_bytes(dir.file("d/out.bin"), old_bytes);
                ASSERT_EQ(::link(dir.file("d/out.bin").c_str(), dir.file("d/second.bin").c_str()), 0);
                expected.push_back("second.bin");
            }
            if (at == At::link) {
                ASSERT_EQ(::symlink(dir.file("target.bin").c_str(), dir.file("d/out.bin").c_str()), 0);
            }
            if (at == At::folder) {
                ASSERT_EQ(::mkdir(dir.file("d/out.bin").c_str(), 0755), 0);
                write_file_bytes(dir.file("d/out.bin/inside"), old_bytes);
            }
            CommitNotes notes;
            bool done = file_commit(dir.file("d/out.bin"), new_bytes, nullptr, durable, notes);
            std::vector<std::string> names;
            ASSERT_TRUE(folder_names(dir.file("d"), names));
            EXPECT_EQ(names, expected);
            EXPECT_EQ(read_file_bytes(dir.file("target.bin")), old_bytes);
            struct stat st {};
            ASSERT_EQ(::lstat(dir.file("d/out.bin").c_str(), &st), 0);
            if (at == At::folder) {
                EXPECT_FALSE(done);
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                EXPECT_EQ(read_file_bytes(dir.file("d/out.bin/inside")), old_bytes);
                continue;
            }
            EXPECT_TRUE(done) << notes.error;
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(read_file_bytes(dir.file("d/out.bin")), new_bytes);
            if (at == At::file) {
                EXPECT_EQ(read_file_bytes(dir.file("d/second.bin")), old_bytes);
            }
        }
    }
}

// The add path's one read of a file: what it judges (kind, size) and what it
// reads come through one descriptor, and a read that fails, or ends before
// the size the file had, is no end of the file.
TEST(Files, WholeReadJudgesAndReadsOneFile) {
    ScratchDir dir;
    const Bytes data = random_bytes(70000, 6);  // more than one 64 KB step
    write_file_bytes(dir.file("f.bin"), data);
    ASSERT_EQ(::symlink("f.bin", dir.file("link.bin").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    PipeOfAb pipe;
    ASSERT_TRUE(pipe.ready);
    struct Case {
        std::string name;
        bool regular_only;
        uint64_t limit;
        WholeRead outcome;
        Bytes bytes;
        uint64_t size;
        std::string error;  // the start of it
    };
    std::vector<Case> cases = {
        {dir.file("f.bin"), true, UINT64_MAX, WholeRead::done, data, data.size(), ""},
        {dir.file("link.bin"), true, UINT64_MAX, WholeRead::done, data, data.size(), ""},  // links are followed
        {dir.file("none"), true, UINT64_MAX, WholeRead::cannot_open, {}, 0, ""},
        {dir.file("sub"), true, UINT64_MAX, WholeRead::not_regular, {}, 0, ""},
        {dir.file("fifo"), true, UINT64_MAX, WholeRead::not_regular, {}, 0, ""},  // not waited on
        {dir.file("f.bin"), true, 69999, WholeRead::too_large, {}, data.size(), ""},
        {dir.file("f.bin"), true, 70000, WholeRead::done, data, data.size(), ""},
        {pipe.name, false, UINT64_MAX, WholeRead::done, {'a', 'b'}, 0, ""},
        {"/proc/self/mem", true, UINT64_MAX, WholeRead::failed, {}, 0, "Input/output error"},  // EIO at offset 0
    };
    // A sysfs attribute: its size says a page, its read gives a line.
    for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/uevent_seqnum"}) {
        uint64_t size = 0;
        Bytes line = read_file_bytes(path);
        if (file_is_regular(path) && file_size(path, size) && size > line.size()) {
            cases.push_back({path, true, UINT64_MAX, WholeRead::failed, line, size,
                             "it ended after " + std::to_string(line.size()) + " of its " + std::to_string(size)});
            break;
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " limit " + std::to_string(c.limit));
        WholeFile got = file_read_whole(c.name, c.regular_only, c.limit);
        EXPECT_EQ(got.outcome, c.outcome);
        EXPECT_EQ(got.bytes, c.bytes);
        EXPECT_EQ(got.size, c.size);
        EXPECT_EQ(got.error.rfind(c.error, 0), 0u) << got.error;
        EXPECT_EQ(got.error.empty(), c.error.empty()) << got.error;
    }
}

// The codec's output is written in one go and the stream closed: a write
// that fails (a full disk) is a failure, not a shorter file.
TEST(Files, WriteCloseReportsAFailedWrite) {
    ScratchDir dir;
    const Bytes bytes = random_bytes(65536, 7);  // more than the stream buffers
    std::string made;
    std::FILE* f = file_make_unique_stream(dir.file(""), "tarven-pack-", made);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(file_write_close(f, bytes.data(), bytes.size()));
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(read_file_bytes(made), bytes);
    EXPECT_TRUE(file_remove(made));
    if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(file_write_close(full, bytes.data(), bytes.size()));
    EXPECT_EQ(full, nullptr);
}

}  // namespace
