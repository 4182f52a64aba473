// Text made for one line of output: printf into a string, and bytes of an
// image or a file shown without the control bytes that would break the line.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

std::string string_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string string_vprintf(const char* format, va_list args);

// What becomes of bytes 80h..FFh: names read from an image are kept in their
// own code page; a method field is plain ASCII or refused as unknown.
enum class HighBytes { keep, replace };

// Control bytes (and, when asked, bytes above 7Eh) become '?'.
std::string printable(std::string_view bytes, HighBytes high);
