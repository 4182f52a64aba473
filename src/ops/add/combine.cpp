// The combine walk: slots, duplicates, replacement, append and the no-room report.
#include "ops/add/combine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "image/chain.h"
#include "image/kbc_insert.h"
#include "image/option_table.h"
#include "image/splice.h"
#include "lzh/member.h"
#include "lzh/unpack.h"
#include "ops/add/codec_files.h"
#include "ops/add/rom_check.h"
#include "platform/files.h"

namespace {

constexpr OpResult DONE{Outcome::done, false};
constexpr OpResult FAILED_WITH_BIT{Outcome::option_failed, true};

// A slot family: its ids and the warning when a new member finds no free slot.
struct Family {
    uint16_t first, last;
    const char* full;
};
constexpr std::array<Family, 3> FAMILIES = {{
    {VGA_FIRST, VGA_LAST, "WARNING : VGA ROM Max 6 slots."},
    {PCI_FIRST, PCI_LAST, "WARNING : PCI ROM Max 26 slots."},
    {ISA_FIRST, ISA_LAST, "WARNING : ISA ROM Max 8 slots."},
}};

const Family* family_of(uint16_t id) {
    for (const Family& f : FAMILIES)
        if (id >= f.first && id <= f.last) return &f;
    return nullptr;
}

// The Over of the no-room message for `size` bytes wanted at window position
// p: how far they would reach past the room of the half the window holds
// (area_end, or the free end in the last half), counting the 64-byte margin
// for a small component. Never negative.
uint32_t over_at(const ImageState& image, uint64_t p, uint64_t size) {
    uint64_t reach = p + std::max<uint64_t>(size, CHAIN_MARGIN);
    uint64_t a = room_end(image.geometry, image.half_state);
    return reach > a ? static_cast<uint32_t>(std::min<uint64_t>(reach - a, UINT32_MAX)) : 0;
}

// One combine, run on a copy of the image that replaces the real one only
// when the new component is in.
struct Combine {
    RunContext& run;
    OptionContext& opt;
    const AddIn& addin;
    ImageState& image;            // the copy
    uint16_t wanted;              // R: the id the new component gets; raised past taken slots
    const Family* family;         // the slot family of the option's first id, if any
    bool slot_kinds;              // existing slot components are counted and compared
    std::optional<uint16_t> kept_slot;  // the slot of a replaced duplicate of the same family
    uint32_t components = 0;      // components walked and kept (for the insertion's check)
    bool work_name_refused = false;  // the duplicate test found no name it may use: the option fails

    bool is_kbc() const { return opt.option_code == OPT_KBC; }
    bool is_isa() const { return opt.option_code == OPT_ISA; }

    OpResult walk();
    bool same_rom(uint32_t p, uint32_t s);
    void take_slot(uint16_t c, bool duplicate);
    void replace(uint32_t p, uint32_t s);
    OpResult append(uint32_t e);
    OpResult insert_block(uint32_t e);
    OpResult check_walk(uint32_t expected);
};

// The duplicate test for the slot component at p: taken out to a work file,
// unpacked into another, and its leading bytes ("/isa") or its PCI ids
// compared with the add-in's.
bool Combine::same_rom(uint32_t p, uint32_t s) {
    if (!addin.has_rom) return false;  // nothing to compare with: no need to unpack
    // Read from the image: the window equals it at the start of an option,
    // and every change since has been stored before the walk went on.
    std::vector<uint8_t> stored;
    chain_bytes(image, image.half_state, p, s, stored);
    const std::string buffer = run_file(run, TAKE_OUT_FILE);
    const std::string output = run_file(run, UNPACK_OUTPUT);
    if (!work_name_free(run, buffer) || !work_name_free(run, output)) {
        work_name_refused = true;
        return false;
    }
    if (file_write_new(buffer, stored.data(), stored.size()) != FileMade::done) {
        file_remove(buffer);
        return false;
    }
    MemoryUnpack unpacked;
    try {
        unpacked = unpack_to_file(run.codec, run.con, buffer, stored.data(), stored.size(), output);
    } catch (...) {
        file_remove(buffer);
        throw;
    }
    file_remove(buffer);
    // Gone again, so that no later run finds it where it cannot tell it from
    // a file of the user's.
    file_remove(output);
    if (unpacked.result != UnpackResult::done) return false;
    const std::vector<uint8_t>& plain = unpacked.bytes;
    if (!is_isa()) {
        std::optional<PciIds> theirs = pci_ids_of(plain);
        return addin.pci_ids && theirs && *addin.pci_ids == *theirs;
    }
    const std::vector<uint8_t>& rom = addin.rom;
    return !rom.empty() && plain.size() >= rom.size() && std::equal(rom.begin(), rom.end(), plain.begin());
}

// Marks the slot taken and, when the component holds the id the new one was
// to get, moves that id on past the slots taken behind it.
void Combine::take_slot(uint16_t c, bool duplicate) {
    SlotTable& slots = run.slots;
    size_t d = c - SLOT_BASE;
    slots[d] = true;
    if (c != wanted || duplicate) return;
    size_t j = 1;
    while (d + j < slots.size() && slots[d + j]) ++j;
    wanted = static_cast<uint16_t>(c + j);
}

// Removes the element at p and brings back the half the walk is in, where p
// now names the element that followed.
void Combine::replace(uint32_t p, uint32_t s) {
    uint8_t half = image.half_state;
    splice_out(image, p, s);
    window_store(image);
    window_load(image, half);
}

OpResult Combine::walk() {
    uint32_t p = walk_begin(image);
    for (;;) {
        Element e = classify_element(image, p);
        if (e.kind == ElementKind::end_of_chain) return is_kbc() ? insert_block(p) : append(p);
        // Nothing is put behind a chain the walk cannot read to its end.
        if (e.kind == ElementKind::unrecognised || uint64_t{p} + e.size > area_limit(image.geometry, image.half_state))
            return report_no_room(run, over_at(image, p, addin.stored_size));

        if (e.kind == ElementKind::kbc && is_kbc()) {
            replace(p, e.size);  // a new block takes the place of the old one
            continue;
        }
        if (e.kind == ElementKind::component) {
            uint16_t c = component_id_at(image, p);
            bool duplicate = false;
            if (slot_kinds && is_slot_id(c)) {
                duplicate = same_rom(p, e.size);
                if (work_name_refused) return FAILED_WITH_BIT;
                take_slot(c, duplicate);
                if (duplicate && is_isa()) {
                    console_highlight_printf(run.con, "CAUTION : This [%s] ISA ROM Exist", addin.name.c_str());
                    return FAILED_WITH_BIT;
                }
            }
            if (duplicate || (c == wanted && wanted != NO_COMPONENT)) {
                if (duplicate && !kept_slot && family && family_of(c) == family) kept_slot = c;
                replace(p, e.size);
                continue;
            }
            ++components;
        }
        uint64_t next = 0;
        if (walk_advance(image, p, e.size, &next) == Advance::margin)
            return report_no_room(run, over_at(image, next, addin.stored_size));
    }
}

// Appends the new component at the end position e, with the slot id and the
// ISA address patched into its header; a component that reaches area_end of
// the first half of a two-half image goes on at the start of the second.
OpResult Combine::append(uint32_t e) {
    if (family && !kept_slot && wanted > family->last) {
        console_highlight(run.con, family->full);
        return FAILED_WITH_BIT;
    }
    const ImageGeometry& g = image.geometry;
    const uint32_t a = g.area_end;
    // The room ends at the free end of the last half: code at the end of the
    // area is never written over.
    const uint32_t f = free_end_of(g);
    const uint64_t size = addin.stored_size;
    const bool second_half_follows = image.half_state < 2 && has_second_half(g);
    const uint32_t here = room_end(g, image.half_state);
    // Nothing starts inside the margin, not even where the chain runs on into
    // a second half: tools and boot code that stop at the margin would not
    // see it, nor anything after it. The walk still reads on behind the
    // margin there, since a removal can leave an element in it.
    if (uint64_t{e} + CHAIN_MARGIN >= here) return report_no_room(run, over_at(image, e, size));

    bool split = uint64_t{e} + size >= here;
    if (split && !second_half_follows) return report_no_room(run, over_at(image, e, size));
    uint64_t first_part = split ? a - e : size;
    uint64_t rest = size - first_part;
    if (rest >= f) return report_no_room(run, static_cast<uint32_t>(std::min<uint64_t>(rest - f, UINT32_MAX)));
    if (addin.component.size() != size) return report_no_room(run, over_at(image, e, size));

    std::vector<uint8_t> c = addin.component;
    uint16_t id = kept_slot.value_or(wanted);
    bool patched = false;
    if (is_slot_id(id)) {
        put_le16(c.data() + HDR_COMPONENT_ID, id);
        patched = true;
    }
    if (is_isa() && opt.isa_address != 0) {
        put_le16(c.data() + HDR_LOAD_OFFSET, opt.isa_address);
        patched = true;
    }
    if (patched) header_sum_set(c.data());

    std::memcpy(image.window.data() + e, c.data(), first_part);
    if (split) {
        window_store(image);
        window_load(image, 2);
        std::memcpy(image.window.data(), c.data() + first_part, rest);
    }
    return check_walk(components + 1);
}

// Walks the changed image as the next option will. Every component must still
// be reached, and the walk must end at an end marker or at the margin of a
// full area, not at bytes it cannot read: a component that begins where the
// walk cannot follow (near the end of the first half) would cut the chain.
OpResult Combine::check_walk(uint32_t expected) {
    uint8_t half = image.half_state;
    window_store(image);
    window_load(image, initial_half(image.geometry));
    uint32_t count = 0;
    uint64_t stopped_at = 0;
    bool readable = true;
    uint32_t p = walk_begin(image);
    for (;;) {
        Element e = classify_element(image, p);
        stopped_at = p;
        if (e.kind == ElementKind::end_of_chain) break;
        if (e.kind == ElementKind::unrecognised) {
            readable = false;
            break;
        }
        if (e.kind == ElementKind::component) ++count;
        if (walk_advance(image, p, e.size, &stopped_at) == Advance::margin) break;
    }
    if (!readable || count != expected) return report_no_room(run, over_at(image, stopped_at, 0));
    window_load(image, half);
    return DONE;
}

// Puts the block at the start of the chain, which moves up by its length.
OpResult Combine::insert_block(uint32_t e) {
    KbcInsertion r = kbc_insert(image, e, addin.component.data(), addin.stored_size);
    if (!r.inserted) return report_no_room(run, r.over);
    return check_walk(components);
}

}  // namespace

OpResult report_no_room(RunContext& run, uint32_t over) {
    console_highlight_printf(run.con, "%s have not enough space for adding ROM. (Over %04Xh bytes)",
                             run.image_name.c_str(), over & 0xFFFFu);
    console_write(run.con, "\n");
    return FAILED_WITH_BIT;
}

OpResult combine_component(RunContext& run, OptionContext& opt, const AddIn& addin) {
    auto trial = std::make_unique<ImageState>(run.image);
    uint16_t wanted = opt.option_code == OPT_KBC ? NO_COMPONENT : opt.target.component_id;
    Combine combine{run, opt, addin, *trial, wanted, family_of(wanted),
                    wanted >= SLOT_BASE && wanted != NO_COMPONENT, std::nullopt};
    OpResult result = combine.walk();
    if (result.outcome == Outcome::done) run.image = std::move(*trial);
    return result;
}
