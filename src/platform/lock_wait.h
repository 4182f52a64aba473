// Advisory locks with a time limit: flock itself has none.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"

// Milliseconds of a monotonic clock, for deadlines.
int64_t lock_clock_ms();

// Takes flock(fd, operation) (LOCK_EX or LOCK_SH), polling for up to
// wait_ms (0: one try). False only when another holder kept it that long; a
// file system without advisory locks counts as taken, so that a run goes on
// unlocked rather than not at all.
bool flock_within(int fd, int operation, int64_t wait_ms);

// Who hears of a wait for a lock: when `con` is set, a wait of over a second
// is said once, "waiting for another tarven run on NAME...", so that a run
// never seems hung.
struct LockNotice {
    Console* con = nullptr;
    std::string name;
    bool said = false;
};
// flock_within up to the deadline (of lock_clock_ms), with the notice.
bool flock_until(int fd, int operation, int64_t deadline, LockNotice& notice);
