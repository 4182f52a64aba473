// Converts between a Windows bitmap of at most 16 colours (any form
// bitmap_read.h reads) and the EPA logo's character layout (epa_layout.h):
// nearest text-mode colours, one background for the whole picture, one
// foreground per cell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ops/convert/epa_layout.h"
#include "platform/console.h"

// The colours a bitmap for the character layout may have: one per text-mode colour.
constexpr unsigned EPA_CELLS_COLOURS = 16;

// What a conversion changed in the picture, for the lines it prints.
struct EpaCellsNotes {
    uint32_t mixed_cells = 0;     // cells that held more than two colours
    uint32_t changed_pixels = 0;  // their pixels of a third colour, drawn in the nearer of the two
    uint32_t dark_twin_cells = 0; // cells with a bright foreground on the bright background: drawn on its dark form
    uint8_t background = 0;       // the picture's text-mode background colour
};

struct EpaCellsResult {
    bool ok = false;
    std::string refusal;          // the one line that says why not (names the bitmap)
    std::vector<uint8_t> cells;   // the component's data in the character layout
    EpaCellsNotes notes;
};

// The bitmap file's bytes to the character layout with the given icon;
// `name` is the bitmap's name in a refusal.
EpaCellsResult epa_cells_from_bitmap(const uint8_t* bitmap, size_t size, const std::string& name, const EpaIcon& icon);

// Data in the character layout to a 16-colour bitmap of (8 x W) x (14 x H)
// pixels in the text-mode colours; empty when the data is in another layout.
std::vector<uint8_t> epa_bitmap_from_cells(const uint8_t* data, size_t size);

// The bitmap of epa_bitmap_from_cells when converting it back, with the
// data's own icon, gives the data byte for byte; empty when it would not
// (a picture wider or longer than the board takes, cells whose colours the
// conversion's rules would change).
std::vector<uint8_t> epa_bitmap_that_builds_back(const uint8_t* data, size_t size);

// Writes the character layout made from the bitmap file `source` to `target`
// and prints what the picture lost on standard error; false (after the
// refusal, and with no target left behind) when refused.
bool convert_epa_bitmap(Console& con, const std::string& source, const std::string& target, const EpaIcon& icon);
// The same for a bitmap read already: `bitmap` holds the bytes of the file
// `source`, which messages name.
bool convert_epa_bitmap(Console& con, const std::vector<uint8_t>& bitmap, const std::string& source,
                        const std::string& target, const EpaIcon& icon);
