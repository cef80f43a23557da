// The main run loop: file-descriptor sources, one-shot timers and work queued to the main loop.
// Everything of the service runs in its callbacks, on one thread.
#pragma once

#include <cstdint>
#include <functional>

namespace ink::platform {

class RunLoop {
  public:
    virtual ~RunLoop() = default;

    using SourceId = std::uint64_t;
    // `onReadable` runs whenever `fd` can be read. Returns 0 on failure.
    virtual SourceId AddFdSource(int fd, std::function<void()> onReadable) = 0;
    virtual void RemoveSource(SourceId id) = 0;

    // One-shot timer after `seconds`. Returns a token for CancelTimer.
    virtual SourceId AddTimer(double seconds, std::function<void()> onFire) = 0;
    virtual void CancelTimer(SourceId id) = 0;

    // Runs `work` on a later turn of the main loop, after the current callback returns.
    virtual void Post(std::function<void()> work) = 0;

    virtual void Run() = 0;   // until Stop
    virtual void Stop() = 0;  // from inside a callback
};

// Waiting. The real platform sleeps; the simulator only advances its clock.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual void Sleep(double seconds) = 0;
    virtual double Now() const = 0;  // seconds, monotonic
};

}  // namespace ink::platform
