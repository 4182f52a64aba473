// Safe and unique file names.
#include "ops/readers/safe_names.h"

#include <algorithm>

#include "image/option_table.h"

namespace {

// Turns stored names into names that can be created in a folder. safe_file_name replaces bytes one
// for one, unique_file_name tries ~N suffixes until is_taken finds no match in the caller's
// NameSet, and name_as_argument prefixes names the command line would read differently.
bool is_taken(const NameSet& names, const std::string& name) {
    return std::any_of(names.taken.begin(), names.taken.end(), [&](const std::string& t) { return equals_ignoring_case(t, name); });
}

}  // namespace

std::string safe_file_name(const std::string& stored, unsigned index) {
    std::string name = stored;
    for (char& c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F || c == '/' || c == '\\') c = '_';
    }
    // A dot first, or a dot after a dot, becomes '_': no hidden file, no "..".
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] == '.' && (i == 0 || name[i - 1] == '.')) name[i] = '_';
    // Bytes are replaced and not removed, so only an empty stored name is still empty here.
    if (name.empty()) name = "component-" + std::to_string(index) + ".bin";
    return name;
}

std::string unique_file_name(NameSet& names, const std::string& name) {
    std::string chosen = name;
    size_t dot = name.find_last_of('.');
    // Without a dot, or with its last dot in front, the name has no extension and the suffix goes
    // at the end; a.bin becomes a~1.bin.
    if (dot == 0 || dot == std::string::npos) dot = name.size();
    for (unsigned k = 1; is_taken(names, chosen); ++k)
        chosen = name.substr(0, dot) + "~" + std::to_string(k) + name.substr(dot);
    names.taken.push_back(chosen);
    return chosen;
}

std::string name_as_argument(const std::string& name) {
    bool read_otherwise = equals_ignoring_case(name, "release") || equals_ignoring_case(name, "extract") ||
                          lookup_option(name) != 0 || (!name.empty() && (name[0] == '-' || name[0] == '/'));
    return read_otherwise ? "./" + name : name;
}
