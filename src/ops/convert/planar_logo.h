// The frame of the planar logo form: its 4-byte tag, W and H, the rows of
// four bit planes, "RGB " and the 16-entry palette.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t PLANAR_LOGO_HEADER = 8;        // tag, W, H
constexpr size_t PLANAR_LOGO_TRAILER = 4 + 48;  // "RGB " and 16 three-byte entries

// Two letters A-Z, then "BM". Each board family has its own pair and draws
// only a logo that carries it, so a logo is recognised by the tag's form
// and a converted logo takes the tag the image's logos carry.
using LogoTag = std::array<uint8_t, 4>;
// The tag a converted logo takes when the image has no planar logo to copy one from.
constexpr LogoTag DEFAULT_LOGO_TAG = {'Q', 'R', 'B', 'M'};

// Whether the first four of the `size` bytes at `data` are a tag of that form.
bool is_logo_tag(const uint8_t* data, size_t size);

// The bytes the planar frame takes when the data begins with one: a tag of
// the form, then "RGB " where W and H put the rows' end. 0 otherwise. Data
// may run on past the palette; the callers decide whether it may.
size_t planar_logo_size(const uint8_t* data, size_t size);
