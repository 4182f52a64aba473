// In-memory unpack of one element, with the codec's fatal errors caught.
#include "image/member_check.h"

#include "image/unpack_memory.h"

MemberData member_data(Codec& codec, Console& con, const ModelElement& element, UnpackBudget& budget) {
    MemberData out;
    if (element.kind == ModelKind::unrecognised || !method_known(element.method)) {
        if (element.kind != ModelKind::kbc) {
            out.failure = "not a component";
            return out;
        }
    }
    if (element.stored.size() < element.stored_size) {
        out.failure = "its stored bytes run past the compressed area";
        return out;
    }
    if (element.kind == ModelKind::kbc) {
        out.unpacked = true;
        out.bytes = element.stored;
        return out;
    }
    if (element.original_size > budget.left) {
        out.failure = "not unpacked: with it the image would unpack to more than the reader's limit of 64 MB";
        return out;
    }
    budget.left -= element.original_size;
    MemoryUnpack unpacked = unpack_member_caught(codec, con, element.stored.data(), element.stored.size());
    // Only this element is damaged; the reader goes on with the others.
    if (unpacked.fatal) {
        out.failure = "data does not unpack: " + *unpacked.fatal;
    } else if (unpacked.result != UnpackResult::done) {
        out.failure = "it holds no LZH member";
    } else {
        out.unpacked = true;
        out.bytes = std::move(unpacked.bytes);
        out.crc = unpacked.crc;
    }
    return out;
}
