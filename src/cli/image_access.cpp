// Reading the option groups ahead of the run, to open the image as they need it.
#include "cli/image_access.h"


bool options_may_write(const std::vector<OptionGroup>& groups) {
    for (const OptionGroup& g : groups)
        if (!group_only_reads(g)) return true;
    return false;
}

std::string too_large_line(const ImageFile& file) {
    return file.name + " is " + std::to_string(static_cast<unsigned long long>(file.st.st_size)) +
           " bytes: not a BIOS image of this family";
}
