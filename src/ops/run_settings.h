// What the tool's long options ask of a run, as the operations see it: a
// plain struct filled by the command line and handed on in RunContext.
// All false / empty when no long option was given: the run then behaves
// exactly as the option table alone says.
#pragma once

#include <array>
#include <cstdint>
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

// The layout an EPA add with a bitmap makes: that of the component it
// replaces (cells when that one is in cells, planar otherwise), or as asked.
enum class EpaFormChoice : uint8_t { by_image, cells, planar };

// --boot-block: what "/cpucode add" and "remove" do to the boot block's
// update slot, which the board compares with the processor before the
// component: replace an older update of the added key (automatic), that or
// fill an empty slot (write), erase it, or never touch it.
enum class BootBlockMode : uint8_t { automatic, keep, write, erase };

// How a backup is named: NAME+suffix, NAME.~N~ with the next N, or numbered
// only when numbered backups are there already.
enum class BackupNaming { simple, numbered, existing };

struct RunSettings {
    bool present = false;  // at least one long option was on the command line
    bool help = false, version = false, json = false, verify = false;
    bool force = false, dry_run = false, quiet = false, strict = false;
    bool fix_checksum = false;  // both checksum bytes set from scratch at the end
    // An add to the later layout may write over bytes after the chain's end
    // that are not FFh (no free space otherwise).
    bool overwrite_unused = false;
    bool scan = false;  // --scan: the files are searched for images, nothing else is done
    std::optional<std::string> at;  // --at: "auto" or the offset as typed
    // Where the image the run works on starts in its file, once cut out
    // (--at): the JSON layout gives it. None: the file is the image.
    std::optional<uint64_t> image_at;
    // /cpucode add: the update wanted from a file of several (SIG[:FLAGS] as
    // typed), or the newest of each key; an older revision may replace a newer.
    std::optional<std::string> microcode_update;
    bool all_updates = false;
    bool older = false;
    // As given; none: automatic for add and remove, and "/cpucode FILE"
    // leaves the slot alone.
    std::optional<BootBlockMode> boot_block;
    std::optional<std::string> extract_all;  // DIR
    std::optional<std::string> build;        // DIR
    std::optional<std::string> output;       // FILE
    std::optional<std::string> into;         // --build's FILE to put the image back into
    std::optional<std::string> backup;       // the simple suffix when a backup is kept (".bak" by default)
    BackupNaming backup_naming = BackupNaming::simple;
    // The backup's name, worked out once when the run has its image name
    // (backup_name): the checks and the write see the same one. "" without --backup.
    std::string backup_file;
    std::optional<std::string> work_dir;     // DIR
    std::vector<PromptAnswer> answers;       // --slot / --to in command-line order
    EpaFormChoice epa_form = EpaFormChoice::by_image;  // --epa-form
    // The icon a character-layout EPA add takes instead of the image's: a
    // folder's build gives the one its manifest keeps. Empty: none given.
    std::vector<uint8_t> epa_icon;
    // The tag a logo converted from a bitmap takes instead of one chosen from
    // the image: a folder's build gives that of the element it replaces,
    // which it has taken out of the chain before the add. None: not given.
    std::optional<std::array<uint8_t, 4>> logo_tag;
};

// --to=- and --output=-: the bytes go to standard output, the run's text to
// standard error; so too for a name of the run's own standard output.
constexpr const char* STANDARD_OUTPUT_NAME = "-";

// The settings of a run without long options.
inline const RunSettings& default_run_settings() {
    static const RunSettings none;
    return none;
}
