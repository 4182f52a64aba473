// Whether a file found at a work file's name is a leftover of this tool,
// which a new work file may replace, or a file of the user's, which it may not.
#pragma once

#include <string>

// True when the regular file at `path` (never a link, a folder or a device)
// has the form this tool writes under `name`: for "bios.rom" the packer's
// one level-1 member, ending at the file's end; for the converters' outputs
// their own format's tag and layout. No other work file has a form of its
// own (a load image or an unpacked member is any bytes): false for those.
bool is_tool_leftover(const std::string& path, const std::string& name);
