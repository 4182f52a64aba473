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

// The name the hint suggests for the converted file: the extension, if any,
// becomes ".bmp".
std::string bitmap_name(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    // A dot in a directory name or right after the slash starts no extension: "a.b/logo" becomes
    // "a.b/logo.bmp", and "a/.png" becomes "a/.png.bmp".
    bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_extension ? name.substr(0, dot) : name) + ".bmp";
}

}  // namespace

bool takes_logo(int option) {
    return option == OPT_LOGO || option == OPT_LOGO1 || option == OPT_EPA || option == OPT_EPA1 ||
           (option >= OPT_EPA2 && option < OPT_EPA2 + 6) || (option >= OPT_LOGO2 && option < OPT_LOGO2 + 6);
}

const char* picture_format(const uint8_t* head, size_t n) {
    // The length test keeps the comparison inside a head shorter than the signature, which then
    // simply doesn't match.
    for (const PictureSignature& s : PICTURE_SIGNATURES)
        if (n >= s.length && std::memcmp(head, s.bytes, s.length) == 0) return s.format;
    return nullptr;
}

void refuse_picture(Console& con, const std::string& name, const char* format) {
    console_highlight_printf(con,
                             "CAUTION: %s is a %s picture; logos are made from 16-colour BMP files (for example: "
                             "convert %s -colors 16 BMP3:%s)",
                             name.c_str(), format, name.c_str(), bitmap_name(name).c_str());
}
