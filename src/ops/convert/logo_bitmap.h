// The planar logo form written back as a 16-colour Windows bitmap, so that
// an extracted logo opens in any viewer and editor; the logo converter
// (logo_convert.h) turns the bitmap into the planar form again. With it the
// logo kinds' folder way.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ops/convert/component_kinds.h"

// The bitmap of planar logo data: a logo tag (planar_logo.h), W and H, R x H bytes of
// planes (R = 4 x ceil(W / 8)), "RGB " and 16 palette entries of 0 to 63.
// None when the data has not exactly that layout (sizes, tag, palette range).
// For an EPA logo (`epa`) a palette entry of the reserved grey's value is
// written as that grey, so that the bitmap needs no more free entries than
// the logo did when it is converted back.
std::optional<std::vector<uint8_t>> logo_bitmap(const std::vector<uint8_t>& planar, bool epa = false);

// The logo kinds' folder way: a logo's data in the planar layout is written
// as the bitmap it draws ("bitmap"), any other as it is ("raw").
FolderWritten logo_folder_write(const ModelElement& e, MemberData& data);
// The "bitmap" form's bytes of logo data; none when it has not that layout.
std::optional<std::vector<uint8_t>> logo_folder_bytes(const std::vector<uint8_t>& data);
