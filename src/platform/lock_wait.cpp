// Advisory locks with a time limit.
#include "platform/lock_wait.h"

#include <cerrno>
#include <ctime>
#include <sys/file.h>

namespace {

// Turns flock into a timed wait by repeating a non-blocking try, with a short sleep between tries,
// against a monotonic deadline.
constexpr long LOCK_POLL_NS = 20 * 1000000L;

}  // namespace

int64_t lock_clock_ms() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

bool flock_within(int fd, int operation, int64_t wait_ms) {
    const int64_t deadline = lock_clock_ms() + wait_ms;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return true;
        // Checked after each try, so a 50 ms wait tries at about 0, 20, 40 and 60 ms.
        if (lock_clock_ms() >= deadline) return false;
        struct timespec pause {0, LOCK_POLL_NS};
        ::nanosleep(&pause, nullptr);
    }
}
