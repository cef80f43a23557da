// A poll(2) run loop for the Linux backend tests: fd sources, timers and posted work, run
// until a condition holds or a time limit passes.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include "platform/RunLoop.h"

namespace ink::test {

// Runs posted work first in each turn, then waits in poll for readable descriptors, then fires the
// timers that are due. Run repeats turns until Stop is called; RunUntil repeats them until its
// condition holds or its time is up, and pays no heed to Stop. Fd sources and timers draw their
// ids from one counter that starts at 1, which leaves 0 free to report a refused descriptor.
class PollRunLoop final : public platform::RunLoop {
  public:
    SourceId AddFdSource(int fd, std::function<void()> onReadable) override {
        if (fd < 0)
            return 0;
        const SourceId id = m_Next++;
        m_Fds[id] = {fd, std::move(onReadable)};
        return id;
    }
    void RemoveSource(SourceId id) override { m_Fds.erase(id); }
    SourceId AddTimer(double seconds, std::function<void()> onFire) override {
        const SourceId id = m_Next++;
        m_Timers[id] = {Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds)),
                        std::move(onFire)};
        return id;
    }
    void CancelTimer(SourceId id) override { m_Timers.erase(id); }
    void Post(std::function<void()> work) override { m_Posted.push_back(std::move(work)); }
    void Run() override {
        // Cleared on entry, so a Stop made before Run has no effect; one made in a callback ends
        // the loop after the current turn.
        m_Stopped = false;
        while (!m_Stopped)
            Turn(100);
    }
    void Stop() override { m_Stopped = true; }

    // Turns the loop until `done` holds; false when `seconds` passed first.
    bool RunUntil(const std::function<bool()>& done, double seconds = 5.0) {
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(seconds));
        // The condition is tested before the clock, so one that already holds gives true without a
        // turn, even with a limit of 0 seconds.
        while (!done()) {
            if (Clock::now() >= end)
                return false;
            Turn(20);
        }
        return true;
    }
    // Turns the loop for a while (to see that nothing more arrives).
    void RunFor(double seconds) {
        RunUntil([] { return false; }, seconds);
    }
    std::size_t SourceCount() const { return m_Fds.size(); }

  private:
    using Clock = std::chrono::steady_clock;
    struct Fd {
        int fd;
        std::function<void()> onReadable;
    };
    struct Timer {
        Clock::time_point when;
        std::function<void()> onFire;
    };

    void Turn(int timeoutMs) {
        // Taken out first so that a work item may call Post without changing the vector being
        // walked; what it posts runs in the next turn.
        auto posted = std::move(m_Posted);
        m_Posted.clear();
        for (auto& work : posted)
            work();
        // With new work waiting, poll must return at once, or that work would sit for up to the
        // full timeout.
        if (!m_Posted.empty())
            timeoutMs = 0;
        std::vector<pollfd> fds;
        std::vector<SourceId> ids;
        for (const auto& [id, f] : m_Fds) {
            fds.push_back({f.fd, POLLIN, 0});
            ids.push_back(id);
        }
        ::poll(fds.data(), fds.size(), timeoutMs);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // An earlier callback in this turn may have removed this source, so it is looked up
            // again by id.
            auto it = m_Fds.find(ids[i]);
            if (it == m_Fds.end())
                continue;
            // A copy, because the callback may remove its own source and so destroy the function
            // held in the map.
            auto callback = it->second.onReadable;
            callback();
        }
        // Read once per turn: a timer that a callback starts again with a positive delay falls
        // after this moment and waits for a later turn.
        const auto now = Clock::now();
        for (auto it = m_Timers.begin(); it != m_Timers.end();) {
            if (it->second.when <= now) {
                auto fire = std::move(it->second.onFire);
                // Erased before the call, so a timer fires once and its callback finds its own id
                // already gone.
                it = m_Timers.erase(it);
                fire();
            } else {
                ++it;
            }
        }
    }

    std::map<SourceId, Fd> m_Fds;
    std::map<SourceId, Timer> m_Timers;
    std::vector<std::function<void()>> m_Posted;
    SourceId m_Next = 1;
    bool m_Stopped = false;
};

}  // namespace ink::test
