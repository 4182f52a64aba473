// The build's write of the boot-block slot.
#include "ops/build/folder_slot.h"

#include "ops/work_files.h"

bool folder_slot_write(ImageState&, uint64_t, const std::vector<uint8_t>&, std::string& error) {
    // The rules of when the slot may be written belong to the boot-block
    // slot's own writer, which the build does not have: it refuses rather
    // than write the slot by rules of its own.
    error = std::string(BOOT_BLOCK_UPDATE_FILE) + " changed; writing the boot-block slot from a folder is not built yet";
    return false;
}
