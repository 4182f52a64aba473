// The build's write of the boot-block slot, by the slot's own rules.
#include "ops/build/folder_slot.h"

#include <cstdio>

#include "image/microcode_entry.h"
#include "ops/microcode/boot_block_slot.h"
#include "ops/work_files.h"

bool folder_slot_write(ImageState& image, uint64_t at, const std::vector<uint8_t>& update, std::string& error) {
    const SlotPlace place = boot_block_slot(image);
    char where[64];
    std::snprintf(where, sizeof where, "%llXh", static_cast<unsigned long long>(at));
    const std::string file = BOOT_BLOCK_UPDATE_FILE;
    if (!place.found || place.file_offset != at) {
        error = file + " changed, but the image has no boot-block slot at file offset " + where + "; nothing written";
        return false;
    }
    // The user's edit is not dropped quietly: a slot that may not be
    // written refuses the build.
    if (!place.writable) {
        error = file + " changed, but the boot-block slot at file offset " + where + " may not be written: " +
                place.why_not + "; nothing written";
        return false;
    }
    if (update.size() != MICROCODE_ENTRY_SIZE || !boot_block_slot_put(image, place, update.data())) {
        error = file + " changed, but it is no update the boot-block slot takes; nothing written";
        return false;
    }
    return true;
}
