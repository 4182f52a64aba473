// The run's private work folder, for the intermediates that the run deletes
// again: out of other runs' reach, made on first use, so that a run that
// needs no work file (a listing) never makes one.
#pragma once

#include <string>

struct RunFolder {
    std::string base;    // made under this folder; "" for /tmp
    std::string path;    // the folder, ending in '/', once made; "" until then, or when none could be made
    bool tried = false;  // made, or found impossible to make: not tried again
    int hold = -1;       // the folder open while it exists: its lock tells other runs it is a live run's
    int mark = -1;       // the base's mark of run folders, held while the run may have one there
    std::string marked;  // the base as the mark was made in it
};

// The folder's path, made now (and recorded for the signal clean-up) when
// this is its first use. "" when none could be made: the intermediates then
// go to the current folder.
const std::string& run_folder_path(RunFolder& folder);
// Deletes what the run left in the folder, then the folder; nothing when it
// was never made.
void run_folder_remove(RunFolder& folder);
