// Finding the numbered backups of a file by reading its folder.
#include "platform/backup_names.h"

#include <dirent.h>

#include <memory>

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
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return 0;
    unsigned long highest = 0;
    while (const dirent* e = ::readdir(dir.get())) {
        unsigned long n = backup_number(e->d_name, base);
        if (n > highest) highest = n;
    }
    return highest;
}
