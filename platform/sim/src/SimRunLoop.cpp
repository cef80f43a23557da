/*
 * Runs timers and posted work on virtual time, so hours can pass in a test without waiting. Time
 * moves only when a timer fires, when Advance reaches its target or when SimClock sleeps. Posted
 * work runs before the next timer. There is no locking, so loop and clock belong to one thread.
 */
#include <deque>
#include <map>
#include <utility>

#include "platform/sim/SimWorld.h"

namespace ink::platform::sim {

struct SimRunLoop::State {
    double now = 0;
    // One counter serves timers and descriptor sources. It starts at 1, which leaves 0 free to
    // mean a refused source.
    SourceId nextId = 1;
    bool stopped = false;
    std::deque<std::function<void()>> posted;
    // Due time, then creation order: timers due at the same moment fire as they were added.
    std::map<std::pair<double, SourceId>, std::function<void()>> timers;
    // Gives the due time for an id, because the key in `timers` needs both. The two maps must
    // change together.
    std::map<SourceId, double> timerDue;
    std::map<SourceId, std::pair<int, std::function<void()>>> fdSources;

    // Fires the earliest timer due at or before `limit`; false when there is none.
    bool FireNext(double limit) {
        if (timers.empty() || timers.begin()->first.first > limit)
            return false;
        // The timer leaves both maps before its callback runs, so the callback may add timers or
        // cancel its own id without harm.
        auto node = timers.extract(timers.begin());
        timerDue.erase(node.key().second);
        // The clock never goes back. If a sleep took it to 2, a timer due at 1 fires with the time
        // still at 2.
        if (node.key().first > now)
            now = node.key().first;
        node.mapped()();
        return true;
    }
};

SimRunLoop::SimRunLoop() : m_State(std::make_unique<State>()) {}

SimRunLoop::~SimRunLoop() = default;

RunLoop::SourceId SimRunLoop::AddFdSource(int fd, std::function<void()> onReadable) {
    if (fd < 0 || !onReadable)
        return 0;
    const SourceId id = m_State->nextId++;
    m_State->fdSources[id] = {fd, std::move(onReadable)};
    return id;
}

void SimRunLoop::RemoveSource(SourceId id) {
    m_State->fdSources.erase(id);
}

RunLoop::SourceId SimRunLoop::AddTimer(double seconds, std::function<void()> onFire) {
    const SourceId id = m_State->nextId++;
    const double due = m_State->now + (seconds > 0 ? seconds : 0);
    m_State->timers[{due, id}] = std::move(onFire);
    m_State->timerDue[id] = due;
    return id;
}

void SimRunLoop::CancelTimer(SourceId id) {
    const auto it = m_State->timerDue.find(id);
    if (it == m_State->timerDue.end())
        return;
    m_State->timers.erase({it->second, id});
    m_State->timerDue.erase(it);
}

void SimRunLoop::Post(std::function<void()> work) {
    if (work)
        m_State->posted.push_back(std::move(work));
}

void SimRunLoop::RunPending() {
    while (!m_State->posted.empty()) {
        // Taken off the queue before the call, since the work may post more. Such work runs in
        // this same call.
        auto work = std::move(m_State->posted.front());
        m_State->posted.pop_front();
        work();
    }
}

// Timers added by callbacks also fire if they fall within the target. With Advance(5) from 0, a
// timer that re-adds itself every 2 fires at 2 and 4, and the clock ends at 5.
void SimRunLoop::Advance(double seconds) {
    const double target = m_State->now + (seconds > 0 ? seconds : 0);
    RunPending();
    while (m_State->FireNext(target))
        RunPending();
    // A callback may have slept past the target, and time must not be set back.
    if (target > m_State->now)
        m_State->now = target;
}

void SimRunLoop::Run() {
    // Clears an earlier Stop, so only a Stop made during this run ends it. Otherwise it returns
    // once no work and no timers are left.
    m_State->stopped = false;
    for (;;) {
        while (!m_State->stopped && !m_State->posted.empty()) {
            auto work = std::move(m_State->posted.front());
            m_State->posted.pop_front();
            work();
        }
        if (m_State->stopped || m_State->timers.empty())
            break;
        // The limit is the first timer's own due time, so exactly one fires before posted work
        // gets its turn again.
        m_State->FireNext(m_State->timers.begin()->first.first);
    }
}

void SimRunLoop::Stop() {
    m_State->stopped = true;
}

double SimRunLoop::Now() const {
    return m_State->now;
}

std::size_t SimRunLoop::PendingTimers() const {
    return m_State->timers.size();
}

bool SimRunLoop::Stopped() const {
    return m_State->stopped;
}

SimClock::SimClock(SimRunLoop* loop) : m_Loop(loop) {}

void SimClock::Sleep(double seconds) {
    if (!(seconds > 0))
        return;
    m_Slept += seconds;
    if (m_Loop != nullptr) {
        // Moves the loop's time without firing anything. Timers that became overdue fire at the
        // next Advance or Run.
        m_Loop->m_State->now += seconds;
    } else {
        m_Own += seconds;
    }
}

double SimClock::Now() const {
    return m_Loop != nullptr ? m_Loop->Now() : m_Own;
}

}  // namespace ink::platform::sim
