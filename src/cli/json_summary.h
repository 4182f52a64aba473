// The change summary of an editing run under --json: one JSON document after
// the run with what changed and how each option group ended.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/change_summary.h"
#include "ops/operation.h"

// One option group as the run saw it.
struct OptionRecord {
    std::string option;                  // the option as typed ("/vga")
    std::optional<std::string> operand;  // the group's other arguments, space-separated; none when alone
    Outcome outcome = Outcome::done;
    std::string message;                 // the messages it reported, one per line; "" for none
};

// {"image":...,"changed":...,"ranges":...,"bytes":...,"options":[...]} and a line break.
std::string json_change_summary(const std::string& image_name, const ChangeSummary& changes,
                                const std::vector<OptionRecord>& options);

// Whether the records hold a group other than a "/d" listing: only then is
// the run an edit that gets the summary.
bool records_edit(const std::vector<OptionRecord>& options);
