// Match search: the exact literal/match sequences of small sources, the slide
// marks, and on generated data that the items rebuild the source within the
// limits of the stream (length 3..256, distance below 8192, never past the end).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lzh/match.h"
#include "pack_test_util.h"

namespace {

using namespace pack_test;

PackItem lit(char c) { return {static_cast<uint8_t>(c), 0}; }
PackItem match(int length, int distance) {
    return {static_cast<uint16_t>(length + 253), static_cast<uint16_t>(distance)};
}
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string show(const std::vector<PackItem>& items) {
    std::string s;
    for (const auto& it : items)
        s += it.symbol < 256 ? "lit " + std::to_string(it.symbol) + "; "
                             : "match " + std::to_string(it.symbol - 253) + "/" + std::to_string(it.distance) + "; ";
    return s;
}

TEST(MatchSearch, ItemSequencesOfSmallSources) {
    struct Case {
        const char* what;
        Bytes source;
        std::vector<PackItem> items;
    };
    std::string ab;
    for (int i = 0; i < 10; ++i) ab += "AB";
    const Case cases[] = {
        {"empty", {}, {}},
        {"one byte", {'x'}, {lit('x')}},
        {"two bytes", bytes_of("xy"), {lit('x'), lit('y')}},
        {"300 equal bytes", Bytes(300, 'A'), {lit('A'), match(256, 0), match(43, 0)}},
        {"300 zero bytes", Bytes(300, 0), {lit('\0'), match(256, 0), match(43, 0)}},
        {"AB alternating", bytes_of(ab), {lit('A'), lit('B'), match(18, 1)}},
        // The match overlaps the bytes it produces.
        {"abcabcabcabd", bytes_of("abcabcabcabd"), {lit('a'), lit('b'), lit('c'), match(8, 2), lit('d')}},
        // A longer match one position on wins: "bcdef" beats "abc".
        {"deferred", bytes_of("abcxbcdefyabcdefz"),
         {lit('a'), lit('b'), lit('c'), lit('x'), lit('b'), lit('c'), lit('d'), lit('e'), lit('f'), lit('y'),
          lit('a'), match(5, 6), lit('z')}},
    };
    Packer packer;  // one run: every case reuses the same buffers
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto items = packer.items(c.source);
        EXPECT_EQ(items, c.items) << show(items);
    }
}

// A slide is reported each time the window takes in the next 8 KB (the add
// path shows it as a dot, unless the pack is a quiet one).
TEST(MatchSearch, OneSlidePer8K) {
    const struct {
        size_t size;
        const char* dots;
    } cases[] = {
        {8191, ""}, {8192, "."}, {3 * 8192 + 5, "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Packer packer;
        packer.pack(prose(c.size));
        EXPECT_EQ(packer.events, c.dots);
    }
}

// Sources that stress the window: repeats exactly one window back, long runs
// across the slide, matches up to 256, and data mixed from several kinds.
std::vector<std::pair<std::string, Bytes>> window_corpus() {
    std::vector<std::pair<std::string, Bytes>> corpus;
    Bytes block = noise(8192, 1);
    Bytes twice = block;
    twice.insert(twice.end(), block.begin(), block.end());
    twice.insert(twice.end(), block.begin(), block.begin() + 3000);
    corpus.emplace_back("noise repeated at distance 8192", twice);
    Bytes near = noise(8191, 2);
    Bytes near2 = near;
    near2.insert(near2.end(), near.begin(), near.end());
    corpus.emplace_back("noise repeated at distance 8191", near2);
    Bytes runs;
    for (int i = 0; i < 200; ++i) runs.insert(runs.end(), 300 + i * 7 % 500, static_cast<uint8_t>(i % 3));
    corpus.emplace_back("runs across slides", runs);
    Bytes mixed;
    for (int i = 0; i < 12; ++i) {
        Bytes part = i % 4 == 0 ? prose(7000 + i * 100) : i % 4 == 1 ? code_like(9000, i) : i % 4 == 2 ? Bytes(5000, 0) : noise(3000, i);
        mixed.insert(mixed.end(), part.begin(), part.end());
    }
    corpus.emplace_back("mixed", mixed);
    // Few distinct bytes: many equal-length candidates and deep tries.
    Bytes small_alphabet = noise(70000, 9);
    for (auto& b : small_alphabet) b &= 3;
    corpus.emplace_back("four-letter noise", small_alphabet);
    Bytes periodic;
    for (size_t i = 0; i < 40000; ++i) periodic.push_back(static_cast<uint8_t>((i % 251) ^ (i / 4093)));
    corpus.emplace_back("periodic with drift", periodic);
    return corpus;
}

TEST(MatchSearch, ItemsRebuildTheSourceWithinLimits) {
    Packer packer;
    for (const auto& [what, source] : window_corpus()) {
        SCOPED_TRACE(what);
        auto items = packer.items(source);
        for (const auto& it : items) {
            ASSERT_LE(it.symbol, 509);
            if (it.symbol >= 256)
                ASSERT_LT(it.distance, 8192);
            else
                ASSERT_EQ(it.distance, 0);
        }
        // Data that does not shrink is packed whole too.
        EXPECT_TRUE(replay(items) == source) << "items differ from the source";
    }
}

TEST(MatchSearch, APackDoesNotDependOnTheOneBefore) {
    Bytes first = code_like(20000, 3);
    Bytes second = prose(9000);
    Packer fresh;
    Bytes alone = fresh.pack(second);
    Packer reused;
    reused.pack(first);
    EXPECT_EQ(reused.pack(second), alone);
}

}  // namespace
