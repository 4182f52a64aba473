/*
 * Formats text in two passes, one to measure and one to write, and turns control bytes into
 * question marks for single-line output.
 */
#include "platform/text_format.h"

#include <cstdio>

std::string string_vprintf(const char* format, va_list args) {
    va_list copy;
    // The measuring pass uses up a va_list, so it gets the copy and args stays fresh for the
    // writing pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

std::string string_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = string_vprintf(format, args);
    va_end(args);
    return text;
}

std::string printable(std::string_view bytes, HighBytes high) {
    std::string out(bytes);
    for (char& c : out) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || (b > 0x7F && high == HighBytes::replace)) c = '?';
    }
    return out;
}
