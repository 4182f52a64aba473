// Huffman construction: the exact lengths and codes (tie-breaks included), the
// 16-bit limit repair, and completeness and optimality on generated frequencies.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "lzh/huffman.h"

namespace {

struct Built {
    uint16_t root = 0;
    std::vector<uint16_t> freq;
    std::vector<uint8_t> bits;
    std::vector<uint16_t> codes;
    std::string err;  // what the add path writes on standard error for the repairs: "17" each
};

Built build(const std::vector<uint16_t>& symbol_freq) {
    static HuffmanBuild hb;  // reused like the encoder's: nothing may leak between builds
    Built b;
    int count = static_cast<int>(symbol_freq.size());
    b.freq.assign(2 * count - 1, 0xEEEE);
    std::copy(symbol_freq.begin(), symbol_freq.end(), b.freq.begin());
    b.bits.assign(count, 0xEE);
    b.codes.assign(count, 0xEEEE);
    auto marks = [&b](PackEvent e) {
        if (e == PackEvent::length_repaired) b.err += "17";
    };
    b.root = code_build(hb, marks, count, b.freq.data(), b.bits.data(), b.codes.data());
    return b;
}

struct ExactCase {
    const char* what;
    std::vector<uint16_t> freq;
    uint16_t root;
    uint16_t root_freq;
    std::vector<uint8_t> bits;
    std::vector<uint16_t> codes;  // checked for the symbols with a length, or for the root of a lone symbol
};

TEST(HuffmanBuild, ExactLengthsAndCodes) {
    const ExactCase cases[] = {
        // Equal frequencies: symbol 0 leaves the heap first, then 2 (the last
        // entry moved to the top), then 1: lengths 2, 1, 2; codes 10, 0, 11.
        {"three equal", {1, 1, 1}, 4, 3, {2, 1, 2}, {2, 0, 3}},
        {"four equal", {1, 1, 1, 1}, 6, 4, {2, 2, 2, 2}, {0, 1, 2, 3}},
        {"2, 1, 1", {2, 1, 1}, 4, 4, {1, 2, 2}, {0, 2, 3}},
        {"one symbol", {0, 0, 5, 0}, 2, 5, {0, 0, 0, 0}, {}},
        {"none", {0, 0, 0}, 0, 0, {0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Built b = build(c.freq);
        EXPECT_EQ(b.root, c.root);
        EXPECT_EQ(b.freq[b.root], c.root_freq);
        EXPECT_EQ(b.bits, c.bits);
        if (c.codes.empty())
            EXPECT_EQ(b.codes[b.root], 0);
        else
            EXPECT_EQ(b.codes, c.codes);
        EXPECT_EQ(b.err, "");
    }
}

TEST(HuffmanBuild, FibonacciFrequenciesAreCutToSixteenBits) {
    // 1, 1, 2, 3, 5, ... build a tree 19 deep: three units of excess.
    std::vector<uint16_t> freq = {1, 1};
    while (freq.size() < 20) freq.push_back(static_cast<uint16_t>(freq[freq.size() - 1] + freq[freq.size() - 2]));
    Built b = build(freq);
    EXPECT_EQ(b.err, "171717");
    std::vector<uint8_t> want = {16, 16, 16, 16, 16, 16, 15};
    for (int len = 13; len >= 1; --len) want.push_back(static_cast<uint8_t>(len));
    EXPECT_EQ(b.bits, want);
    uint32_t space = 0;
    for (uint8_t len : b.bits) space += 1u << (16 - len);
    EXPECT_EQ(space, 1u << 16);
}

// Cost of an optimal code without a length limit, for comparison.
uint64_t optimal_cost(const std::vector<uint16_t>& freq) {
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> q;
    for (uint16_t f : freq)
        if (f) q.push(f);
    uint64_t cost = 0;
    while (q.size() > 1) {
        uint64_t a = q.top();
        q.pop();
        uint64_t b = q.top();
        q.pop();
        cost += a + b;
        q.push(a + b);
    }
    return cost;
}

TEST(HuffmanBuild, GeneratedFrequenciesGiveCompleteCanonicalCodes) {
    std::mt19937 rng(42);
    for (int round = 0; round < 300; ++round) {
        int count = round % 3 == 0 ? 510 : round % 3 == 1 ? 19 : 14;
        std::vector<uint16_t> freq(count, 0);
        int shape = round % 5;
        uint32_t total = 0;
        for (int i = 0; i < count; ++i) {
            uint32_t f = 0;
            if (rng() % 3 != 0) {
                if (shape == 0) f = 1;                               // flat
                else if (shape == 1) f = 1u << (rng() % 12);         // skewed: deep trees, repairs
                else f = rng() % (shape == 2 ? 4 : 2000);            // many ties / wide spread
            }
            if (total + f > 60000) f = 0;  // a block's counts never pass 16 bits
            total += f;
            freq[i] = static_cast<uint16_t>(f);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        Built b = build(freq);
        EXPECT_EQ(b.freq[b.root], total);
        int present = static_cast<int>(std::count_if(freq.begin(), freq.end(), [](uint16_t f) { return f != 0; }));
        if (present < 2) {
            EXPECT_LT(b.root, count);
            continue;
        }
        ASSERT_GE(b.root, count);
        // Complete, within 16 bits, and a length exactly for the present symbols.
        uint32_t space = 0;
        uint64_t cost = 0;
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(b.bits[i] != 0, freq[i] != 0) << "symbol " << i;
            ASSERT_LE(b.bits[i], 16);
            if (b.bits[i]) space += 1u << (16 - b.bits[i]);
            cost += static_cast<uint64_t>(freq[i]) * b.bits[i];
        }
        EXPECT_EQ(space, 1u << 16);
        // Optimal unless the limit had to repair the tree.
        if (b.err.empty()) {
            EXPECT_EQ(cost, optimal_cost(freq));
        }
        // Canonical: by (length, symbol) the left-aligned codes count up without gaps from 0.
        std::vector<int> order;
        for (int i = 0; i < count; ++i)
            if (b.bits[i]) order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return b.bits[x] < b.bits[y]; });
        uint32_t next = 0;
        for (int s : order) {
            EXPECT_EQ(static_cast<uint32_t>(b.codes[s]) << (16 - b.bits[s]), next) << "symbol " << s;
            next += 1u << (16 - b.bits[s]);
        }
    }
}

}  // namespace
