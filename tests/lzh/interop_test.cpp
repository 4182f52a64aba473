// A standard LZH archiver reads every member the packer writes: the work file
// is a complete one-member archive that it lists, tests and extracts unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pack_test_util.h"

namespace {

using namespace pack_test;

// Generated inputs of every kind, with sizes at the window (8192), block
// (about 16 K items) and 64 KB edges.
std::vector<std::pair<std::string, Bytes>> generated_corpus() {
    std::vector<std::pair<std::string, Bytes>> c;
    c.emplace_back("zeros 70000", Bytes(70000, 0));
    c.emplace_back("random 9000", noise(9000, 5));
    c.emplace_back("text 100000", prose(100000));
    for (size_t n : {8191, 8192, 8193, 16383, 16384, 16385, 65536, 65537})
        c.emplace_back("text " + std::to_string(n), prose(n));
    for (size_t n : {8191, 8193, 16385}) c.emplace_back("code " + std::to_string(n), code_like(n, 17));
    Bytes blocks = code_like(200000, 23);  // many blocks, many distinct lengths
    c.emplace_back("code 200000", blocks);
    Bytes halves = prose(40000);
    Bytes tail = noise(40000, 8);
    halves.insert(halves.end(), tail.begin(), tail.end());
    c.emplace_back("text then random", halves);
    return c;
}

// Real files: the option ROMs of the firmware packages and an executable.
std::vector<std::string> real_files() {
    std::vector<std::string> names;
    for (const char* folder : {"/usr/share/seabios", "/usr/lib/ipxe/qemu"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) {
            auto ext = e.path().extension().string();
            if (ext == ".bin" || ext == ".rom" || ext == ".aml") names.push_back(e.path().string());
        }
    }
    if (fs::exists("/bin/sh")) names.push_back(fs::canonical("/bin/sh").string());
    std::sort(names.begin(), names.end());
    return names;
}

// Writes the archive as the work file bios.rom, and tests, lists and extracts
// it with the archiver; false when any step fails.
bool archiver_extracts(const Bytes& archive, Bytes& got) {
    write_file("bios.rom", archive);
    if (std::system("lhasa t bios.rom > lhasa-test.log 2>&1") != 0) return false;
    if (std::system("lhasa l bios.rom > lhasa-list.log 2>&1") != 0) return false;
    if (std::system("lhasa -pq bios.rom > lhasa-out.bin 2>/dev/null") != 0) return false;
    got = read_file("lhasa-out.bin");
    return true;
}

TEST(Interop, StandardArchiverExtractsEveryMember) {
    if (!have_tool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
    WorkFolder folder;
    Packer packer;  // one run for the whole corpus, as the tool packs file after file
    auto corpus = generated_corpus();
    for (const auto& name : real_files()) corpus.emplace_back(name, read_file(name));
    int packed = 0;
    for (const auto& [what, source] : corpus) {
        SCOPED_TRACE(what);
        Bytes archive = packer.pack(source);
        Member m = read_member(archive);
        if (m.method == "-lh5-") ++packed;
        Bytes got;
        ASSERT_TRUE(archiver_extracts(archive, got)) << "lhasa rejected the member";
        EXPECT_EQ(got.size(), source.size());
        EXPECT_TRUE(got == source) << "lhasa extracted other bytes";
    }
    EXPECT_GT(packed, 10);  // the corpus really exercises the -lh5- stream
}

// Data that does not shrink is packed as -lh5- too, at the stream's limits:
// one byte, single-item and literal-only blocks, the largest component.
TEST(Interop, StandardArchiverExtractsDataThatDoesNotShrink) {
    if (!have_tool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
    WorkFolder folder;
    Packer packer;
    for (const auto& [what, source] : incompressible_corpus()) {
        SCOPED_TRACE(what);
        Bytes archive = packer.pack(source);
        Member m = read_member(archive);
        EXPECT_EQ(m.method, "-lh5-");
        Bytes got;
        ASSERT_TRUE(archiver_extracts(archive, got)) << "lhasa rejected the member";
        EXPECT_TRUE(got == source) << "lhasa extracted other bytes";
    }
}

}  // namespace
