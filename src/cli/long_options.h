// The tool's own long options (--name, --name=value, --name value). They are
// taken out of the command line before the option table's command line is
// parsed, so that the DOS-style options see exactly what they saw before.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cli/backup_control.h"
#include "ops/run_settings.h"

enum class LongId {
    help,
    version,
    json,
    verify,
    extract_all,
    force,
    output,
    dry_run,
    backup,
    slot,
    to,
    work_dir,
    quiet,
    strict,
    epa_form,
    suffix,
    fix_checksum,
    build,
};

enum class TakesValue { no, required, optional };  // optional: only as --name=value

struct LongOptionSpec {
    const char* name;  // without the leading "--"
    LongId id;
    TakesValue value;
    const char* value_name;  // "DIR", "FILE", ...; "" for options without a value
    const char* help;        // one line for --help
};

constexpr size_t LONG_OPTION_COUNT = 18;
extern const std::array<LongOptionSpec, LONG_OPTION_COUNT> LONG_OPTIONS;

// Pairs of long options that can't be given together.
struct LongExclusion {
    LongId a, b;
};
extern const std::array<LongExclusion, 17> LONG_EXCLUSIONS;

// The long options as parsed, with the command line that is left.
struct LongOptions {
    RunSettings settings;
    // The command line without the long options: args[0] is the program path.
    std::vector<std::string> args;
    BackupRequest backup;  // settings.backup follows from it and the environment
};

// Takes the long options out of args (args[0] is the program path). On a
// refusal returns false with `error` set to the one line to print
// ("tarven: ..."), and nothing else may be done by the run. envp (may be
// null) gives the backup options' defaults, VERSION_CONTROL and SIMPLE_BACKUP_SUFFIX.
bool parse_long_options(const std::vector<std::string>& args, LongOptions& out, std::string& error,
                        char** envp = nullptr);
