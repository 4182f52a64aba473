// The folder's manifest.json, format 1, as a build reads it: what each entry
// asks for, checked for type and range, with the place of the first fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/convert/component_kinds.h"
#include "ops/work_files.h"

constexpr size_t MAX_STORED_NAME = 230;  // header_size = name length + 25 fits a byte
// A name an element already has may be longer: its length byte alone
// bounds it, and a kept header is never written again.
constexpr size_t MAX_ELEMENT_NAME = 255;

struct ManifestEntry {
    std::string file;                  // a plain name in the folder
    std::optional<unsigned> index;     // the element of base.bin it came from; none: a new component
    int option = 0;                    // OptionCode; 0 when not given
    std::string address;               // "SEG:OFF" for "/other" and "/isa"; "" when none
    std::optional<uint16_t> id, load_offset;
    std::optional<std::string> name;   // the stored name's bytes (up to MAX_ELEMENT_NAME; MAX_STORED_NAME where written)
    // "form": how the file holds the element's data (component_kinds.h): as
    // it is ("raw", and "icon" for an EPA icon), as the logo's bitmap, as the
    // bitmap an EPA character layout draws ("cells"), or as the bitmap of an
    // EPA logo's planar layout ("planar").
    FolderForm form = FolderForm::raw;
    std::vector<uint8_t> icon;         // "icon": the 70 icon bytes of a "cells" entry; empty when not given
    std::optional<uint64_t> file_offset, stored_size;
    // "sha256": the file's digest as --extract-all wrote it (64 lower-case hex
    // digits): while the file, base.bin and the element still match it, the
    // element is kept without being unpacked.
    std::optional<std::string> sha256;
    // A form held as a folder ("updates"): `file` is that folder, and these
    // its files in the order they join (plain names, each once, case ignored).
    std::vector<std::string> parts;
};

// "boot_block_update": the update of the boot block's micro code slot as a
// file of the folder (always boot-block-update.bin), and where the slot lies.
struct ManifestSlot {
    uint64_t file_offset = 0;
};

struct Manifest {
    std::optional<uint64_t> at;  // "at": where the image lay in a larger file
    uint64_t base_size = 0;
    std::string base_sha256;  // 64 lower-case hex digits
    std::optional<ManifestSlot> boot_block_update;
    std::vector<ManifestEntry> files;
};

// What a name that can't be stored is refused with.
extern const char* const MANIFEST_NAME_RANGE;

// False with `error` set to the one line to print ("manifest.json: files[3].id: ...").
bool manifest_read(const std::string& text, Manifest& manifest, std::string& error);

// Whether a name may be a file of the folder: no path separator or NUL, no
// leading dot, not empty and not one of the two reserved names (any case).
bool folder_name_safe(const std::string& name);
