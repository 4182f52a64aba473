// Reading the option groups ahead of the run, to open the image as they need it.
#include "cli/image_access.h"

#include "image/option_table.h"

bool options_may_write(const std::vector<std::string>& args, size_t first_option) {
    size_t i = first_option;
    while (i < args.size()) {
        int code = lookup_option(args[i]);
        if (code == 0) return true;  // the run ends here, and its end fixes the checksum
        if (code == OPT_OTHER) ++i;  // its address argument
        size_t next = i + 1;
        if (next < args.size() && equals_ignoring_case(args[next], "extract")) {
            i = next + 1;
            continue;
        }
        bool alone = next >= args.size() || lookup_option(args[next]) != 0;
        if (code == OPT_D && alone) {
            i = next;
            continue;
        }
        return true;
    }
    return false;
}

std::string too_large_line(const ImageFile& file) {
    return file.name + " is " + std::to_string(static_cast<unsigned long long>(file.st.st_size)) +
           " bytes: not a BIOS image of this family";
}
