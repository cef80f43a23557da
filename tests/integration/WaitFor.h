// Spins the Qt event loop until a condition holds or the time is up.
#pragma once

#include <functional>

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace ink::test {

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

}  // namespace ink::test
