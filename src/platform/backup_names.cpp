// Finding the numbered backups of a file by reading its folder.
#include "platform/backup_names.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "platform/folder.h"

namespace {

// N of "BASE.~N~", or 0 for any other name. Nine digits at most, so that the
// next number always fits.
unsigned long backup_number(const std::string& entry, const std::string& base) {
    const std::string head = base + ".~";
    if (entry.size() < head.size() + 2 || entry.compare(0, head.size(), head) != 0 || entry.back() != '~') return 0;
    std::string digits = entry.substr(head.size(), entry.size() - head.size() - 1);
    if (digits.empty() || digits.size() > 9 || digits[0] == '0') return 0;
    unsigned long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    return n;
}

}  // namespace

unsigned long highest_numbered_backup(const std::string& path) {
    const std::string folder = file_folder(path);
    const std::string base = path.substr(folder.size());
    std::vector<std::string> names;
    if (!folder_names(folder.empty() ? "." : folder, names)) return 0;
    unsigned long highest = 0;
    for (const std::string& name : names) highest = std::max(highest, backup_number(name, base));
    return highest;
}
