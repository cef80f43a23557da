// The real clock: CLOCK_MONOTONIC and nanosleep.
#pragma once

#include "platform/RunLoop.h"

namespace ink::platform::common {

class PosixClock final : public Clock {
  public:
    // Blocks the calling thread; interrupted sleeps are resumed for the remaining time.
    void Sleep(double seconds) override;
    double Now() const override;
};

}  // namespace ink::platform::common
