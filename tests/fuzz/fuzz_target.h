// One way to declare a fuzz target: in a fuzz build TARVEN_FUZZ_TARGET(name)
// is libFuzzer's entry point; in the replay build (TARVEN_REPLAY) it registers
// the body under `name`, and replay_main.cpp runs every file saved in
// tests/fuzz/corpus/<name>/ through it as a GoogleTest. `name` is the file
// name of the target without ".cpp" (the fuzz build names its binary so).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "run_tool.h"

using FuzzBody = int (*)(const uint8_t* data, size_t size);

#ifdef TARVEN_REPLAY
bool fuzz_register(const char* name, FuzzBody body);
#define TARVEN_FUZZ_TARGET(name)                                                                        \
    static int tarven_fuzz_body_##name(const uint8_t* data, size_t size);                                \
    [[maybe_unused]] static const bool tarven_fuzz_registered_##name =                                   \
        fuzz_register(#name, tarven_fuzz_body_##name);                                                   \
    static int tarven_fuzz_body_##name(const uint8_t* data, size_t size)
#else
#define TARVEN_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif

// A property every input must keep. Breaking it is a crash, so that the fuzzer
// saves the input and the replay test fails on it.
inline void fuzz_require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

// The targets work in the current folder, as the tool does: one private folder
// for the process, entered for each input and left again afterwards.
class FuzzFolder {
public:
    FuzzFolder() : previous_(std::filesystem::current_path(ec_)) {
        static const ScratchDir folder;
        std::filesystem::current_path(folder.path, ec_);
    }
    ~FuzzFolder() {
        if (!previous_.empty()) std::filesystem::current_path(previous_, ec_);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

private:
    std::error_code ec_;
    std::filesystem::path previous_;
};
