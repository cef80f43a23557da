/*
 * Implements the run loop on top of Qt's event loop: descriptors become socket notifiers, timers
 * become single-shot QTimers, and posted work waits in a queue that one queued call drains.
 * Sources and timers take their ids from the same counter but live in separate tables, and 0 means
 * the request was refused. The callbacks run in the thread of m_Context, and a QCoreApplication
 * has to exist before Run.
 */
#include "platform/qt/QtRunLoop.h"

#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

namespace ink::platform::qt {

QtRunLoop::QtRunLoop() = default;

QtRunLoop::~QtRunLoop() {
    for (auto& [id, source] : m_Sources) {
        // The notifiers are created without a parent, so nothing else would delete them.
        delete source.notifier;
    }
    m_Sources.clear();
    m_Timers.clear();  // children of m_Context, deleted with it
}

RunLoop::SourceId QtRunLoop::AddFdSource(int fd, std::function<void()> onReadable) {
    if (fd < 0 || !onReadable)
        return 0;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    if (!notifier->isValid()) {
        delete notifier;
        return 0;
    }
    const SourceId id = m_NextId++;
    auto callback = std::make_shared<std::function<void()>>(std::move(onReadable));
    QObject::connect(notifier, &QSocketNotifier::activated, &m_Context, [callback] {
        // A copy of the shared pointer keeps the callback alive if it removes its own source.
        auto keep = callback;
        (*keep)();
    });
    m_Sources.emplace(id, FdSource{notifier, std::move(callback)});
    return id;
}

void QtRunLoop::RemoveSource(SourceId id) {
    auto it = m_Sources.find(id);
    if (it == m_Sources.end())
        return;
    // Disabling stops further activations at once. Deletion waits for the event loop because the
    // call may come from the notifier's own callback.
    it->second.notifier->setEnabled(false);
    it->second.notifier->deleteLater();
    m_Sources.erase(it);
}

RunLoop::SourceId QtRunLoop::AddTimer(double seconds, std::function<void()> onFire) {
    if (!onFire)
        return 0;
    // NaN, infinite and negative delays all become 0, which fires on a coming turn of the loop and
    // not inside AddTimer.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Rounding up keeps a timer from being set shorter than asked: 0.0101 s is 10.1 ms and becomes
    // 11. Delays beyond the int range, about 24.8 days, are capped there.
    const double ms = std::ceil(seconds * 1000.0);
    const int interval = ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                              : static_cast<int>(ms);
    const SourceId id = m_NextId++;
    auto* timer = new QTimer(&m_Context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    auto callback = std::make_shared<std::function<void()>>(std::move(onFire));
    QObject::connect(timer, &QTimer::timeout, &m_Context, [this, id, timer, callback] {
        // The entry goes before the callback runs, so a CancelTimer for this id from inside it
        // finds nothing and does no harm.
        m_Timers.erase(id);
        timer->deleteLater();
        auto keep = callback;
        (*keep)();
    });
    m_Timers.emplace(id, timer);
    timer->start(interval);
    return id;
}

void QtRunLoop::CancelTimer(SourceId id) {
    auto it = m_Timers.find(id);
    if (it == m_Timers.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    m_Timers.erase(it);
}

// Work never runs inside Post itself, and items run in the order they were posted.
void QtRunLoop::Post(std::function<void()> work) {
    if (!work)
        return;
    m_Queue.push_back(std::move(work));
    ScheduleDrain();
}

void QtRunLoop::ScheduleDrain() {
    // One pending call is enough for any number of posts; Drain clears the flag.
    if (m_DrainScheduled)
        return;
    m_DrainScheduled = true;
    QMetaObject::invokeMethod(
        &m_Context, [this] { Drain(); }, Qt::QueuedConnection);
}

void QtRunLoop::Drain() {
    // Cleared before any work runs, so that a Post made by an item can schedule the next drain.
    m_DrainScheduled = false;
    // Only the items present now: work posted meanwhile waits for the next turn, so that
    // work which re-posts itself cannot starve sockets and timers.
    std::size_t count = m_Queue.size();
    // With three items queued and the first posting a fourth, three run now and the fourth waits.
    // The check for an empty queue covers an item that calls RunQueued and so uses up the rest
    // early.
    while (count-- > 0 && !m_Queue.empty()) {
        auto work = std::move(m_Queue.front());
        m_Queue.pop_front();
        work();
    }
    if (!m_Queue.empty())
        ScheduleDrain();
}

// Unlike Drain, this also runs work posted meanwhile and returns only when the queue is empty, so
// work that keeps re-posting itself would hold it forever. A drain already scheduled then finds
// nothing to do.
void QtRunLoop::RunQueued() {
    while (!m_Queue.empty()) {
        auto work = std::move(m_Queue.front());
        m_Queue.pop_front();
        work();
    }
}

void QtRunLoop::Run() {
    if (m_StopRequested) {
        // An earlier Stop cancels just this one Run; the next one starts normally.
        m_StopRequested = false;
        return;
    }
    QCoreApplication::exec();
    m_StopRequested = false;
}

void QtRunLoop::Stop() {
    // quit() does nothing while no event loop runs; the flag covers a Stop before Run.
    m_StopRequested = true;
    QCoreApplication::quit();
}

}  // namespace ink::platform::qt
