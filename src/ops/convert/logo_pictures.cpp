// Recognising PNG, JPEG and GIF files among logo add-ins.
#include "ops/convert/logo_pictures.h"

#include <array>
#include <cstring>

#include "image/option_table.h"

namespace {

// Matches a file's leading bytes against a small signature table and words the refusal for a
// match. The format name that picture_format returns is what refuse_picture prints, with a
// suggested bitmap name beside it. Refusing only prints, so stopping the work is left to the
// caller.
struct PictureSignature {
    const char* format;
    const char* bytes;
    size_t length;
};

constexpr std::array<PictureSignature, 4> PICTURE_SIGNATURES = {{
    {"PNG", "\x89PNG\r\n\x1a\n", 8},
    {"JPEG", "\xff\xd8\xff", 3},
    {"GIF", "GIF87a", 6},
    {"GIF", "GIF89a", 6},
}};

// The name with its extension, if any, replaced by `extension` (or with it added).
std::string with_extension(const std::string& name, const char* extension) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_extension ? name.substr(0, dot) : name) + extension;
}

// A word the shell takes as it is: quoted when it holds anything but the
// characters of plain file names.
std::string shell_word(const std::string& word) {
    static constexpr char PLAIN[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-/+:,@%=";
    if (!word.empty() && word.find_first_not_of(PLAIN) == std::string::npos) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// ImageMagick's command that makes a palette bitmap of at most `colours`
// colours, which every logo form takes: it writes 1, 4 or 8 bits a pixel.
std::string palette_command(const std::string& picture, const std::string& bitmap, unsigned colours) {
    return "convert " + shell_word(picture) + " -colors " + std::to_string(colours) + " -type Palette " +
           shell_word("BMP3:" + bitmap);
}

}  // namespace

const char* picture_format(const uint8_t* head, size_t n) {
    // The length test keeps the comparison inside a head shorter than the signature, which then
    // simply doesn't match.
    for (const PictureSignature& s : PICTURE_SIGNATURES)
        if (n >= s.length && std::memcmp(head, s.bytes, s.length) == 0) return s.format;
    return nullptr;
}

void refuse_picture(Console& con, const std::string& name, const char* format, unsigned holds, const char* logo) {
    console_highlight_printf(con, "CAUTION: %s is a %s picture; this %s is made from a BMP file of at most %u colours (for example: %s)",
                             name.c_str(), format, logo, holds,
                             palette_command(name, with_extension(name, ".bmp"), holds).c_str());
}

std::string too_many_colours(const std::string& name, uint64_t colours, unsigned holds, const char* logo) {
    return name + " has " + std::to_string(colours) + " colours; this " + logo + " holds " + std::to_string(holds) +
           " (for example: " + palette_command(with_extension(name, ".png"), name, holds) + ")";
}
