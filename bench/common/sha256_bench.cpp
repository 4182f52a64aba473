// SHA-256 of a 256 KB image, as the folder's manifest records base.bin and
// --build checks it: with the processor's SHA instructions (where it has
// them) and the portable rounds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/sha256.h"

namespace {

std::vector<uint8_t> image_bytes() {
    std::vector<uint8_t> image(0x40000);
    std::mt19937 rng(7);
    for (uint8_t& b : image) b = static_cast<uint8_t>(rng());
    return image;
}

void BM_Sha256(benchmark::State& state) {
    const std::vector<uint8_t> image = image_bytes();
    for (auto _ : state) benchmark::DoNotOptimize(sha256(image.data(), image.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_Sha256);

void BM_Sha256Portable(benchmark::State& state) {
    const std::vector<uint8_t> image = image_bytes();
    for (auto _ : state) benchmark::DoNotOptimize(sha256_portable(image.data(), image.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_Sha256Portable);

}  // namespace
