// org.inkdriver.Simulator1 at /org/inkdriver/Simulator: lets a test or the demo drive the
// simulated machine of a running service over the session bus. Every call returns only
// after the service has handled what it caused (posted main-loop work has run), so its
// log lines are written when the caller sees the reply.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>

#include "platform/qt/DBusTypes.h"

namespace ink::platform::sim {
class SimWorld;
}

namespace ink::platform::qt {

class QtRunLoop;

class SimulatorAdaptor final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.inkdriver.Simulator1")
  public:
    SimulatorAdaptor(sim::SimWorld& world, QtRunLoop& loop,
                     QDBusConnection connection = QDBusConnection::sessionBus());
    ~SimulatorAdaptor() override;
    // Exports the object on the connection (the service's own bus name serves it).
    bool Register();

  public Q_SLOTS:
    qulonglong Plug(const QString& deviceFile, uint locationId);
    void Unplug(qulonglong device);
    void Report(qulonglong device, uint interfaceIndex, const QByteArray& bytes);
    void SetDisplays(const QList<ink::platform::qt::DBusDisplay>& displays);
    void SetFrontApplication(const QString& name);
    void SetCursor(double x, double y);
    QList<ink::platform::qt::DBusDisplay> GetDisplays();

  private:
    sim::SimWorld& m_World;
    QtRunLoop& m_Loop;
    QDBusConnection m_Connection;
    bool m_Registered = false;
};

}  // namespace ink::platform::qt
