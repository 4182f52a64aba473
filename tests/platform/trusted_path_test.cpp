// The walk of a name to be written: where it ends for links of one's own
// (chains, absolute, "..", to nothing, loops), at folders and missing names,
// with the link at the name kept, and at the run's own descriptors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "builder.h"
#include "platform/trusted_path.h"
#include "run_tool.h"

namespace {

struct Walk {
    const char* name;  // in the scratch folder
    LastLink last;
    PathEnd end;
    const char* lands;  // in_folder: folder and leaf, from the scratch folder ("" for the folder itself)
    bool followed;
    int error;  // failed
};

TEST(TrustedPath, WalksLikeTheKernelThroughLinksOfOnesOwn) {
    ScratchDir dir;
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath(dir.path.c_str(), resolved), nullptr);
    const std::string base = std::string(resolved) + "/";
    std::filesystem::create_directories(dir.file("a/b"));
    std::filesystem::create_directory(dir.file("plain"));
    write_file_bytes(dir.file("plain/file"), Bytes{'f'});
    std::filesystem::create_symlink("plain", dir.file("to-plain"));
    std::filesystem::create_symlink(base + "plain", dir.file("absolute"));
    std::filesystem::create_symlink("a/b", dir.file("deep"));
    std::filesystem::create_symlink("to-plain/file", dir.file("chain1"));
    std::filesystem::create_symlink("chain1", dir.file("chain2"));
    std::filesystem::create_symlink("plain/new", dir.file("to-nothing"));
    std::filesystem::create_symlink("loop", dir.file("loop"));
    const Walk walks[] = {
        {"plain/file", LastLink::follow, PathEnd::in_folder, "plain/file", false, 0},
        {"to-plain/file", LastLink::follow, PathEnd::in_folder, "plain/file", true, 0},
        {"absolute/file", LastLink::follow, PathEnd::in_folder, "plain/file", true, 0},
        // ".." after a link leaves the folder the link leads to, not the link's.
        {"deep/../file", LastLink::follow, PathEnd::in_folder, "a/file", true, 0},
        {"chain2", LastLink::follow, PathEnd::in_folder, "plain/file", true, 0},
        {"to-nothing", LastLink::follow, PathEnd::in_folder, "plain/new", true, 0},
        {"chain2", LastLink::stop, PathEnd::in_folder, "chain2", false, 0},
        {"to-plain/file", LastLink::stop, PathEnd::in_folder, "plain/file", true, 0},
        {"plain/", LastLink::follow, PathEnd::in_folder, "plain/.", false, 0},
        {"a/b/..", LastLink::follow, PathEnd::in_folder, "a/.", false, 0},
        {"loop", LastLink::follow, PathEnd::failed, "", false, ELOOP},
        {"loop/x", LastLink::stop, PathEnd::failed, "", false, ELOOP},
        {"plain/file/x", LastLink::follow, PathEnd::failed, "", false, ENOTDIR},
        {"missing/x", LastLink::follow, PathEnd::failed, "", false, ENOENT},
    };
    for (const Walk& w : walks) {
        TrustedPath r = trusted_path_walk(dir.file(w.name), w.last);
        ASSERT_EQ(static_cast<int>(r.end), static_cast<int>(w.end)) << w.name;
        if (w.end == PathEnd::failed) {
            EXPECT_EQ(r.error, w.error) << w.name;
            continue;
        }
        EXPECT_EQ(r.followed, w.followed) << w.name;
        const std::string lands = w.lands;
        const std::string folder = lands.substr(0, lands.rfind('/') + 1);
        EXPECT_EQ(r.leaf, lands.substr(folder.size())) << w.name;
        // The folder reached is the one meant, by identity, and its text says so.
        struct stat got {}, want {};
        ASSERT_EQ(::fstat(r.folder.fd, &got), 0) << w.name;
        ASSERT_EQ(::stat((base + folder).c_str(), &want), 0) << w.name;
        EXPECT_TRUE(got.st_dev == want.st_dev && got.st_ino == want.st_ino) << w.name;
        if (w.followed) {
            EXPECT_EQ(r.folder_text, base + folder) << w.name;
        }
    }
}

TEST(TrustedPath, TheRunsOwnDescriptorsAreNamedAsSuch) {
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(name))) continue;
        TrustedPath r = trusted_path_walk(name, LastLink::follow);
        EXPECT_EQ(static_cast<int>(r.end), static_cast<int>(PathEnd::descriptor)) << name;
        EXPECT_EQ(r.descriptor, 1) << name;
    }
}

}  // namespace
