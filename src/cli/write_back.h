// The end of an editing run's writing: the image back in place, to
// --output's file, or nowhere (--dry-run), with --backup's copy first.
#pragma once

#include "cli/run_state.h"
#include "platform/console.h"

// Writes the edited bytes where the long options say (in place only when
// they `changed`); returns `status`, or 1 when a write failed or a dry run's
// write could not be made.
int write_result(Console& con, Run& run, int status, bool changed);
