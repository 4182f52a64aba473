// The whole run: banner, command line, image, one operation per option group,
// write-back, checksum fix and exit status.
#pragma once

int run_tool(int argc, char** argv, char** envp);
