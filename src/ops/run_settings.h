// What the tool's long options ask of a run, as the operations see it: a
// plain struct filled by the command line and handed on in RunContext.
// All false / empty when no long option was given: the run then behaves
// exactly as the option table alone says.
#pragma once

#include <optional>
#include <string>
#include <vector>

// An answer to a release/extract prompt. It belongs to the first release or
// extract option group at or after argument `before` of the command line
// that the option table sees (args[0] is the program path).
struct PromptAnswer {
    enum class Kind { slot, to } kind = Kind::slot;
    std::string value;
    size_t before = 0;
};

struct RunSettings {
    bool present = false;  // at least one long option was on the command line
    bool help = false, version = false, json = false, verify = false;
    bool force = false, dry_run = false, quiet = false, strict = false;
    bool fix_checksum = false;  // both checksum bytes set from scratch at the end
    std::optional<std::string> extract_all;  // DIR
    std::optional<std::string> output;       // FILE
    std::optional<std::string> backup;       // SUFFIX (".bak" when given without one)
    std::optional<std::string> work_dir;     // DIR
    std::vector<PromptAnswer> answers;       // --slot / --to in command-line order
};

// The settings of a run without long options.
inline const RunSettings& default_run_settings() {
    static const RunSettings none;
    return none;
}
