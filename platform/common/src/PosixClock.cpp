/*
 * Sleeps and reads the time in seconds held as doubles, converting to and from `timespec`.
 */
#include "platform/common/PosixClock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace ink::platform::common {

void PosixClock::Sleep(double seconds) {
    if (!(seconds > 0))
        return;  // also refuses NaN
    double whole = 0;
    // 2.25 splits into 2 seconds and 250000000 nanoseconds.
    const double fraction = std::modf(seconds, &whole);
    timespec request{static_cast<time_t>(whole), static_cast<long>(fraction * 1e9)};
    timespec remaining{};
    // Errors other than an interruption end the wait early.
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}

double PosixClock::Now() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace ink::platform::common
