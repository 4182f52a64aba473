// Pictures of common formats given to a logo option: no board can draw them,
// so they are refused with a hint rather than packed as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console.h"

// Whether the option takes a logo or EPA bitmap.
bool takes_logo(int option);
// "PNG", "JPEG" or "GIF" when the leading bytes carry that format's
// signature; null otherwise.
const char* picture_format(const uint8_t* head, size_t n);
// The highlighted refusal for a picture of that format named `name`.
void refuse_picture(Console& con, const std::string& name, const char* format);
