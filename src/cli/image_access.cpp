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

std::string reader_open_line(const ImageFile& file, ImageOpen opened, const std::string& name) {
    switch (opened) {
    case ImageOpen::opened: return "";
    case ImageOpen::not_found:
    case ImageOpen::read_failed: return name + " file not found";
    case ImageOpen::too_large: return too_large_line(file);
    case ImageOpen::not_regular: return name + " is not a regular file";
    case ImageOpen::locked: return name + " is being edited by another tarven run";
    }
    return "";
}
