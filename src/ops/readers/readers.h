// The inspection readers: what the room offers the driver. Each reads the
// image through one walk of the chain (chain_model.h) and the in-memory
// member reader (member_check.h); none changes the image or leaves a work file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/chain_model.h"
#include "image/checksum.h"
#include "ops/convert/component_kinds.h"
#include "ops/convert/epa_layout.h"
#include "ops/operation.h"

// --json with "/d": the listing as one JSON document on standard output,
// with the same elements, space figures and micro code entries as the
// 80-column listing.
OpResult list_components_json(RunContext& run, OptionContext& opt);

// --verify: every check that can be made without the original files: each
// element's header sum, place in the area, trailing byte, unpacked size and
// CRC-16; the chain's end and the erased space after it; the checksum bytes.

// One failed check (or warning, or note). The check names are stable for
// scripts: family, boot_block, decompression_block, area_end, system_bios,
// method, area, header_sum, trailing_byte, size, unpack, crc, end, erased,
// checksum (a warning only: boards do not check byte A at start-up),
// checksum_page, epa_form, microcode_checksum (a warning: a damaged micro
// code update in the component or the boot-block slot); for the later layout
// checksum_g, checksum_c1, checksum_c2, and the notes unused (bytes after the
// chain's end that are not FFh) and checksum_rule (the flagged record style's
// C1 and C2).
// The micro code update a finding names, by the fields /cpucode list gives it.
struct FindingUpdate {
    const char* source = "";  // "component" or "boot_block"
    unsigned index = 0;
    uint32_t processor_signature = 0, processor_flags = 0, update_revision = 0;
    uint64_t offset = 0;  // in the component's data; the file offset for the boot block
};
struct VerifyFinding {
    const ModelElement* element = nullptr;  // none for the chain's end, the checksum and the boot-block slot
    const char* check = "";
    std::string reason;
    std::optional<FindingUpdate> update;  // the micro code findings'

    VerifyFinding() = default;
    VerifyFinding(const ModelElement* e, const char* c, std::string r, std::optional<FindingUpdate> u = std::nullopt)
        : element(e), check(c), reason(std::move(r)), update(u) {}
};

// What the checks found. The findings point into the report's own model, so
// it moves but is never copied.
struct VerifyReport {
    std::string not_family;  // why the file is not an image of the family ("" when it is): nothing else was checked
    ChainModel model;
    std::vector<VerifyFinding> problems;
    std::vector<VerifyFinding> warnings;
    std::vector<VerifyFinding> notes;  // information, neither failing nor warning (the later layout's)
    // The layouts of the EPA elements whose data was read.
    std::vector<std::pair<const ModelElement*, EpaLayout>> epa_layouts;
    std::optional<ChecksumState> checksum;  // read once: it sums the whole image
    std::optional<GByteState> g_byte;       // the later layout's G

    VerifyReport() = default;
    VerifyReport(VerifyReport&&) = default;
    VerifyReport& operator=(VerifyReport&&) = default;
    VerifyReport(const VerifyReport&) = delete;
    VerifyReport& operator=(const VerifyReport&) = delete;
    // Nothing failed (warnings do not fail).
    bool ok() const { return not_family.empty() && problems.empty(); }
};

// The checks, with the one line on standard error for a file that is not of
// the family.
VerifyReport verify_image(RunContext& run);
// The family test --verify makes (family_problem) on the probed image, for
// the runs that must know it before they begin: "" when the file holds an
// image of this family, else why not. The window is left as it was.
std::string image_family_problem(ImageState& image);
// An image of the family found inside a larger file: where it starts, its
// size, the probe's geometry of it alone, its components (the keyboard
// controller's block not counted) and the system BIOS's name.
struct FoundImage {
    uint64_t offset = 0;
    uint32_t size = 0;
    ImageGeometry geometry;
    int components = 0;
    std::string system_bios;
};
// Every image of the family in `bytes`, by offset; images do not overlap.
std::vector<FoundImage> scan_images(const std::vector<uint8_t>& bytes);
// The line on standard error for a file that is not of the family.
std::string not_family_line(const std::string& image_name, const std::string& reason);
// The --verify --json document of a file that is not of the family, which
// other --json runs give for such a file too.
void not_family_print_json(const RunContext& run, const std::string& reason);
// The text report: one line per element, the end and the checksum, a
// summary; nothing for a file that is not of the family.
void verify_print_text(const RunContext& run, const VerifyReport& report);
// --json: the report as one JSON document, also for a file that is not of
// the family.
void verify_print_json(const RunContext& run, const VerifyReport& report);

enum class ExtractAllOutcome {
    all_written,  // every element written and verified
    some_failed,  // an element could not be unpacked (left out) or did not verify, or a file could not be written
    refused,      // not an image of the family, or DIR holds files (without --force), is no folder or
                  // can't be made: nothing written
};

struct ExtractedFile {
    const ModelElement* element = nullptr;
    std::string file;  // its name in DIR
    bool verified = false;
    uint64_t size = 0;
    std::string sha256;            // of the file as written, 64 lower-case hex digits
    bool names_form = false;          // the element's kind has a folder way: the manifest gives its "form"
    std::optional<FolderForm> form;   // how the file holds the data; none: not read for its layout ("form": null)
    std::string icon;                 // the icon bytes in hex of the character layout written as a bitmap; else ""
    // A form held as a folder: `file` is that folder, these its files in
    // order (they join to the data, whose size and sha256 are the entry's).
    std::vector<std::string> parts;
};

struct LeftOutElement {
    const ModelElement* element = nullptr;
    std::string reason;
};

// What an extract wrote, as its manifest lists it. The entries point into
// the manifest's own model, so it moves but is never copied.
struct ExtractManifest {
    std::string folder;
    ChainModel model;
    std::vector<ExtractedFile> files;
    std::vector<LeftOutElement> left_out;
    // Where the boot block's micro code slot lies when its update was
    // written as DIR/boot-block-update.bin; none when it was not.
    std::optional<uint64_t> boot_block_update_at;
    std::string document;  // the manifest.json written into the folder, made once

    ExtractManifest() = default;
    ExtractManifest(ExtractManifest&&) = default;
    ExtractManifest& operator=(ExtractManifest&&) = default;
    ExtractManifest(const ExtractManifest&) = delete;
    ExtractManifest& operator=(const ExtractManifest&) = delete;
};

struct ExtractAllResult {
    ExtractAllOutcome outcome = ExtractAllOutcome::refused;
    ExtractManifest manifest;  // lists nothing when refused
};

// --extract-all=DIR: the unpacked bytes of every element into DIR, one file
// each (the system BIOS and the keyboard block included; logos as bitmaps; a
// plain micro code component as a folder of its updates), the update of the
// boot block's micro code slot as DIR/boot-block-update.bin, the image
// itself as DIR/base.bin and DIR/manifest.json (format 1) last.
// The reasons for a refusal and per-file failures go to standard error as
// they happen.
ExtractAllResult extract_all(RunContext& run, const std::string& folder);
// The manifest document (format 1) with its newline, as DIR/manifest.json
// holds it.
std::string manifest_json(const RunContext& run, const ExtractManifest& manifest);
// After an extract that was not refused: how many elements went into DIR,
// or with --json the manifest on standard output.
void extract_print_text(const RunContext& run, const ExtractManifest& manifest);
void extract_print_json(const RunContext& run, const ExtractManifest& manifest);

// The name an element written as a bitmap gets: its safe name, with ".bmp"
// added unless it has that extension already.
std::string bitmap_file_name(const std::string& name);
// The name a logo-family element written as its stored bytes gets: its safe
// name, with ".bin" for a ".bmp" ending (".BIN" for ".BMP") unless the bytes
// are a bitmap's, so that no picture program is sent to bytes it can't read.
std::string stored_file_name(const std::string& name, const std::vector<uint8_t>& bytes);
