// The numbered backups beside a file: NAME.~1~, NAME.~2~, ...
#pragma once

#include <string>

// The highest N of the entries "NAME.~N~" in the folder of `path` (NAME its
// last part); 0 when there are none or the folder can't be read.
unsigned long highest_numbered_backup(const std::string& path);
