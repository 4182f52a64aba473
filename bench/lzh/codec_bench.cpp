// Codec throughput: pack and unpack of a 64 KB option ROM and of a 1 MB mixed
// file, through the same entry points the add path uses (the file read, the
// codec on its bytes, the work file written).
// With TARVEN_BENCH_KEEP set to a folder, the inputs and the packed members are
// left there for bench/lzh/compare.sh to time other tools on the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lzh/codec.h"
#include "ops/add/codec_files.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void write_file(const fs::path& name, const Bytes& data) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes read_file(const fs::path& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The VGA BIOS of the seabios package padded (or cut) to 64 KB, as a VGA slot
// would hold it; a generated ROM-like image when the package is missing.
Bytes option_rom_64k() {
    Bytes rom = read_file("/usr/share/seabios/vgabios-stdvga.bin");
    if (rom.empty()) {
        std::mt19937 rng(1);
        for (size_t i = 0; i < 40000; ++i)
            rom.push_back(static_cast<uint8_t>(i % 64 < 40 ? 0x90 + (rng() % 8) : rng()));
    }
    rom.resize(65536, 0);
    return rom;
}

// 1 MB of segments: text, zero runs, random bytes and code-like bytes.
Bytes mixed_1m() {
    static const char* words[] = {"the ", "image ", "holds ", "a ", "chain ", "of ", "packed ", "components; ",
                                  "each ", "member ", "header ", "names ", "its ", "kind.\n", "BIOS ", "slot "};
    static const uint8_t ops[][4] = {{0x8B, 0x46, 0, 0}, {0xE8, 0, 0, 0}, {0x50, 0x53, 0x51, 0x52}, {0xB8, 0, 0, 0xCD}};
    std::mt19937 rng(2024);
    Bytes out;
    while (out.size() < (1u << 20)) {
        size_t n = 2000 + rng() % 30000;
        switch (rng() % 4) {
            case 0:
                for (size_t k = 0; k < n; ++k) {
                    const char* w = words[rng() % 16];
                    while (*w) out.push_back(static_cast<uint8_t>(*w++));
                }
                break;
            case 1: out.insert(out.end(), n, 0); break;
            case 2:
                for (size_t k = 0; k < n / 4; ++k) out.push_back(static_cast<uint8_t>(rng()));
                break;
            default:
                for (size_t k = 0; k < n; k += 4) {
                    const uint8_t* op = ops[rng() % 4];
                    for (int b = 0; b < 4; ++b) out.push_back(op[b] ? op[b] : static_cast<uint8_t>(rng() % 24));
                }
        }
    }
    out.resize(1u << 20);
    return out;
}

// The benchmark folder: inputs are written once, each run packs into it.
struct Bench {
    fs::path dir, old_dir = fs::current_path();
    bool keep = false;
    Console con;
    std::string out, err;
    std::unique_ptr<Codec> codec = std::make_unique<Codec>();

    Bench() {
        const char* keep_dir = std::getenv("TARVEN_BENCH_KEEP");
        keep = keep_dir && *keep_dir;
        dir = keep ? fs::path(keep_dir) : fs::temp_directory_path() / ("tarven-codec-bench-" + std::to_string(std::random_device()()));
        fs::create_directories(dir);
        fs::current_path(dir);
        con = console_capture(&out, &err);
        write_file("rom64k.bin", option_rom_64k());
        write_file("mixed1m.bin", mixed_1m());
    }
    ~Bench() {
        fs::current_path(old_dir);
        std::error_code ec;
        if (!keep) fs::remove_all(dir, ec);
    }
    bool pack(const std::string& source) {
        out.clear();
        err.clear();
        std::vector<uint8_t> member;
        return pack_work_file(*codec, con, PackSource{source, nullptr}, MemberFields{source, 0x4080, 0}, false,
                              "bios.rom", "", member) == Packed::done;
    }
    // The work file read and unpacked into original.tmp, as the add path unpacks an add-in.
    bool unpack() {
        WholeFile archive = file_read_whole("bios.rom", true, UINT64_MAX);
        return archive.outcome == WholeRead::done &&
               unpack_to_file(*codec, con, "bios.rom", archive.bytes.data(), archive.bytes.size(), "original.tmp")
                       .result == UnpackResult::done;
    }
};

Bench& bench() {
    static Bench b;  // one run's codec state, as in the tool
    return b;
}

const char* const INPUTS[] = {"rom64k.bin", "mixed1m.bin"};

void BM_Pack(benchmark::State& state) {
    Bench& b = bench();
    const std::string source = INPUTS[state.range(0)];
    const auto size = static_cast<int64_t>(fs::file_size(source));
    for (auto _ : state) {
        if (!b.pack(source)) state.SkipWithError("pack failed");
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.SetLabel(source);
    auto packed = static_cast<double>(fs::file_size("bios.rom"));
    state.counters["packed_pct"] = 100.0 * packed / static_cast<double>(size);
    // Keep the member for compare.sh (lhasa extracts the same bytes).
    fs::copy_file("bios.rom", fs::path(source).replace_extension(".lzh"), fs::copy_options::overwrite_existing);
}

void BM_Unpack(benchmark::State& state) {
    Bench& b = bench();
    const std::string source = INPUTS[state.range(0)];
    const auto size = static_cast<int64_t>(fs::file_size(source));
    if (!b.pack(source)) {
        state.SkipWithError("pack failed");
        return;
    }
    for (auto _ : state) {
        if (!b.unpack()) state.SkipWithError("unpack failed");
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.SetLabel(source);
    if (read_file("original.tmp") != read_file(source)) state.SkipWithError("unpacked bytes differ");
}

// The codec's memory, fixed once per run: the state structs and the buffers
// obtained at the first pack (window, trie, slot heads, block buffer).
void BM_CodecMemory(benchmark::State& state) {
    Bench& b = bench();
    b.pack(INPUTS[0]);
    for (auto _ : state) benchmark::DoNotOptimize(b.codec.get());
    double bytes = sizeof(Codec) + WINDOW_BYTES + static_cast<double>(TRIE_ENTRIES) * sizeof(TrieEntry) +
                   LINKS * sizeof(uint16_t) + b.codec->encoder.block.block_capacity;
    state.counters["codec_kb"] = bytes / 1024.0;
}

BENCHMARK(BM_Pack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unpack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecMemory)->Iterations(1);

}  // namespace
