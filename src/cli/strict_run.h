// --strict: the line that says which option failed, why, and that the run
// wrote nothing.
#pragma once

#include <string>
#include <vector>

// The arguments of an option group, from `first` up to (not including)
// `end`, joined by blanks: "/pci NIC.ROM", "/other 9000:0 x.rom".
std::string option_group_text(const std::vector<std::string>& args, size_t first, size_t end);
// "tarven: GROUP failed: REASON; nothing written", the reason taken from the
// failure messages the option printed (`record`, one a line), or without one.
std::string strict_failure_line(const std::string& group, const std::string& record);
