// The steps that the add-in from the command line and the default files
// share: the one read of the file and its refusals, the pack into the work
// file, the bitmap conversion, the keyboard block and the load of the
// packed component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ops/add/addin.h"
#include "ops/add/codec_files.h"
#include "ops/operation.h"
#include "platform/files.h"

constexpr OpResult ADD_DONE{Outcome::done, false};
constexpr OpResult ADD_FAILED_WITH_BIT{Outcome::option_failed, true};
constexpr OpResult ADD_RUN_ENDED_WITH_BIT{Outcome::run_ended, true};

// Whether the first bytes (n of them at p) begin with `text`.
bool starts_with(const uint8_t* p, size_t n, const char* text);
inline bool starts_with(const std::vector<uint8_t>& bytes, const char* text) {
    return starts_with(bytes.data(), bytes.size(), text);
}

// No component file: the option fails, naming the missing file where its
// kind does; a file that failed to read has been named already.
OpResult no_component(RunContext& run, const AddIn& addin, int option, const std::string& name);

// Reads the file an add takes as it is (the operand, or an option's default
// file) once: everything after judges, converts and packs these bytes. A
// file that is there but can't be one is not read but refused, with its
// message: not a regular file (a device or FIFO would be read for ever, a
// folder would become an empty component), or larger than any unpack may
// be, which no image has room for anyway. `refused` is then true.
WholeFile read_add_in(RunContext& run, const std::string& name, bool& refused);
// Says that an add-in of `size` bytes is larger than any unpack may be.
void refuse_too_large(RunContext& run, const std::string& name, uint64_t size);

// The "Combine" line (not under --quiet).
void announce(RunContext& run, const std::string& shown);

// Packs `source` under the option's load address into the run's own work
// file and leaves a copy of it for the user; the work file's bytes are left
// in addin.component for load_packed. False when nothing was packed (a read
// that failed sets addin.read_failed).
bool pack(RunContext& run, OptionContext& opt, const PackSource& source, const std::string* stored_name,
          AddIn& addin);
// The same for a file the run made (a conversion's output, a load image).
inline bool pack(RunContext& run, OptionContext& opt, const std::string& file, const std::string* stored_name,
                 AddIn& addin) {
    return pack(run, opt, PackSource{file, nullptr}, stored_name, addin);
}
// The same under `address` instead of the option's load address, and without
// the "Adding" line, the ratio and the dots: a pack the run does on its own.
bool pack_quietly(RunContext& run, const PackSource& source, const std::string& stored_name,
                  const LoadAddress& address, AddIn& addin);

// Loads the component the pack just made (left in addin.component).
OpResult load_packed(RunContext& run, OptionContext& opt, const std::string& missing_name, AddIn& addin);

// What became of a bitmap given to a logo option.
enum class BitmapPack : uint8_t {
    packed,
    refused,  // the conversion refused it, or could not write its result, and said why
    failed,   // the pack failed
};

// Converts a bitmap (the bytes of the file `bitmap_name`, which the
// converter's messages name) into the planar logo file (with the tag of the
// image's logos), or for an EPA option into the EPA layout, and packs it
// under `stored_name` (none: the logo file's own name). `shown` names the
// bitmap in the notice of the tag.
BitmapPack pack_bitmap(RunContext& run, OptionContext& opt, const std::vector<uint8_t>& bitmap,
                       const std::string& bitmap_name, const std::string& shown, const std::string* stored_name,
                       AddIn& addin);

// The colours a bitmap for the option may have: the palette entries the
// image's logo flag, or the EPA layout the add makes, leave free.
unsigned bitmap_colours_held(RunContext& run, const OptionContext& opt);
// "EPA logo" or "logo": what the option's bitmap becomes, in the hints.
const char* bitmap_logo_word(const OptionContext& opt);

// The keyboard-controller ROM `file`, whose bytes are given, checked and
// loaded as the block.
OpResult load_kbc(RunContext& run, int option, const std::string& file, const std::vector<uint8_t>& bytes,
                  AddIn& addin);
