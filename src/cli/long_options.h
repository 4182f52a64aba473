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
    overwrite_unused,
    scan,
    at,
    into,
    update,
    all_updates,
    older,
    boot_block,
};

enum class TakesValue { no, required, optional };  // optional: only as --name=value

// One option another one can't be given with. `waived_by`, when given, lifts
// the exclusion.
struct LongExclusion {
    std::optional<LongId> other{};  // none: an unused place
    std::optional<LongId> waived_by{};
};

struct LongOptionSpec {
    const char* name;  // without the leading "--"
    LongId id;
    TakesValue value;
    const char* value_name;  // "DIR", "FILE", ...; "" for options without a value
    const char* help;        // one line for --help
    const char* short_spelling = "";  // "-h": counts only as the sole argument
    bool may_repeat = false;          // a valued option refused twice unless set
    bool one_character = false;       // the value is one character
    std::array<const char*, 4> choices{};  // the only values, if any (the first ones; the rest null)
    // Exclusions are checked by rank, smallest first, so that a refusal names
    // the option with the wider effect first; 0: the row excludes nothing.
    int exclusion_rank = 0;
    std::array<LongExclusion, 6> excludes{};
};

// The one long-option table: --help's lines in its order, and every rule the
// parser keeps for an option.
inline constexpr LongOptionSpec LONG_OPTIONS[] = {
    {"help", LongId::help, TakesValue::no, "", "show this help and the usage text, then exit", "-h"},
    {"version", LongId::version, TakesValue::no, "", "show the version, the licence and the build, then exit", "-V"},
    {"json", LongId::json, TakesValue::no, "", "print listings and --verify as JSON on stdout"},
    {"verify", LongId::verify, TakesValue::no, "", "check every element and the checksum; change nothing", "", false,
     false, {}, 3,
     // Both --verify and --extract-all only read the image.
     {{{LongId::extract_all}, {LongId::output}, {LongId::dry_run}, {LongId::backup}, {LongId::suffix},
       {LongId::fix_checksum}}}},
    {"extract-all", LongId::extract_all, TakesValue::required, "DIR", "unpack every element into DIR, with manifest.json",
     "", false, false, {}, 4,
     // Nothing to put elsewhere, and a dry run that wrote the folder would not be one.
     {{{LongId::output}, {LongId::dry_run}, {LongId::backup}, {LongId::suffix}, {LongId::fix_checksum}}}},
    {"scan", LongId::scan, TakesValue::no, "", "list every image of the family in each FILE (IMAGE ... as FILE ...)",
     "", false, false, {}, 5,
     // A scan only reads, and reads every file named.
     {{{LongId::verify}, {LongId::extract_all}, {LongId::build}, {LongId::output}, {LongId::dry_run},
       {LongId::fix_checksum}}}},
    {"at", LongId::at, TakesValue::required, "OFFSET",
     "work on the image at OFFSET of a larger file (0x40000, 262144 or auto)", "", false, false, {}, 6,
     // A scan looks at every offset; a build's image is the folder's.
     {{{LongId::scan}, {LongId::build}}}},
    {"force", LongId::force, TakesValue::no, "", "let extracts replace files and fill a used DIR"},
    {"output", LongId::output, TakesValue::required, "FILE", "write the edited image to FILE; only read IMAGE", "",
     false, false, {}, 2,
     // A build's dry run is the build without the write of --output's file.
     {{{LongId::dry_run, LongId::build}}}},
    {"dry-run", LongId::dry_run, TakesValue::no, "", "run every option, write nothing, say what would change"},
    {"backup", LongId::backup, TakesValue::optional, "CONTROL", "keep the old image as IMAGE.bak, or IMAGE.~N~"},
    {"suffix", LongId::suffix, TakesValue::required, "SUFFIX", "back up as IMAGE+SUFFIX instead of IMAGE.bak"},
    {"slot", LongId::slot, TakesValue::required, "C", "answer the next \"Enter a choice:\" with C", "", true, true},
    {"to", LongId::to, TakesValue::required, "FILE", "answer the next \"Enter an extract file Name:\"", "", true},
    {"work-dir", LongId::work_dir, TakesValue::required, "DIR", "put the work files (bios.rom, ...) in DIR"},
    {"quiet", LongId::quiet, TakesValue::no, "", "no banner, progress, \"Adding\" or \"Combine\" lines"},
    {"strict", LongId::strict, TakesValue::no, "", "all or nothing: a failed option writes nothing, status 1"},
    {"epa-form", LongId::epa_form, TakesValue::required, "FORM", "lay EPA bitmaps out as FORM: cells or planar", "",
     false, false, {{"cells", "planar"}}},
    {"fix-checksum", LongId::fix_checksum, TakesValue::no, "",
     "set the checksum bytes from scratch (IMAGE alone: only that)"},
    {"overwrite-unused", LongId::overwrite_unused, TakesValue::no, "",
     "let an add write over bytes after the chain's end that are not free"},
    {"into", LongId::into, TakesValue::required, "FILE",
     "--build: put the image back into FILE at the manifest's at", "", false, false, {}, 7,
     // The image goes back into FILE, and nowhere else.
     {{{LongId::output}, {LongId::backup}, {LongId::suffix}}}},
    {"update", LongId::update, TakesValue::required, "SIG[:FLAGS]",
     "the micro code update /cpucode add takes from a bundle, or extract writes"},
    {"all-updates", LongId::all_updates, TakesValue::no, "", "/cpucode add: the newest update of each key in the file"},
    {"older", LongId::older, TakesValue::no, "", "/cpucode add: let an older revision replace a newer one"},
    {"boot-block", LongId::boot_block, TakesValue::required, "MODE",
     "/cpucode: the boot-block update slot: auto, keep, write or erase", "", false, false,
     {{"auto", "keep", "write", "erase"}}},
    // --build reads a folder and writes --output's file only.
    {"build", LongId::build, TakesValue::required, "DIR", "build an extracted (and edited) DIR into --output=FILE", "",
     false, false, {}, 1,
     {{{LongId::extract_all}, {LongId::verify}, {LongId::backup}, {LongId::suffix}, {LongId::fix_checksum}}}},
};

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
