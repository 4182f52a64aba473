// The micro code component of the chain and its contents.
#include "ops/microcode/component_contents.h"

#include <algorithm>

#include "image/identifiers.h"
#include "image/member_check.h"
#include "ops/list/microcode.h"

const ModelElement* microcode_component_of(const ChainModel& model) {
    // The listing takes out every micro code component it meets; the last one's file is what it reads.
    const ModelElement* last = nullptr;
    for (const ModelElement& e : model.elements)
        if (e.kind == ModelKind::component && e.component_id == MICROCODE_ID) last = &e;
    return last;
}

bool microcode_component_contents(Codec& codec, Console& con, const ModelElement& e, std::vector<uint8_t>& bytes,
                                  std::string& failure) {
    MicrocodeBytes span = microcode_bytes(e);
    if (span.as_stored) {
        if (e.stored.size() < e.stored_size || span.from + span.count > e.stored.size()) {
            failure = "its stored bytes run past the compressed area";
            return false;
        }
        auto first = e.stored.begin() + static_cast<long>(span.from);
        bytes.assign(first, first + static_cast<long>(std::min<uint64_t>(span.count, e.original_size)));
        return true;
    }
    UnpackBudget budget;
    MemberData data = member_data(codec, con, e, budget);
    failure = data.failure;
    bytes = std::move(data.bytes);
    if (bytes.size() > e.original_size) bytes.resize(e.original_size);
    return data.unpacked;
}
