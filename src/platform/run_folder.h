// The run's private work folder: made once per run, out of other runs' reach,
// for the intermediates that the run deletes again.
#pragma once

#include <string>

// Makes a fresh folder under `base` (TMPDIR; "" or null for /tmp) and
// records it for the signal clean-up. Returns its path ending in '/', or ""
// when none could be made.
std::string run_folder_make(const char* base);
// Deletes what the run left in the folder, then the folder.
void run_folder_remove(const std::string& folder);
