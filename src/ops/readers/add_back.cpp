// Which option adds an element's kind back.
#include "ops/readers/add_back.h"

#include <cstdio>

#include "image/identifiers.h"
#include "image/option_table.h"
#include "ops/convert/component_kinds.h"

namespace {

std::string address_text(uint16_t segment, uint16_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%X", segment, offset);
    return text;
}

}  // namespace

AddBack add_back_option(const ImageGeometry& g, const ModelElement& e) {
    AddBack a;
    if (e.kind == ModelKind::system_bios) return a;
    if (e.kind == ModelKind::kbc) {
        a.option = option_entry(OPT_KBC).text;
        return a;
    }
    uint16_t id = e.component_id;
    // The slot families: the combine puts a new member in the next free slot of its family.
    if (const SlotFamily* family = slot_family_of(id); family && (family->old_format_too || !g.old_format)) {
        a.option = option_entry(family->back_option).text;
        // ISA slots A-D carry the address the ROM was added with; 1-4 were added without.
        if (family->back_option == OPT_ISA && id < ISA_NO_ADDRESS_FIRST && e.load_offset != 0) {
            a.address = address_text(e.load_offset, 0);
            a.address_after_file = true;
        }
        return a;
    }
    // The kind whose option gives this id (their offsets are all 0).
    if (int option = e.load_offset == 0 ? option_of_fixed_id(id, g.old_format) : OPT_NONE) {
        a.option = option_entry(option).text;
        return a;
    }
    a.option = option_entry(OPT_OTHER).text;
    a.address = address_text(id, e.load_offset);
    return a;
}
