// The steps that the add-in from the command line and the default files
// share: the refusals, the pack into the work file, the bitmap conversion,
// the keyboard block and the load of the packed component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ops/add/addin.h"
#include "ops/operation.h"

constexpr OpResult ADD_DONE{Outcome::done, false};
constexpr OpResult ADD_FAILED_WITH_BIT{Outcome::option_failed, true};
constexpr OpResult ADD_RUN_ENDED_WITH_BIT{Outcome::run_ended, true};

// Whether the first bytes (n of them at p) begin with `text`.
bool starts_with(const uint8_t* p, size_t n, const char* text);
// The leading bytes of the file, as many as could be read (none when it can't be opened).
std::vector<uint8_t> file_head(const std::string& name, size_t count);
bool file_starts_with(const std::string& name, const char* text);
bool can_open(const std::string& name);

// No component file: the option fails, naming the missing file where its
// kind does; a file that failed to read has been named already.
OpResult no_component(RunContext& run, int option, const std::string& name);

// An add-in that is there but can't be one (not a regular file, or larger
// than any unpack may be), said before anything is read or packed; false
// when the file may be used.
bool refuse_unusable(RunContext& run, const std::string& name);
// Says that an add-in of `size` bytes is larger than any unpack may be.
void refuse_too_large(RunContext& run, const std::string& name, uint64_t size);

// The "Combine" line (not under --quiet).
void announce(RunContext& run, const std::string& shown);

// Packs `source` into the run's own work file, which the combine reads, and
// leaves a copy of it for the user; false when nothing was packed.
bool pack(RunContext& run, OptionContext& opt, const std::string& source, const std::string* stored_name);
// The same under `load_address` instead of the option's, and without the
// "Adding" line, the ratio and the dots: a pack the run does on its own.
bool pack_quietly(RunContext& run, OptionContext& opt, const std::string& source, const std::string& stored_name,
                  const std::string& load_address);

// Loads the work file the pack just wrote.
OpResult load_packed(RunContext& run, OptionContext& opt, const std::string& missing_name, AddIn& addin);

// What became of a bitmap given to a logo option.
enum class BitmapPack : uint8_t {
    packed,
    refused,  // the conversion refused it, or could not write its result, and said why
    failed,   // the pack failed
};

// Converts a bitmap into the planar logo file (with the tag of the image's
// logos), or for an EPA option into the EPA layout, and packs it under
// `stored_name` (none: the logo file's own name). `shown` names the bitmap in messages.
BitmapPack pack_bitmap(RunContext& run, OptionContext& opt, const std::string& bitmap, const std::string& shown,
                       const std::string* stored_name);

// The colours a bitmap for the option may have: the palette entries the
// image's logo flag, or the EPA layout the add makes, leave free.
unsigned bitmap_colours_held(RunContext& run, const OptionContext& opt);
// "EPA logo" or "logo": what the option's bitmap becomes, in the hints.
const char* bitmap_logo_word(const OptionContext& opt);

// The keyboard-controller ROM `file`, checked and loaded as the block.
OpResult load_kbc(RunContext& run, int option, const std::string& file, AddIn& addin);
