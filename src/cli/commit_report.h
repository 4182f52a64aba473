// What a commit of the run's files says: its warnings, then on failure one
// line on standard error.
#pragma once

#include <string>

#include "platform/console.h"
#include "platform/files.h"

// Prints the commit's warnings and, when it failed, "FAILURE: REASON"
// (FAILURE is e.g. "img.bin was not changed"); returns `ok`.
bool report_commit(Console& con, bool ok, const CommitNotes& notes, const std::string& failure);
