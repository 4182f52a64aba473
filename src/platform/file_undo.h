// The files a run writes besides the image, kept so that a run that fails as
// a whole can put every one of them back as it was (--strict).
#pragma once

#include <string>
#include <vector>

struct FileUndo {
    struct Entry {
        std::string path;  // the name the run writes
        std::string kept;  // what stood there, under a hidden name beside it; "" when nothing did
        int hold = -1;     // the kept file open: its lock tells later runs that a live run keeps it
    };
    std::vector<Entry> entries;  // in the order the run wrote them
};

// Called before the run writes `path`: the file or symbolic link that stands
// there is kept under a hidden name in its folder (a second name of the same
// file, or a copy where the file system has none), and a name that is free is
// noted so that the file made there can go again. A symbolic link there is
// kept as the link: it is replaced, never written through. A special file
// that can't be given a second name is passed over: it is written into,
// never replaced. False (with `error`) when a regular file can't be kept.
bool file_undo_keep(FileUndo& undo, const std::string& path, std::string& error);
// The run failed: the files it made are removed and the kept ones renamed
// back, the newest first, so that a name written twice gets its first state.
// The signal clean-up does the same for a run it ends, until the undo is
// restored or forgotten.
void file_undo_restore(FileUndo& undo);
// The run succeeded: the kept files go.
void file_undo_forget(FileUndo& undo);
