// The tag a logo converted from a bitmap begins with: the one the image's
// own planar logos carry, since a board draws only a logo with its tag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/chain_model.h"
#include "image/member_check.h"
#include "ops/convert/planar_logo.h"
#include "ops/operation.h"

// Where the chosen tag came from.
enum class LogoTagFrom : uint8_t {
    replaced,  // the planar logo the add replaces (or the one --build's entry replaced)
    other,     // the first other planar logo or planar EPA logo, in chain order
    fallback,  // none in the image: the default tag
};

struct LogoTagChoice {
    LogoTag tag = DEFAULT_LOGO_TAG;
    LogoTagFrom from = LogoTagFrom::fallback;
};

// The tag of a logo-family element whose data unpacks whole and sound and
// begins with the planar frame; none for every other element.
std::optional<LogoTag> element_logo_tag(Codec& codec, Console& con, const ModelElement& element, UnpackBudget& budget);

// The tag for a logo converted for `component_id`: a tag the run's settings
// give (a build's, of the element it replaces), else that of the image's
// planar logo of that id, else that of its first other planar logo, else the
// default. The window is left as it was.
LogoTagChoice logo_tag_choice(RunContext& run, uint16_t component_id);

// The line standard error gets when a logo took the default tag on an image
// whose decompression-block signature carries another maker's word than the
// one that tag belongs with; "" when there is nothing to say. `shown` names the bitmap.
std::string logo_tag_notice(const ImageGeometry& geometry, const LogoTagChoice& choice, const std::string& shown);
