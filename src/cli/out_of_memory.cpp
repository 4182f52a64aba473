// Memory that can't be had ends the run like the codec's own "Out of memory.".
#include "cli/out_of_memory.h"

int out_of_memory(Console& con) {
    console_printf(con, "Out of memory.\n");
    console_flush(con);
    return 1;
}

int out_of_memory_on_stderr(Console& con) {
    console_flush(con);
    console_error(con, "Out of memory.\n");
    return 1;
}
