// Choosing a converted logo's tag from the image's own planar logos.
#include "ops/convert/logo_tag_choice.h"

#include <algorithm>

#include "ops/convert/component_kinds.h"
#include "ops/convert/logo_bitmap.h"

namespace {

// The signature of the images the default tag belongs with: their boards
// draw it, and their runs have nothing to say about it.
constexpr char DEFAULT_TAG_SIGNATURE[] = "= Quarn Decompression Bios =";

}  // namespace

std::optional<LogoTag> element_logo_tag(Codec& codec, Console& con, const ModelElement& e, UnpackBudget& budget) {
    if (e.kind != ModelKind::component || !is_logo_family(e.component_id)) return std::nullopt;
    MemberData data = member_data(codec, con, e, budget);
    // Damaged data carries no tag a board has drawn.
    if (!data.unpacked || data.crc != e.crc16 || data.bytes.size() != e.original_size ||
        planar_logo_size(data.bytes.data(), data.bytes.size()) == 0)
        return std::nullopt;
    LogoTag tag;
    std::copy(data.bytes.begin(), data.bytes.begin() + tag.size(), tag.begin());
    return tag;
}

LogoTagChoice logo_tag_choice(RunContext& run, uint16_t component_id) {
    if (run.settings.logo_tag) return {*run.settings.logo_tag, LogoTagFrom::replaced};
    ChainModel model = chain_model_build(run.image);
    UnpackBudget budget;
    std::optional<LogoTag> first;
    for (const ModelElement& e : model.elements) {
        // Once another's tag is known, only a logo of the replaced id can still change the choice.
        if (first && e.component_id != component_id) continue;
        std::optional<LogoTag> tag = element_logo_tag(run.codec, run.con, e, budget);
        if (!tag) continue;
        if (e.component_id == component_id) return {*tag, LogoTagFrom::replaced};
        first = tag;
    }
    if (first) return {*first, LogoTagFrom::other};
    return {};
}

std::string logo_tag_notice(const ImageGeometry& g, const LogoTagChoice& choice, const std::string& shown) {
    if (choice.from != LogoTagFrom::fallback || g.signature.empty() || g.signature == DEFAULT_TAG_SIGNATURE) return "";
    const std::string tag(choice.tag.begin(), choice.tag.end());
    return shown + ": the logo gets the tag " + tag +
           "; boards draw only a logo with their own tag (none in the image to copy)";
}
