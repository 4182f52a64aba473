// The image's window in a larger file: found as --scan finds it, cut out
// and put back.
#include "cli/image_at.h"

#include <cstdio>

#include "ops/readers/readers.h"

namespace {

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

std::optional<uint64_t> offset_of(const std::string& value) {
    const bool is_hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
    const size_t from = is_hex ? 2 : 0;
    if (value.size() <= from || value.size() - from > 12) return std::nullopt;
    uint64_t v = 0;
    for (size_t k = from; k < value.size(); ++k) {
        const char c = value[k];
        int digit = c >= '0' && c <= '9' ? c - '0' : -1;
        if (is_hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (is_hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        v = v * (is_hex ? 16 : 10) + static_cast<uint64_t>(digit);
    }
    return v;
}

}  // namespace

bool at_value_valid(const std::string& value) { return value == "auto" || offset_of(value).has_value(); }

bool image_cut(const std::string& name, const std::string& at, std::vector<uint8_t>& bytes, ImageAt& cut,
               std::string& error) {
    const std::vector<FoundImage> found = scan_images(bytes);
    const FoundImage* image = nullptr;
    if (at == "auto") {
        if (found.empty()) {
            error = name + " holds no image of this family (see --scan)";
            return false;
        }
        if (found.size() > 1) {
            error = name + " holds " + std::to_string(found.size()) + " images, at";
            for (size_t k = 0; k < found.size(); ++k) error += (k ? ", " : " ") + hex(found[k].offset);
            error += ": give one with --at=OFFSET";
            return false;
        }
        image = &found.front();
    } else {
        const uint64_t offset = *offset_of(at);
        for (const FoundImage& f : found)
            if (f.offset == offset) image = &f;
        if (!image) {
            error = name + " holds no image of this family at " + hex(offset) + " (see --scan)";
            return false;
        }
    }
    cut.cut = true;
    cut.offset = image->offset;
    cut.whole = std::move(bytes);
    const auto from = cut.whole.begin() + static_cast<std::ptrdiff_t>(image->offset);
    bytes.assign(from, from + image->size);
    return true;
}

std::vector<uint8_t> image_put_back(const ImageAt& cut, const std::vector<uint8_t>& image) {
    if (!cut.cut) return image;
    std::vector<uint8_t> whole = cut.whole;
    std::copy(image.begin(), image.end(), whole.begin() + static_cast<std::ptrdiff_t>(cut.offset));
    return whole;
}
