// Where an edited image goes when it is not written back in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/write_target.h"

// Standard output for "-", else the write target's rules: a regular file
// (the one a link of one's own leads to) through the one atomic commit,
// keeping its owner and mode, under the lock an edit of it would hold
// (waited for as an edit waits); a stream or the run's own descriptor
// written into; another user's link refused. `keep_old`, when given, runs
// first on a regular file that is there (--backup keeps its bytes); false
// from it (after its message) stops the commit. False (after the message)
// when the bytes were not written.
bool commit_output(Console& con, const std::string& output, bool force, const std::vector<uint8_t>& bytes,
                   const std::function<bool(const WriteTarget&)>& keep_old = nullptr);
