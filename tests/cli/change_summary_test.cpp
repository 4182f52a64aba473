// The dry run's count of changed bytes and ranges.
#include <gtest/gtest.h>

#include "cli/change_summary.h"

namespace {

// A range is a run of adjacent changed bytes, so 1 2 3 4 to 1 9 9 4 is two bytes in one range.
TEST(ChangeSummary, BytesAndRanges) {
    struct Case {
        std::vector<uint8_t> before, after;
        size_t bytes, ranges;
        const char* line;
    };
    // Bytes past the shorter end count as changed and join a range that reaches it: from 1 2 3 to
    // 1 9, offset 1 differs and offset 2 is gone, two bytes in one range.
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 0, 0, "dry run: img.bin would not change"},
        {{1, 2, 3}, {9, 2, 3}, 1, 1, "dry run: img.bin would change (1 bytes in 1 ranges)"},
        {{1, 2, 3, 4}, {1, 9, 9, 4}, 2, 1, "dry run: img.bin would change (2 bytes in 1 ranges)"},
        {{1, 2, 3, 4, 5}, {9, 2, 9, 4, 9}, 3, 3, "dry run: img.bin would change (3 bytes in 3 ranges)"},
        {{1, 2}, {1, 2, 3, 4}, 2, 1, "dry run: img.bin would change (2 bytes in 1 ranges)"},
        {{1, 2, 3}, {1, 9}, 2, 1, "dry run: img.bin would change (2 bytes in 1 ranges)"},
    };
    for (const Case& c : cases) {
        ChangeSummary s = summarize_changes(c.before, c.after);
        EXPECT_EQ(s.bytes, c.bytes) << c.line;
        EXPECT_EQ(s.ranges, c.ranges) << c.line;
        EXPECT_EQ(dry_run_line("img.bin", s), c.line);
    }
}

}  // namespace
