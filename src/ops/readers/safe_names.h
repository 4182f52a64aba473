// File names for extracted elements: the stored name made safe to create in
// a folder, and names that collide told apart.
#pragma once

#include <string>
#include <vector>

// The stored name with path separators, control and non-ASCII bytes made
// '_', no leading dot and no "..": "component-N.bin" when nothing is left.
std::string safe_file_name(const std::string& stored, unsigned index);

// Names handed out so far; compared without regard to ASCII case, so that
// the folder can be copied to a file system that ignores case.
struct NameSet {
    std::vector<std::string> taken;
};

// `name`, or the first of name~1, name~2, ... (before the extension) that
// is not taken yet; the result is taken from then on.
std::string unique_file_name(NameSet& names, const std::string& name);

// The file name as a command-line argument that names the file: a name the
// command line would read as a keyword ("release", "extract") or an option
// ("/vga", "--force", "-h") is written "./NAME".
std::string name_as_argument(const std::string& name);
