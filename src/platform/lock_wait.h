// Advisory locks with a time limit: flock itself has none.
#pragma once

#include <cstdint>

// Milliseconds of a monotonic clock, for deadlines.
int64_t lock_clock_ms();

// Takes flock(fd, operation) (LOCK_EX or LOCK_SH), polling for up to
// wait_ms (0: one try). False only when another holder kept it that long; a
// file system without advisory locks counts as taken, so that a run goes on
// unlocked rather than not at all.
bool flock_within(int fd, int operation, int64_t wait_ms);
