// The combine walk: slots, duplicates, replacement, append and the no-room report.
#include "ops/add/combine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "image/chain_walk.h"
#include "image/kbc_insert.h"
#include "image/option_table.h"
#include "lzh/member.h"
#include "lzh/unpack.h"
#include "ops/add/codec_files.h"
#include "ops/add/rom_check.h"
#include "ops/convert/component_kinds.h"
#include "platform/files.h"

namespace {

constexpr OpResult DONE{Outcome::done, false};
constexpr OpResult FAILED_WITH_BIT{Outcome::option_failed, true};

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
    const SlotFamily* family;         // the slot family of the option's first id, if any
    bool slot_kinds;              // existing slot components are counted and compared
    std::optional<uint16_t> kept_slot;  // the slot of a replaced duplicate of the same family
    uint32_t components = 0;      // components walked and kept (for the insertion's check)
    bool work_name_refused = false;  // the duplicate test found no name it may use: the option fails
    uint64_t removed = 0;         // stored bytes of the components (or block) the new one replaces
    std::optional<NoRoom>* no_room = nullptr;  // the caller words a refusal for lack of room

    bool is_kbc() const { return opt.option_code == OPT_KBC; }
    bool is_isa() const { return opt.option_code == OPT_ISA; }

    OpResult walk();
    bool same_rom(const ChainWalk& w);
    void take_slot(uint16_t c, bool duplicate);
    std::vector<uint8_t> patched() const;
    OpResult append(uint32_t e);
    OpResult append_flat(uint32_t e);
    OpResult insert_block(uint32_t e);
    OpResult check_walk(uint32_t expected);
    uint64_t room_from(uint64_t p) const;
    OpResult refuse(uint32_t over, uint64_t room);
};

// The bytes from window position p to the room's end of the half the window holds.
uint64_t Combine::room_from(uint64_t p) const {
    const uint64_t a = room_end(image.geometry, image.half_state);
    return p < a ? a - p : 0;
}

// No room: the combine's own message, or the figures for the caller's, the
// room counted as it stood before the replaced component went.
OpResult Combine::refuse(uint32_t over, uint64_t room) {
    if (!no_room) return report_no_room(run, over);
    const int64_t gone = static_cast<int64_t>(removed);
    *no_room = NoRoom{over, int64_t{addin.stored_size} - gone, std::max<int64_t>(static_cast<int64_t>(room) - gone, 0)};
    return FAILED_WITH_BIT;
}

// The duplicate test for the slot component at hand: taken out to a work
// file, unpacked into another, and its leading bytes ("/isa") or its PCI ids
// compared with the add-in's.
bool Combine::same_rom(const ChainWalk& w) {
    if (!addin.has_rom) return false;  // nothing to compare with: no need to unpack
    // Read from the image: the window equals it at the start of an option,
    // and every change since has been stored before the walk went on.
    std::vector<uint8_t> stored = walk_stored_bytes(w);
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

// A replaced element is cut out where the walk stands (chain_walk_remove),
// which then names the element that followed.
OpResult Combine::walk() {
    ChainWalk w = chain_walk_begin(image, WHOLE_ELEMENTS_WALK);
    for (;;) {
        if (w.end == WalkEnd::end_marker) return is_kbc() ? insert_block(w.p) : append(w.p);
        // Nothing is put behind a chain the walk cannot read to its end, nor
        // where the next element would begin in the margin.
        if (!walking(w)) return refuse(over_at(image, w.at, addin.stored_size), room_from(w.at));
        // The later layout's system BIOS is never replaced, counted or moved.
        if (walk_at_system_bios(w)) {
            chain_walk_next(w);
            continue;
        }

        if (w.element.kind == ElementKind::kbc && is_kbc()) {
            removed += w.element.size;
            chain_walk_remove(w);  // a new block takes the place of the old one
            continue;
        }
        if (w.element.kind == ElementKind::component) {
            uint16_t c = walk_component_id(w);
            bool duplicate = false;
            if (slot_kinds && is_slot_id(c)) {
                duplicate = same_rom(w);
                if (work_name_refused) return FAILED_WITH_BIT;
                take_slot(c, duplicate);
                if (duplicate && is_isa()) {
                    console_highlight_printf(run.con, "CAUTION : This [%s] ISA ROM Exist", addin.name.c_str());
                    return FAILED_WITH_BIT;
                }
            }
            if (duplicate || (c == wanted && wanted != NO_COMPONENT)) {
                if (duplicate && !kept_slot && family && slot_family_of(c) == family) kept_slot = c;
                removed += w.element.size;
                chain_walk_remove(w);
                continue;
            }
            ++components;
        }
        chain_walk_next(w);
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
    if (is_later(g)) return append_flat(e);
    const uint32_t a = g.area_end;
    // The room ends at the free end of the last half: code at the end of the
    // area is never written over.
    const uint32_t f = free_end_of(g);
    const uint64_t size = addin.stored_size;
    const bool second_half_follows = runs_on(g, image.half_state);
    const uint32_t here = room_end(g, image.half_state);
    // Nothing starts inside the margin, not even where the chain runs on into
    // a second half: tools and boot code that stop at the margin would not
    // see it, nor anything after it. The walk still reads on behind the
    // margin there, since a removal can leave an element in it.
    if (uint64_t{e} + CHAIN_MARGIN >= here) return refuse(over_at(image, e, size), room_from(e));

    bool split = uint64_t{e} + size >= here;
    if (split && !second_half_follows) return refuse(over_at(image, e, size), room_from(e));
    uint64_t first_part = split ? a - e : size;
    uint64_t rest = size - first_part;
    if (rest >= f)
        return refuse(static_cast<uint32_t>(std::min<uint64_t>(rest - f, UINT32_MAX)), first_part + f);
    if (addin.component.size() != size) return refuse(over_at(image, e, size), room_from(e));

    std::vector<uint8_t> c = patched();
    chain_write_at(image, e, c.data(), c.size());
    return check_walk(components + 1);
}

// The new component as it goes in: the slot id and the ISA address in its header.
std::vector<uint8_t> Combine::patched() const {
    std::vector<uint8_t> c = addin.component;
    uint16_t id = kept_slot.value_or(wanted);
    bool changed = false;
    if (is_slot_id(id)) {
        put_le16(c.data() + HDR_COMPONENT_ID, id);
        changed = true;
    }
    if (is_isa() && opt.isa_address != 0) {
        put_le16(c.data() + HDR_LOAD_OFFSET, opt.isa_address);
        changed = true;
    }
    if (changed) header_sum_set(c.data());
    return c;
}

// The later layout's append at the chain's end e (a file offset): the room is
// the run of FFh bytes from e, of which one must stay after the new end, and
// the Over of the no-room message counts to the run's end. Bytes after the
// chain's end that are not FFh (a few stray ones, a stale copy of code) are
// no free space: an add that would fit only over them is refused, naming
// them, and written over them only with --overwrite-unused, the new end byte
// then written too.
OpResult Combine::append_flat(uint32_t e) {
    const uint64_t area_end = image.geometry.later.area_end;
    const uint64_t size = addin.stored_size;
    if (addin.component.size() != size) return refuse(0, 0);
    uint64_t run_end = e;
    while (run_end < area_end && image_byte(image, run_end) == 0xFF) ++run_end;
    const uint64_t reach = uint64_t{e} + size + 1;  // the end byte included
    const bool over_unused = reach > run_end;
    if (over_unused) {
        const bool overwrite = run.settings.overwrite_unused;
        if (reach > area_end) {
            const uint64_t room_to = overwrite ? area_end : run_end;
            // One byte of the room is the new end byte.
            return refuse(static_cast<uint32_t>(std::min<uint64_t>(reach - room_to, UINT32_MAX)),
                          room_to > e ? room_to - e - 1 : 0);
        }
        if (!overwrite) {
            uint64_t count = 0;
            for (uint64_t at = run_end; at < reach; ++at) count += image_byte(image, at) != 0xFF;
            console_highlight_printf(run.con, "%llu bytes that are not free at 0x%05llX (kept); --overwrite-unused writes over them",
                                     static_cast<unsigned long long>(count), static_cast<unsigned long long>(run_end));
            return FAILED_WITH_BIT;
        }
    }
    std::vector<uint8_t> c = patched();
    c.push_back(0xFF);
    chain_write_at(image, e, c.data(), c.size());
    return check_walk(components + 1);
}

// Walks the changed image as the next option will. Every component must still
// be reached, and the walk must end at an end marker or at the margin of a
// full area, not at bytes it cannot read: a component that begins where the
// walk cannot follow (near the end of the first half) would cut the chain.
OpResult Combine::check_walk(uint32_t expected) {
    uint32_t count = 0;
    ChainWalk w = chain_walk_begin(image, FIRST_HALF_WALK);
    for (; walking(w); chain_walk_next(w))
        if (w.element.kind == ElementKind::component && !walk_at_system_bios(w)) ++count;
    if (w.end == WalkEnd::unrecognised || count != expected) return refuse(over_at(image, w.at, 0), room_from(w.at));
    chain_walk_finish(w);
    return DONE;
}

// Puts the block at the start of the chain, which moves up by its length.
OpResult Combine::insert_block(uint32_t e) {
    if (is_later(image.geometry)) {
        // That chain must begin with the system BIOS.
        console_highlight(run.con, "The keyboard-controller block has no place in this image's chain; nothing added");
        return FAILED_WITH_BIT;
    }
    KbcInsertion r = kbc_insert(image, e, addin.component.data(), addin.stored_size);
    if (!r.inserted) return refuse(r.over, 0);
    return check_walk(components);
}

}  // namespace

OpResult report_no_room(RunContext& run, uint32_t over) {
    console_highlight_printf(run.con, "%s have not enough space for adding ROM. (Over %04Xh bytes)",
                             run.image_name.c_str(), over & 0xFFFFu);
    console_write(run.con, "\n");
    return FAILED_WITH_BIT;
}

OpResult combine_component(RunContext& run, OptionContext& opt, const AddIn& addin, std::optional<NoRoom>* no_room) {
    auto trial = std::make_unique<ImageState>(run.image);
    uint16_t wanted = opt.option_code == OPT_KBC ? NO_COMPONENT : opt.target.component_id;
    Combine combine{run, opt, addin, *trial, wanted, slot_family_of(wanted),
                    wanted >= SLOT_BASE && wanted != NO_COMPONENT, std::nullopt};
    combine.no_room = no_room;
    OpResult result = combine.walk();
    if (result.outcome == Outcome::done) run.image = std::move(*trial);
    return result;
}
