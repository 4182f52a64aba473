// Advisory locks with a time limit.
#include "platform/lock_wait.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/file.h>

namespace {

constexpr long LOCK_POLL_NS = 20 * 1000000L;
constexpr int64_t LOCK_QUIET_MS = 1000;  // a wait this long is said

}  // namespace

int64_t lock_clock_ms() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2345.
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

bool flock_within(int fd, int operation, int64_t wait_ms) {
    const int64_t deadline = lock_clock_ms() + wait_ms;
    for (;;) {
        // Tried before the clock is read, so a wait of 0 still gets one attempt.
        if (::flock(fd, operation | LOCK_NB) == 0) return true;
        // An interrupted call is retried like a held lock; other errors return true with no lock
        // held.
        if (errno != EWOULDBLOCK && errno != EINTR) return true;
        if (lock_clock_ms() >= deadline) return false;
        struct timespec pause {0, LOCK_POLL_NS};
        ::nanosleep(&pause, nullptr);
    }
}

bool flock_until(int fd, int operation, int64_t deadline, LockNotice& notice) {
    if (notice.con && !notice.said) {
        // With 5000 ms left, 1000 pass silently, then the line is written and about 4000 remain;
        // with 300 left, the wait ends unannounced.
        const int64_t quiet = std::min<int64_t>(deadline - lock_clock_ms(), LOCK_QUIET_MS);
        if (flock_within(fd, operation, std::max<int64_t>(quiet, 0))) return true;
        if (lock_clock_ms() >= deadline) return false;
        notice.said = true;
        console_error_printf(*notice.con, "waiting for another tarven run on %s...\n", notice.name.c_str());
        console_flush(*notice.con);
    }
    // The time left is measured afresh, so both waits share one deadline.
    return flock_within(fd, operation, std::max<int64_t>(deadline - lock_clock_ms(), 0));
}
