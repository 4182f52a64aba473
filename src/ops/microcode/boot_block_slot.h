// The boot block's micro code slot: the first entry of the table the
// record's micro code word leads to, which the board compares with the
// processor before it walks the component. Where it is, whether it may be
// written, its writes, and what "/cpucode add", "remove" and "/cpucode FILE"
// do to it under --boot-block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/operation.h"

enum class SlotHolds : uint8_t {
    empty,   // FFh bytes, what the board's own writer leaves unused
    update,  // one update these images take (microcode_update_takeable)
    other,   // anything else: code, a damaged update, the checksum bytes
};

struct SlotPlace {
    // The record is there and its micro code word puts a whole slot in the
    // last 64 KB; the other fields but why_not mean nothing without it.
    bool found = false;
    uint64_t file_offset = 0;
    uint32_t table_word = 0;  // T, the record's micro code word
    bool writable = false;
    std::string why_not;  // why it may not be written, "" when it may
    SlotHolds holds = SlotHolds::other;
    // The update's key and revision when it holds one.
    uint32_t signature = 0, flags = 0, revision = 0;
};

// The slot as the image holds it now. It may be written only when T is not
// FFFFh, the slot lies wholly above the two checksum bytes (so never over
// them or the decompression block's code before them) and outside the
// compressed area, holds FFh bytes or one update, and the image is not of
// the later layout, whose slot is left alone until its rules are known.
SlotPlace boot_block_slot(const ImageState& image);

// The slot an image folder's boot-block-update.bin is read from and built
// back into: the one boot_block_slot finds; none on the later layout, whose
// slot is left alone.
std::optional<SlotPlace> boot_block_slot_folder(const ImageState& image);

// Writes the update (2048 bytes, microcode_update_takeable), or FFh bytes for a null
// one, into the slot `place` found, in the file and in the window where it
// holds that place. False, with nothing written, when the slot may not be
// written (as `place` says and as the image still says) or the update is none.
// No checksum byte changes: the slot lies above both, and neither sums it.
bool boot_block_slot_put(ImageState& image, const SlotPlace& place, const uint8_t* update_or_null_for_erase);

// After "/cpucode add" put `updates` into the component, or found them there
// (each 2048 bytes, valid): by the run's --boot-block mode (auto when not
// given) an older update of an added key in the slot is replaced, an empty
// slot filled (write) or the slot erased (erase). `component_made`: the add
// made the component; an empty slot is then worth a warning.
void boot_block_after_add(RunContext& run, const std::vector<const uint8_t*>& updates, bool component_made);

// After "/cpucode remove SIG[:FLAGS]" took the key's updates out: a slot
// holding the key is erased under --boot-block=erase, else a warning says
// the board still loads it.
void boot_block_after_remove(RunContext& run, uint32_t signature, std::optional<uint32_t> flags);

// "/cpucode remove SIG[:FLAGS]" of a key the component does not hold:
// a slot holding an update of it is erased under --boot-block=erase (the
// component untouched); otherwise the option fails saying the slot holds it
// and why it stays (`key_text` the key as given).
enum class SlotRemoval : uint8_t {
    not_held,  // the slot holds no update of the key: nothing said
    erased,
    kept,      // said as the option's failure
};
SlotRemoval boot_block_remove_alone(RunContext& run, const std::string& key_text, uint32_t signature,
                                    std::optional<uint32_t> flags);

// After "/cpucode FILE" put a whole component in: nothing unless
// --boot-block was given; then its mode with the new component's updates.
void boot_block_after_component(RunContext& run);
