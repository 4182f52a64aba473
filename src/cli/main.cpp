// Entry point: hands the arguments and the environment to the driver.
#include "cli/driver.h"

extern char** environ;

int main(int argc, char** argv) { return run_tool(argc, argv, environ); }
