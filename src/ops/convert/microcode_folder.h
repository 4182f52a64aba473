// The micro code component as a folder of its updates ("updates" form): one
// file per 2048-byte update, named by its header fields, which the build
// joins again in the manifest's order. The micro code kind's folder way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/convert/component_kinds.h"

// Whether the data is a plain run of updates: 2048-byte entries back to back
// from its start to its end, at least one, each beginning with header
// version 1. A bad checksum or size field does not matter (a damaged update
// is still one, written and joined as it is: the entries' bytes are kept
// whatever they hold); anything else (an indexed table, bytes after the
// last update, a short entry, padding) is not.
bool microcode_plain_run(const std::vector<uint8_t>& data);

// The file name of the update at `entry` (its header, 48 bytes):
// cpuSSSSS_platFF_verRRRRRRRR_YYYY-MM-DD.bin in lower-case hex, the
// signature with at least five digits, the flags with at least two, and the
// date's eight raw digits in its place when it is no date of the calendar.
std::string microcode_update_name(const uint8_t* entry);

// The "updates" form's files of plain data: one per update, named as above,
// a name that would repeat one before it (case ignored) taking ~1, ~2, ...
// before its ".bin". None for data that is no plain run.
std::vector<FolderPart> microcode_folder_parts(const std::vector<uint8_t>& data);

// Why a file of a changed folder of updates can't be joined ("" when it
// can): it must be one 2048-byte update an add takes (microcode_update_takeable),
// or the very bytes of an update the component held (a damaged one stays as it was).
std::string microcode_part_fault(const std::vector<uint8_t>& part, const std::vector<uint8_t>& data);

// The updates of a folder the board never takes: after the first update of a
// key (signature and flags) the board's walk takes, a later one of that key
// is never seen. One line for each, naming both files and revisions;
// damaged updates, which the board skips, are no such pair.
std::vector<std::string> microcode_parts_shadowed(const std::vector<std::string>& names,
                                                  const std::vector<std::vector<uint8_t>>& parts);

// The micro code kind's folder way: a plain run of updates as a folder of
// them ("updates"); any other data as it is ("raw"), so that no byte of it
// is lost: an indexed table, bytes after the last update, a short entry.
FolderWritten microcode_folder_write(const ModelElement& e, MemberData& data);
// The bytes the "updates" form's files join to: the data itself when it is
// a plain run; none otherwise.
std::optional<std::vector<uint8_t>> microcode_folder_bytes(const std::vector<uint8_t>& data);
