// File helpers: canonical names, unique work files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "builder.h"
#include "platform/files.h"
#include "run_tool.h"

namespace {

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
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const std::string pipe_name = "/proc/self/fd/" + std::to_string(pipe_ends[0]);
    ASSERT_EQ(::write(pipe_ends[1], "ab", 2), 2);
    ::close(pipe_ends[1]);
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
        {pipe_name, 0, 10, true, FileRead::no_length, {}},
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
    ::close(pipe_ends[0]);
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

}  // namespace
