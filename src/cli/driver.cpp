#include "cli/driver.h"

int run_tool(int, char**, char**) { return 0; }
