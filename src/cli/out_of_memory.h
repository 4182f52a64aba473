// Memory that can't be had ends the run like the codec's own "Out of memory.":
// status 1, nothing written.
#pragma once

#include "platform/console.h"

// On the console's text for people, as the editing runs print their messages.
int out_of_memory(Console& con);

// On standard error, for the runs whose standard output holds a document.
int out_of_memory_on_stderr(Console& con);
