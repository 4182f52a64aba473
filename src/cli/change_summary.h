// What a run would change in the image, for --dry-run's closing line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ChangeSummary {
    size_t bytes = 0;   // bytes that differ (a length difference counts in full)
    size_t ranges = 0;  // runs of consecutive differing bytes
};

ChangeSummary summarize_changes(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after);

// "dry run: <image> would change (N bytes in M ranges)" or "... would not change".
std::string dry_run_line(const std::string& image_name, const ChangeSummary& changes);
