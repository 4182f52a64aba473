// Fixed parameters of the -lh5- stream; the stream itself carries none.
#pragma once

#include <cstdint>

constexpr int DICT_BITS = 13;
constexpr int DICT_SIZE = 1 << DICT_BITS;  // 8192
constexpr int MIN_MATCH = 3;
constexpr int MAX_MATCH = 256;
constexpr int LITLEN_CODES = 510;  // 256 literals, then lengths 3..256
constexpr int DIST_CODES = DICT_BITS + 1;
constexpr int LENLEN_CODES = 19;
constexpr int LENLEN_COUNT_BITS = 5;
constexpr int DIST_COUNT_BITS = 4;
constexpr int LITLEN_COUNT_BITS = 9;
constexpr int LITLEN_TABLE_BITS = 12;
constexpr int AUX_TABLE_BITS = 8;
constexpr int MAX_CODE_BITS = 16;
// Tree nodes for the largest code: 2 * 510 - 1.
constexpr int TREE_NODES = 2 * LITLEN_CODES - 1;
