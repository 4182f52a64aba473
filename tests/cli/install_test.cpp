// `make install PREFIX=...` into a fresh prefix: a stripped binary that runs,
// the man page where man finds it, the bash completion where bash finds it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "builder.h"
#include "run_tool.h"

namespace {

bool contains(const Bytes& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

TEST(Install, StrippedBinaryManPageAndCompletion) {
    ScratchDir prefix;
    // The build folder of this test run, built already: "-o tarven" keeps make
    // from building it again while other tests run the binary.
    std::string install = std::string("make -s -o tarven -C '") + TARVEN_SOURCE_DIR + "' install BUILD='" +
                          TARVEN_BUILD_DIR + "' PREFIX='" + prefix.path + "'";
    ToolRun r = run_tool_process("/bin/sh", prefix.path, {"-c", install});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    std::string binary = prefix.file("bin/tarven");
    struct stat st {};
    ASSERT_EQ(::stat(binary.c_str(), &st), 0) << binary;
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    Bytes built = read_file_bytes(TARVEN_BINARY), installed = read_file_bytes(binary);
    // The section names of the symbol table and debug information are gone.
    ASSERT_TRUE(contains(built, ".symtab")) << "the build is expected to carry its symbols";
    EXPECT_FALSE(contains(installed, ".symtab"));
    EXPECT_FALSE(contains(installed, ".debug_info"));
    EXPECT_LT(installed.size(), built.size());

    ToolRun version = run_tool_process(binary, prefix.path, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, run_tool_process(TARVEN_BINARY, prefix.path, {"--version"}).out);

    EXPECT_EQ(read_file_bytes(prefix.file("share/man/man1/tarven.1")),
              read_file_bytes(std::string(TARVEN_SOURCE_DIR) + "/doc/tarven.1"));
    Bytes completion = read_file_bytes(prefix.file("share/bash-completion/completions/tarven"));
    EXPECT_FALSE(completion.empty());
    EXPECT_EQ(completion, read_file_bytes(std::string(TARVEN_BUILD_DIR) + "/completion/tarven"));
}

}  // namespace
