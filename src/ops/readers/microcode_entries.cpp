// Micro code updates from the model's micro code component and the boot block.
#include "ops/readers/microcode_entries.h"

#include "image/identifiers.h"
#include "image/member_check.h"
#include "image/microcode_entry.h"
#include "lzh/member.h"
#include "ops/list/microcode.h"

namespace {

// An entry that fails the check is dropped without a message, and its header is not read. The
// result holds values only and keeps no pointer to the entry.
void add_entry(MicrocodeEntries& out, const uint8_t* entry, bool from_component) {
    if (!microcode_entry_valid(entry)) return;
    MicrocodeEntry e;
    MicrocodeHeader h = microcode_header(entry);
    // The padding is cut from the end only: "AB    " becomes "AB", and a name of spaces alone
    // becomes empty.
    e.platform = microcode_platform_name(h.flags);
    while (!e.platform.empty() && e.platform.back() == ' ') e.platform.pop_back();
    e.revision = h.revision;
    e.cpuid = h.cpuid;
    e.flags = h.flags;
    e.from_component = from_component;
    out.entries.push_back(e);
}

}  // namespace

MicrocodeEntries microcode_entries(Codec& codec, Console& con, const ImageState& image, const ChainModel& model) {
    MicrocodeEntries out;
    // The listing takes out every micro code component it meets; the last one's file is what it reads.
    const ModelElement* last = nullptr;
    for (const ModelElement& e : model.elements)
        if (e.kind == ModelKind::component && e.component_id == MICROCODE_ID) last = &e;
    // A component with an original size of 0 is passed over without setting a failure text.
    if (last && last->original_size != 0) {
        MicrocodeTakeout takeout;
        takeout.size = last->original_size;
        takeout.ready = microcode_component_contents(codec, con, *last, takeout.bytes, out.component_failure);
        for (const uint8_t* entry : microcode_component_entries(takeout)) add_entry(out, entry, true);
    }
    // The entry's bytes may be a temporary that is gone after this statement; add_entry takes its
    // values out before then.
    for (uint64_t at : boot_block_entry_offsets(image)) add_entry(out, boot_block_entry(image, at).data(), false);
    return out;
}

// Callers must go by the result, not by `bytes`: when unpacking fails, `bytes` still receives
// whatever member_data returned.
bool microcode_component_contents(Codec& codec, Console& con, const ModelElement& e, std::vector<uint8_t>& bytes,
                                  std::string& failure) {
    MicrocodeBytes span = microcode_bytes(e);
    if (span.as_stored) {
        // Both the member as a whole and the span must lie within the bytes at hand. A span from
        // 30 with count 100 needs 130 bytes and is refused when only 120 are there, before any
        // iterator is formed.
        if (e.stored.size() < e.stored_size || span.from + span.count > e.stored.size()) {
            failure = "its stored bytes run past the compressed area";
            return false;
        }
        auto first = e.stored.begin() + static_cast<long>(span.from);
        bytes.assign(first, first + static_cast<long>(span.count));
        return true;
    }
    // A new budget for this one member, separate from the one the listing's loop uses.
    UnpackBudget budget;
    MemberData data = member_data(codec, con, e, budget);
    failure = data.failure;
    bytes = std::move(data.bytes);
    return data.unpacked;
}
