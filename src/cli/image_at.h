// --at=OFFSET: the image at an offset of a larger file, cut out at open so
// that every operation sees an image of its own, and put back into the
// file's other bytes when it is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ImageAt {
    bool cut = false;             // the run works on a window of a larger file
    uint64_t offset = 0;          // where the image starts in the file
    std::vector<uint8_t> whole;   // the file's bytes as read
};

// Whether --at's value is "auto", 0x and hex digits, or decimal digits.
bool at_value_valid(const std::string& value);

// Cuts the image that `at` names out of `bytes` (the file's bytes as read):
// on success `bytes` holds the image alone and `cut` the rest. False with the
// line for standard error when there is no image of the family at OFFSET,
// or, for auto, none or more than one.
bool image_cut(const std::string& name, const std::string& at, std::vector<uint8_t>& bytes, ImageAt& cut,
               std::string& error);

// The file's bytes with `image` in place of the image that was cut out.
std::vector<uint8_t> image_put_back(const ImageAt& cut, const std::vector<uint8_t>& image);
