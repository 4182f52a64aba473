// Pictures of common formats given to a logo option: no board can draw them,
// so they are refused with a hint rather than packed as they are; and the
// hint for a bitmap of more colours than the logo holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console.h"

// "PNG", "JPEG" or "GIF" when the leading bytes carry that format's
// signature; null otherwise.
const char* picture_format(const uint8_t* head, size_t n);
// The highlighted refusal for a picture of that format named `name`, whose
// hint makes a bitmap of the `holds` colours the option's logo (`logo`:
// "logo" or "EPA logo") has room for.
void refuse_picture(Console& con, const std::string& name, const char* format, unsigned holds, const char* logo);
// The one line that refuses the bitmap `name` of `colours` colours, more
// than the logo holds: "l.bmp has 4800 colours; this logo holds 14 (for
// example: convert l.png -colors 14 -type Palette BMP3:l.bmp)", the
// picture named as the bitmap with ".png" for its extension.
std::string too_many_colours(const std::string& name, uint64_t colours, unsigned holds, const char* logo);
