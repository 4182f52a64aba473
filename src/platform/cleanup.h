// The run's own temporary files and private folder, recorded so that SIGINT,
// SIGTERM and SIGHUP remove them before the process dies of the signal.
#pragma once

#include <csignal>
#include <string>

// Records a temporary file. When every slot is taken the file is only removed
// by the normal path.
void cleanup_track_file(const std::string& path);
// The file was renamed into place or deleted: the handler must leave it alone.
// A no-op for a path that is not recorded.
void cleanup_forget(const std::string& path);
// Records the run's private folder: the handler empties and removes it.
void cleanup_track_folder(const std::string& path);
void cleanup_untrack_folder();
// Records the mark of run folders the run holds open at `mark` under `name`
// in the folder open at `folder`: the handler removes it when no other live
// run holds it and no name beginning with `keeps` is left in the folder.
void cleanup_track_mark(int folder, const std::string& name, int mark, const char* keeps);
void cleanup_untrack_mark();
// Deletes every entry of the folder open at fd that is not itself a folder
// (the run puts only plain files in its own). Async-signal-safe.
void cleanup_empty_folder(int fd);

// Holds the clean-up signals back between making a file and recording it,
// so that no signal finds it made but not yet recorded.
void cleanup_hold_signals(sigset_t& previous);
void cleanup_release_signals(const sigset_t& previous);

// A function the handler calls before its own clean-up (null: none); it must
// itself call only async-signal-safe functions.
void cleanup_set_signal_hook(void (*hook)());

// Installs the handler for SIGINT, SIGTERM and SIGHUP. It unlinks what is
// recorded (async-signal-safe calls only), then dies of the same signal.
// SIGPIPE is ignored: a write to a closed pipe fails like any other.
void cleanup_install_signal_handlers();
