// The service's main loop on the Qt event loop: fd sources through QSocketNotifier, one-shot
// timers through QTimer, and posted work kept in a FIFO drained by one queued invocation.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>

#include <QObject>

#include "platform/RunLoop.h"

class QSocketNotifier;
class QTimer;

namespace ink::platform::qt {

class QtRunLoop final : public RunLoop {
  public:
    // Needs a QCoreApplication (or QApplication) that outlives the loop.
    QtRunLoop();
    ~QtRunLoop() override;
    QtRunLoop(const QtRunLoop&) = delete;
    QtRunLoop& operator=(const QtRunLoop&) = delete;

    SourceId AddFdSource(int fd, std::function<void()> onReadable) override;
    void RemoveSource(SourceId id) override;
    SourceId AddTimer(double seconds, std::function<void()> onFire) override;
    void CancelTimer(SourceId id) override;
    void Post(std::function<void()> work) override;
    void Run() override;
    void Stop() override;

    // Runs every posted item now, including items posted meanwhile, so that a caller from
    // outside the loop (the simulator interface) returns only after the work it caused.
    void RunQueued();
    std::size_t PendingPosts() const { return m_Queue.size(); }

  private:
    void ScheduleDrain();
    void Drain();

    using Callback = std::shared_ptr<std::function<void()>>;
    struct FdSource {
        QSocketNotifier* notifier;  // owned; deleted later, it may be inside its own signal
        Callback callback;
    };

    QObject m_Context;  // receiver of queued invocations; deleting it drops them
    std::map<SourceId, FdSource> m_Sources;
    std::map<SourceId, QTimer*> m_Timers;  // owned through m_Context
    std::deque<std::function<void()>> m_Queue;
    bool m_DrainScheduled = false;
    bool m_StopRequested = false;
    SourceId m_NextId = 1;
};

}  // namespace ink::platform::qt
