// The boot block's micro code slot: its place, whether it may be written,
// its writes, and the --boot-block modes of the micro code commands.
#include "ops/microcode/boot_block_slot.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "image/chain_model.h"
#include "image/microcode_entry.h"
#include "lzh/member.h"
#include "ops/list/microcode.h"
#include "ops/microcode/component_contents.h"
#include "ops/microcode/indexed_table.h"

namespace {

constexpr uint64_t LAST_BLOCK_SIZE = 0x10000;  // the slot lies in the last 64 KB
constexpr uint16_t NO_TABLE = 0xFFFF;

bool overlaps(uint64_t a, uint64_t a_end, uint64_t b, uint64_t b_end) { return a < b_end && b < a_end; }

// Why the slot at `at` may not be written, from where it lies ("" when
// nothing there forbids it).
std::string place_refusal(const ImageState& image, uint32_t table_word, uint64_t at) {
    const ImageGeometry& g = image.geometry;
    if (is_later(g)) return "the later layout's slot is left alone until its rules are known";
    if (table_word == NO_TABLE) return "the record's micro code word is FFFFh";
    const uint64_t end = at + MICROCODE_ENTRY_SIZE;
    if (!g.checksum_offset) return "the checksum bytes' place is not known";
    const uint64_t a = *g.checksum_offset;
    if (overlaps(at, end, a, a + 2)) return "it holds the checksum bytes";
    if (at < a + 2) return "it lies below the checksum bytes";
    // The compressed area's halves, which the chain may fill up to area_end.
    const uint64_t first = half_file_offset(g, initial_half(g));
    if (overlaps(at, end, first, first + g.area_end)) return "it lies in the compressed area";
    if (has_second_half(g)) {
        const uint64_t second = half_file_offset(g, HalfState::second);
        if (overlaps(at, end, second, second + g.area_end)) return "it lies in the compressed area";
    }
    return "";
}

// The slot's key matches: the same signature, and flags equal or either 0.
bool same_key(const SlotPlace& slot, uint32_t signature, uint32_t flags) {
    return slot.signature == signature && (slot.flags == flags || slot.flags == 0 || flags == 0);
}

// The slot's update is one "/cpucode remove SIG[:FLAGS]" names.
bool holds_key(const SlotPlace& slot, uint32_t signature, std::optional<uint32_t> flags) {
    return slot.signature == signature && (!flags || same_key(slot, signature, *flags));
}

// The valid updates of a component's contents: on a 2048-byte step, or
// where an indexed table's pointers lead.
std::vector<const uint8_t*> component_updates(const std::vector<uint8_t>& contents) {
    std::vector<const uint8_t*> updates;
    for (size_t at : microcode_entry_places(contents)) {
        const uint8_t* u = contents.data() + at;
        if (microcode_update_takeable(u, MICROCODE_ENTRY_SIZE)) updates.push_back(u);
    }
    return updates;
}

// Why the 2048 bytes at `p` are no update the slot may take; null when they are one.
const char* update_fault(const uint8_t* p) {
    const MicrocodeCheck c = microcode_check(p, MICROCODE_ENTRY_SIZE);
    if (!c.header) return "it holds neither FFh bytes nor an update";
    if (c.total != MICROCODE_ENTRY_SIZE) return "its update's size fields do not give 2048 bytes";
    return c.sums_to_zero ? nullptr : "its update has a bad checksum";
}

uint32_t revision_of(const uint8_t* u) { return microcode_header(u).revision; }
uint32_t signature_of(const uint8_t* u) { return microcode_header(u).cpuid; }
uint32_t flags_of(const uint8_t* u) { return microcode_header(u).processor_flags; }

// The update an empty slot takes under write: the newest of the one key
// there is; none (null) when the updates are of several keys.
const uint8_t* only_key(const std::vector<const uint8_t*>& updates) {
    const uint8_t* newest = nullptr;
    for (const uint8_t* u : updates) {
        if (newest && (signature_of(u) != signature_of(newest) || flags_of(u) != flags_of(newest))) return nullptr;
        if (!newest || revision_of(u) > revision_of(newest)) newest = u;
    }
    return newest;
}

// An image of the later layout keeps its slot: said once when a mode that
// writes was asked to touch it.
void later_note(RunContext& run) {
    console_error_printf(run.con,
                         "the boot-block slot of %s is left as it is: its layout's slot rules are not known yet\n",
                         run.image_name.c_str());
}

// Puts `update` (null: FFh bytes) into the slot, or says why it can't:
// `kept` is what stays so then.
bool put_or_say(RunContext& run, const SlotPlace& slot, const uint8_t* update, const std::string& kept) {
    if (slot.writable && boot_block_slot_put(run.image, slot, update)) return true;
    if (is_later(run.image.geometry)) later_note(run);
    else
        console_error_printf(run.con, "%s: the slot at 0x%llX may not be written (%s)\n", kept.c_str(),
                             static_cast<unsigned long long>(slot.file_offset), slot.why_not.c_str());
    return false;
}

std::string slot_update_text(const SlotPlace& slot) {
    char text[64];
    std::snprintf(text, sizeof text, "0x%X rev 0x%X", slot.signature, slot.revision);
    return text;
}

void apply_mode(RunContext& run, BootBlockMode mode, const std::vector<const uint8_t*>& updates) {
    if (mode == BootBlockMode::keep) return;
    const SlotPlace slot = boot_block_slot(run.image);
    const bool asked = mode != BootBlockMode::automatic;
    if (!slot.found) {
        if (asked) console_error_printf(run.con, "%s has no boot-block slot (%s); nothing written there\n",
                                        run.image_name.c_str(), slot.why_not.c_str());
        return;
    }
    // The later layout: a mode that writes says the slot is kept; auto stays quiet.
    const bool later = is_later(run.image.geometry);
    if (mode == BootBlockMode::erase) {
        if (slot.holds == SlotHolds::empty) return;
        if (later) return later_note(run);
        // A slot that may be written and is not empty holds an update.
        if (put_or_say(run, slot, nullptr, "the boot-block slot is not erased"))
            console_error_printf(run.con, "boot-block slot: %s erased\n", slot_update_text(slot).c_str());
        return;
    }
    if (slot.holds == SlotHolds::empty) {
        if (mode != BootBlockMode::write) return;
        if (later) return later_note(run);
        const uint8_t* fill = only_key(updates);
        if (updates.empty()) {
            console_error_printf(run.con, "the boot-block slot stays empty: no update to fill it with\n");
            return;
        }
        if (!fill) {
            console_error_printf(run.con,
                                 "the boot-block slot stays empty: %zu updates of several keys to choose from; add the "
                                 "one it should hold alone with --boot-block=write\n",
                                 updates.size());
            return;
        }
        if (put_or_say(run, slot, fill, "the boot-block slot stays empty"))
            console_error_printf(run.con, "boot-block slot: filled with 0x%X rev 0x%X\n", signature_of(fill),
                                 revision_of(fill));
        return;
    }
    if (slot.holds != SlotHolds::update) {
        if (mode == BootBlockMode::write) {
            if (later) return later_note(run);
            console_error_printf(run.con, "the boot-block slot at 0x%llX is left as it is (%s)\n",
                                 static_cast<unsigned long long>(slot.file_offset), slot.why_not.c_str());
        }
        return;
    }
    // The newest update of the slot's key among those put in.
    const uint8_t* newest = nullptr;
    for (const uint8_t* u : updates)
        if (same_key(slot, signature_of(u), flags_of(u)) && (!newest || revision_of(u) > revision_of(newest)))
            newest = u;
    if (!newest) {
        if (mode == BootBlockMode::write && !later)
            console_error_printf(run.con, "the boot-block slot holds %s, another key; left as it is\n",
                                 slot_update_text(slot).c_str());
        return;
    }
    if (later) {
        if (mode == BootBlockMode::write) later_note(run);
        return;
    }
    std::array<uint8_t, MICROCODE_ENTRY_SIZE> held{};
    image_read(run.image, slot.file_offset, held.data(), held.size());
    if (std::memcmp(held.data(), newest, MICROCODE_ENTRY_SIZE) == 0) return;
    const uint32_t rev = revision_of(newest);
    // As in the component: a lower revision, or other bytes of the same one, only with --older.
    if (rev <= slot.revision && !run.settings.older) {
        const std::string then = slot.writable ? "--older replaces it" : "it may not be written: " + slot.why_not;
        console_error_printf(run.con,
                             "the board takes the boot-block slot's %s, not rev 0x%X, which %s; the slot is left as it "
                             "is (%s)\n",
                             slot_update_text(slot).c_str(), rev, rev == slot.revision ? "has other bytes" : "is older",
                             then.c_str());
        return;
    }
    char kept[160];
    std::snprintf(kept, sizeof kept, "the board will keep taking the boot-block slot's %s, not rev 0x%X",
                  slot_update_text(slot).c_str(), rev);
    if (put_or_say(run, slot, newest, kept))
        console_error_printf(run.con, "boot-block slot: %s replaced by rev 0x%X\n", slot_update_text(slot).c_str(), rev);
}

}  // namespace

SlotPlace boot_block_slot(const ImageState& image) {
    SlotPlace s;
    const BootBlockTable t = boot_block_table(image);
    if (!t.found) {
        s.why_not = "no boot-block record";
        return s;
    }
    s.table_word = t.table_word;
    if (t.first < 0 || uint64_t(t.first) + MICROCODE_ENTRY_SIZE > LAST_BLOCK_SIZE ||
        t.block_at + LAST_BLOCK_SIZE > image.file.size()) {
        char why[96];
        std::snprintf(why, sizeof why, "the micro code word 0x%04X puts no slot in the last 64 KB", t.table_word);
        s.why_not = why;
        return s;
    }
    s.found = true;
    s.file_offset = t.block_at + static_cast<uint64_t>(t.first);
    const uint8_t* p = image.file.data() + s.file_offset;
    if (std::all_of(p, p + MICROCODE_ENTRY_SIZE, [](uint8_t b) { return b == 0xFF; })) {
        s.holds = SlotHolds::empty;
    } else if (microcode_update_takeable(p, MICROCODE_ENTRY_SIZE)) {
        s.holds = SlotHolds::update;
        s.signature = signature_of(p);
        s.flags = flags_of(p);
        s.revision = revision_of(p);
    }
    s.why_not = place_refusal(image, t.table_word, s.file_offset);
    if (s.why_not.empty() && s.holds == SlotHolds::other) s.why_not = update_fault(p);
    s.writable = s.why_not.empty();
    return s;
}

std::optional<SlotPlace> boot_block_slot_folder(const ImageState& image) {
    if (is_later(image.geometry)) return std::nullopt;
    SlotPlace slot = boot_block_slot(image);
    if (!slot.found) return std::nullopt;
    return slot;
}

bool boot_block_slot_put(ImageState& image, const SlotPlace& place, const uint8_t* update) {
    if (!place.found || !place.writable) return false;
    if (update && !microcode_update_takeable(update, MICROCODE_ENTRY_SIZE)) return false;
    // The image may have changed since `place` was taken: it must still allow the write.
    const SlotPlace now = boot_block_slot(image);
    if (!now.writable || now.file_offset != place.file_offset) return false;
    std::array<uint8_t, MICROCODE_ENTRY_SIZE> bytes;
    if (update) std::memcpy(bytes.data(), update, bytes.size());
    else bytes.fill(0xFF);
    return image_write_through(image, place.file_offset, bytes.data(), bytes.size()) == bytes.size();
}

void boot_block_after_add(RunContext& run, const std::vector<const uint8_t*>& updates, bool component_made) {
    apply_mode(run, run.settings.boot_block.value_or(BootBlockMode::automatic), updates);
    if (!component_made) return;
    const SlotPlace slot = boot_block_slot(run.image);
    // A BIOS that had no component may read none: then only the slot counts.
    if (!slot.found || slot.holds != SlotHolds::update)
        console_error_printf(run.con, "warning: the boot-block slot of %s holds no update either: the BIOS may load none%s\n",
                             run.image_name.c_str(),
                             slot.found && slot.holds == SlotHolds::empty && slot.writable
                                 ? " (--boot-block=write fills the slot)"
                                 : "");
}

void boot_block_after_remove(RunContext& run, uint32_t signature, std::optional<uint32_t> flags) {
    const BootBlockMode mode = run.settings.boot_block.value_or(BootBlockMode::automatic);
    const SlotPlace slot = boot_block_slot(run.image);
    if (!slot.found || slot.holds != SlotHolds::update) return;
    if (!holds_key(slot, signature, flags)) {
        if (mode == BootBlockMode::erase && !is_later(run.image.geometry))
            console_error_printf(run.con, "the boot-block slot holds %s, not the key removed; left as it is\n",
                                 slot_update_text(slot).c_str());
        return;
    }
    const std::string held = slot_update_text(slot);
    if (is_later(run.image.geometry)) {
        if (mode == BootBlockMode::erase) later_note(run);
        return;
    }
    if (mode != BootBlockMode::erase) {
        console_error_printf(run.con,
                             "the board will still load the boot-block slot's %s (--boot-block=erase erases it)\n",
                             held.c_str());
        return;
    }
    if (put_or_say(run, slot, nullptr, "the board will still load the boot-block slot's " + held))
        console_error_printf(run.con, "boot-block slot: %s erased\n", held.c_str());
}

SlotRemoval boot_block_remove_alone(RunContext& run, const std::string& key_text, uint32_t signature,
                                    std::optional<uint32_t> flags) {
    const SlotPlace slot = boot_block_slot(run.image);
    if (!slot.found || slot.holds != SlotHolds::update || !holds_key(slot, signature, flags))
        return SlotRemoval::not_held;
    const std::string held = slot_update_text(slot);
    const char* key = key_text.c_str();
    const char* image = run.image_name.c_str();
    // A slot that may not be written is said so whatever the mode: erase could not help.
    const bool erase = run.settings.boot_block == BootBlockMode::erase;
    if (!slot.writable || (erase && !boot_block_slot_put(run.image, slot, nullptr))) {
        const std::string why = slot.why_not.empty() ? "the image no longer allows it" : slot.why_not;
        console_failure_printf(run.con,
                               "no micro code update %s in the micro code component of %s; the boot-block slot holds "
                               "it (%s) but may not be written (%s); nothing removed\n",
                               key, image, held.c_str(), why.c_str());
        return SlotRemoval::kept;
    }
    if (!erase) {
        console_failure_printf(run.con,
                               "no micro code update %s in the micro code component of %s; the boot-block slot holds "
                               "it (%s), which --boot-block=erase erases; nothing removed\n",
                               key, image, held.c_str());
        return SlotRemoval::kept;
    }
    console_error_printf(run.con, "boot-block slot: %s erased\n", held.c_str());
    return SlotRemoval::erased;
}

void boot_block_after_component(RunContext& run) {
    if (!run.settings.boot_block) return;
    const ChainModel model = chain_model_build(run.image);
    const ModelElement* last = microcode_component_of(model);
    std::vector<uint8_t> contents;
    std::string failure;
    // A component that can't be read leaves no bytes: no updates.
    if (last) microcode_component_contents(run.codec, run.con, *last, contents, failure);
    apply_mode(run, *run.settings.boot_block, component_updates(contents));
}
