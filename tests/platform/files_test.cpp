// File helpers: moves across file systems, canonical names, unique work files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "builder.h"
#include "platform/files.h"
#include "run_tool.h"

namespace {

TEST(Files, MoveAcrossFileSystemsCopiesAndRemovesTheSource) {
    if (::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
    std::string from = "/dev/shm/tarven-files-test-" + std::to_string(::getpid());
    Bytes data = random_bytes(5000, 7);
    write_file_bytes(from, data);
    ScratchDir dir;
    write_file_bytes(dir.file("out.bin"), Bytes(10, 1));  // an existing target is replaced
    CommitNotes notes;
    ASSERT_TRUE(file_move(from, dir.file("out.bin"), notes)) << notes.error;
    EXPECT_EQ(read_file_bytes(dir.file("out.bin")), data);
    EXPECT_FALSE(file_exists(from));
    mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("out.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    // A move into a folder that does not exist leaves nothing anywhere.
    write_file_bytes(from, data);
    EXPECT_FALSE(file_move(from, dir.file("none/out.bin"), notes));
    EXPECT_FALSE(file_exists(from));
}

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

}  // namespace
