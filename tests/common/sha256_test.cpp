// SHA-256 agrees with sha256sum, with the processor's SHA instructions and without.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "builder.h"
#include "common/sha256.h"
#include "platform/files.h"
#include "work_folder.h"

namespace {

TEST(Sha256, AgreesWithSha256sum) {
    WorkFolder folder;
    // Padding takes at least 9 bytes, so 55 bytes still fit one 64-byte block (55 + 9 = 64) while
    // 56 spill into a second.
    for (size_t n : {0, 3, 55, 56, 63, 64, 65, 1000, 262144}) {
        Bytes data = random_bytes(n, static_cast<uint32_t>(n));
        ASSERT_EQ(file_write_new("data", data.data(), data.size()), FileMade::done);
        std::FILE* p = popen("sha256sum data", "r");
        ASSERT_NE(p, nullptr);
        char line[65] = {};
        // The digest's 64 hex digits come first in the output, before the file name.
        ASSERT_EQ(std::fread(line, 1, 64, p), 64u);
        pclose(p);
        EXPECT_EQ(sha256_hex(data.data(), data.size()), std::string(line, 64)) << n;
        // Compares raw digests, without the hex step.
        EXPECT_EQ(sha256_portable(data.data(), data.size()), sha256(data.data(), data.size())) << n;
    }
}

}  // namespace
