// Counting the bytes and ranges a run changed.
#include "cli/change_summary.h"

#include <algorithm>

ChangeSummary summarize_changes(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
    ChangeSummary s;
    const size_t common = std::min(before.size(), after.size());
    const size_t longest = std::max(before.size(), after.size());
    bool in_range = false;
    for (size_t i = 0; i < longest; ++i) {
        bool differs = i >= common || before[i] != after[i];
        if (differs) {
            ++s.bytes;
            if (!in_range) ++s.ranges;
        }
        in_range = differs;
    }
    return s;
}

std::string dry_run_line(const std::string& image_name, const ChangeSummary& changes) {
    if (changes.bytes == 0) return "dry run: " + image_name + " would not change";
    // The same words for one byte too: scripts read this line.
    return "dry run: " + image_name + " would change (" + std::to_string(changes.bytes) + " bytes in " +
           std::to_string(changes.ranges) + " ranges)";
}
