// Huffman code construction: heap-built tree, 16-bit length limit, canonical codes.
#include "lzh/huffman.h"

void heap_sift(HuffmanBuild& hb, const uint16_t* freq, int i) {
    uint16_t k = hb.heap[i];
    while (2 * i <= hb.heap_size) {
        int j = 2 * i;
        // On equal frequencies the left child wins, and the sifted node stays on top.
        if (j < hb.heap_size && freq[hb.heap[j]] > freq[hb.heap[j + 1]]) ++j;
        if (freq[k] <= freq[hb.heap[j]]) break;
        hb.heap[i] = hb.heap[j];
        i = j;
    }
    hb.heap[i] = k;
}

void depth_walk(HuffmanBuild& hb, uint16_t node) {
    if (node < hb.count) {
        hb.length_count[hb.walk_depth < MAX_CODE_BITS ? hb.walk_depth : MAX_CODE_BITS]++;
        return;
    }
    ++hb.walk_depth;
    depth_walk(hb, hb.tree_left[node]);
    depth_walk(hb, hb.tree_right[node]);
    --hb.walk_depth;
}

// Leaves deeper than 16 are first counted at 16, which overfills the code space
// by `total` units of 2^-16. Each repair pass takes one code off length 16 and
// splits one code of the longest shorter length in use into two codes one bit
// longer: a net loss of exactly one unit, so the loop ends after `total` passes.
void lengths_limit(HuffmanBuild& hb, const PackProgress& progress, uint16_t root, const uint16_t* leaf_order,
                   uint8_t* bits) {
    hb.length_count.fill(0);
    hb.walk_depth = 0;
    depth_walk(hb, root);

    uint16_t total = 0;
    for (int len = MAX_CODE_BITS; len >= 1; --len)
        total = static_cast<uint16_t>(total + (hb.length_count[len] << (MAX_CODE_BITS - len)));
    while (total != 0) {
        progress_report(progress, PackEvent::length_repaired);
        hb.length_count[MAX_CODE_BITS]--;
        for (int len = MAX_CODE_BITS - 1; len >= 1; --len) {
            if (hb.length_count[len] != 0) {
                hb.length_count[len]--;
                hb.length_count[len + 1] = static_cast<uint16_t>(hb.length_count[len + 1] + 2);
                break;
            }
        }
        --total;
    }

    // The least frequent symbols left the heap first and get the longest codes.
    int next = 0;
    for (int len = MAX_CODE_BITS; len >= 1; --len)
        for (int k = hb.length_count[len]; k > 0; --k) bits[leaf_order[next++]] = static_cast<uint8_t>(len);
}

void codes_assign(const HuffmanBuild& hb, int count, const uint8_t* bits, uint16_t* codes) {
    std::array<uint16_t, MAX_CODE_BITS + 2> start{};
    for (int len = 1; len <= MAX_CODE_BITS; ++len)
        start[len + 1] = static_cast<uint16_t>((start[len] + hb.length_count[len]) << 1);
    for (int i = 0; i < count; ++i) codes[i] = start[bits[i]]++;
}

uint16_t code_build(HuffmanBuild& hb, const PackProgress& progress, int count, uint16_t* freq, uint8_t* bits,
                    uint16_t* codes) {
    hb.count = count;
    hb.heap_size = 0;
    hb.heap[1] = 0;
    for (int i = 0; i < count; ++i) {
        bits[i] = 0;
        if (freq[i] != 0) hb.heap[++hb.heap_size] = static_cast<uint16_t>(i);
    }
    if (hb.heap_size < 2) {
        codes[hb.heap[1]] = 0;
        return hb.heap[1];
    }
    for (int i = hb.heap_size / 2; i >= 1; --i) heap_sift(hb, freq, i);

    // leaf_order shares the codes array: it is consumed by lengths_limit
    // before codes_assign overwrites it.
    uint16_t* leaf_order = codes;
    int leaves = 0;
    int next_node = count;
    uint16_t k = 0;
    do {
        uint16_t i = hb.heap[1];
        if (i < count) leaf_order[leaves++] = i;
        hb.heap[1] = hb.heap[hb.heap_size--];
        heap_sift(hb, freq, 1);
        uint16_t j = hb.heap[1];
        if (j < count) leaf_order[leaves++] = j;
        k = static_cast<uint16_t>(next_node++);
        freq[k] = static_cast<uint16_t>(freq[i] + freq[j]);
        hb.heap[1] = k;
        heap_sift(hb, freq, 1);
        hb.tree_left[k] = i;
        hb.tree_right[k] = j;
    } while (hb.heap_size > 1);

    lengths_limit(hb, progress, k, leaf_order, bits);
    codes_assign(hb, count, bits, codes);
    return k;
}
