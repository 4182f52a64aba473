// The indexed form of the micro code component: a table of 4-byte far
// pointers (offset, segment 0x4000) ended by an offset 0xFFFF, zeros, then
// the updates on a 2048-byte step, each at the linear address its pointer
// gives less 0x3F000. The last pointers may lead past the data (unused).
// The one reader of that table, and the entries of a component of either form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Whether the bytes begin with such a pointer rather than an update.
bool indexed_form(const std::vector<uint8_t>& bytes);

struct IndexedTable {
    unsigned pointers = 0;       // before the 0xFFFF end (or the bytes' end), the unused ones too
    size_t table_end = 0;        // the offset after the end word (the bytes' end without one)
    // Each pointer's data offset, in pointer order: none for one below the
    // data's linear address; it may lie past the bytes.
    std::vector<std::optional<size_t>> targets;
    std::vector<size_t> entries; // in pointer order, the data offsets where a whole 2048-byte entry lies
};
IndexedTable indexed_table(const std::vector<uint8_t>& bytes);

// Whether the 2048 bytes at `at` may be written without touching the table
// or another entry: they lie after the table, and every other entry begins
// there too or lies wholly apart from them.
bool indexed_entry_apart(const IndexedTable& t, size_t at);

// The offsets of a component's whole 2048-byte entries: on a 2048-byte step
// from 0 in a plain one, where the pointers lead in an indexed one.
std::vector<size_t> microcode_entry_places(const std::vector<uint8_t>& contents);
