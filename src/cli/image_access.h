// How a run needs its image: whether any of its option groups may change it.
#pragma once

#include <string>
#include <vector>

#include "cli/option_group.h"
#include "platform/image_file.h"

// How long a run waits for another run's lock on the image.
constexpr int IMAGE_LOCK_WAIT_MS = 10000;

// False when every option group only reads: "/d" alone or an extract. Such
// a run opens the image read-only and shares its lock with other readers.
// Anything else (an add, a release, a "/d" with an operand, a word that is
// no option) may write.
bool options_may_write(const std::vector<OptionGroup>& groups);

// The one line for an image file refused by its size (ImageOpen::too_large).
std::string too_large_line(const ImageFile& file);

// Why the readers (--verify, --extract-all, --scan) could not read a file
// they open for reading alone: the one line for standard error, "" when opened.
std::string reader_open_line(const ImageFile& file, ImageOpen opened, const std::string& name);
