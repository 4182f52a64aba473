// Replays every saved fuzz corpus file through its target as one GoogleTest
// each, so that every crash once found runs in normal CI (and under the
// sanitizers there).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_target.h"

namespace fs = std::filesystem;

namespace {

// Filled by the targets' static initialisers, so it must exist before them.
std::vector<std::pair<std::string, FuzzBody>>& registry() {
    static std::vector<std::pair<std::string, FuzzBody>> targets;
    return targets;
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class Replay : public ::testing::Test {
public:
    Replay(FuzzBody body, fs::path file) : body_(body), file_(std::move(file)) {}
    void TestBody() override {
        std::vector<uint8_t> data;
        if (!file_.empty()) {
            ASSERT_TRUE(fs::is_regular_file(file_)) << file_;
            data = read_bytes(file_);
        }
        body_(data.data(), data.size());
    }

private:
    FuzzBody body_;
    fs::path file_;
};

// Corpus file names (libFuzzer's are hex digests) as test names.
std::string test_name(const std::string& file) {
    std::string name = file;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

}  // namespace

bool fuzz_register(const char* name, FuzzBody body) {
    registry().emplace_back(name, body);
    return true;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const fs::path corpus_root = fs::path(TARVEN_SOURCE_DIR) / "tests" / "fuzz" / "corpus";
    for (const auto& [name, body] : registry()) {
        FuzzBody run = body;
        // The empty input is every target's first case.
        ::testing::RegisterTest(name.c_str(), "empty_input", nullptr, nullptr, __FILE__, __LINE__,
                                [run]() -> ::testing::Test* { return new Replay(run, {}); });
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(corpus_root / name, ec))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::string test = test_name(file.filename().string());
            ::testing::RegisterTest(name.c_str(), test.c_str(), nullptr, file.string().c_str(), __FILE__, __LINE__,
                                    [run, file]() -> ::testing::Test* { return new Replay(run, file); });
        }
    }
    return RUN_ALL_TESTS();
}
