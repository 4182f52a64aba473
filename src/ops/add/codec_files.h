// The codec's files on the add path: the pack into the work file, through a
// temporary file, with the lines a pack shows; and a member unpacked into
// "original.tmp". The codec works on bytes; the files are written here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lzh/codec.h"
#include "platform/console.h"
#include "platform/files.h"

// What a pack takes: the file `name`, read when the pack starts, or its bytes
// read already (an add-in, which is read once).
struct PackSource {
    std::string name;              // named in "Can't open %s" and "Can't read %s: %s"
    const WholeFile* read = nullptr;  // the file as read; null: read `name` now
};

enum class Packed : uint8_t {
    done,         // `work_name` holds the new member
    not_packed,   // the source can't be opened ("Can't open %s" said)
    read_failed,  // a read of the source failed ("Can't read %s: %s" said)
};

// Packs the source as the member `fields` describe into `work_name`, which it
// replaces, through a temporary file in `temp_folder` ("" or a path ending in
// '/', on the file system of work_name), and leaves the member's bytes in
// `member`. With `show`: "Adding %s " with the stored name before the pack,
// a dot on standard error per 8 KB taken in, and the ratio after it; every
// code-length repair writes "17" on standard error all the same. On failure
// the work file is left as it was. A temporary file that can't be made ends
// the run ("Can't open temporary file"), as does one that can't be written
// or renamed ("Can't write").
Packed pack_work_file(Codec& codec, Console& con, const PackSource& source, const MemberFields& fields, bool show,
                      const std::string& work_name, const std::string& temp_folder, std::vector<uint8_t>& member);

// Unpacks the first member of data[0..size), the bytes of the file
// `archive_name`, which messages name, into the new file `output` (never
// written through a link at that name), and hands back its bytes. An unpack
// that can't start is said before anything is written: "%s holds no LZH
// member", "Can't create %s". An unknown method leaves `output` empty. A
// fatal stream error, and an `output` that can't be written ("Unable to
// write"), end the run with no `output` left.
MemoryUnpack unpack_to_file(Codec& codec, Console& con, const std::string& archive_name, const uint8_t* data,
                            size_t size, const std::string& output);
