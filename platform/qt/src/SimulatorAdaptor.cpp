/*
 * Lets another process drive the simulated machine over D-Bus. Each slot that changes something
 * converts its arguments, applies them to the world and then runs the loop's queue, so work the
 * world has posted there is done before the caller gets its answer. Failures go back as named
 * D-Bus errors. Nothing can be called until Register has succeeded.
 */
#include "platform/qt/SimulatorAdaptor.h"

#include <string>
#include <vector>

#include "platform/qt/DBusNames.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/sim/SimWorld.h"

namespace ink::platform::qt {

// The world and the loop are held by reference and must outlive the adaptor.
SimulatorAdaptor::SimulatorAdaptor(sim::SimWorld& world, QtRunLoop& loop,
                                   QDBusConnection connection)
    : m_World(world), m_Loop(loop), m_Connection(std::move(connection)) {
    RegisterDBusTypes();
}

SimulatorAdaptor::~SimulatorAdaptor() {
    if (m_Registered)
        m_Connection.unregisterObject(QLatin1String(kSimulatorPath));
}

bool SimulatorAdaptor::Register() {
    if (m_Registered)
        return true;
    // Every public slot is exported, so the slots' names and parameter types are the remote
    // interface, and changing one breaks its callers.
    m_Registered = m_Connection.registerObject(QLatin1String(kSimulatorPath), this,
                                               QDBusConnection::ExportAllSlots);
    return m_Registered;
}

// Returns the new device id. If the file cannot be loaded, the world is left alone and the error
// reply, which names the resolved path, takes the place of the returned 0.
qulonglong SimulatorAdaptor::Plug(const QString& deviceFile, uint locationId) {
    const std::string path = sim::ResolveDeviceFile(deviceFile.toStdString());
    std::string error;
    const auto device = sim::LoadDeviceFile(path, error);
    if (!device) {
        sendErrorReply(QLatin1String(kSimulatorErrorDeviceFile),
                       QStringLiteral("%1: %2").arg(QString::fromStdString(path),
                                                    QString::fromStdString(error)));
        return 0;
    }
    const std::uint64_t id = m_World.Plug(*device, locationId);
    m_Loop.RunQueued();
    return id;
}

void SimulatorAdaptor::Unplug(qulonglong device) {
    const bool known = m_World.Unplug(device);
    // The queue runs before the result is examined, so the caller gets even an error only after
    // pending work is done.
    m_Loop.RunQueued();
    if (!known) {
        sendErrorReply(QLatin1String(kSimulatorErrorUnknownDevice),
                       QStringLiteral("no plugged device %1").arg(device));
    }
}

// The bytes go to the world as they are, without a length check here. A false result covers both
// an unknown device and an interface that is not open, so both share one error.
void SimulatorAdaptor::Report(qulonglong device, uint interfaceIndex, const QByteArray& bytes) {
    const bool delivered =
        m_World.Report(device, interfaceIndex, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                       static_cast<std::size_t>(bytes.size()));
    m_Loop.RunQueued();
    if (!delivered) {
        sendErrorReply(
            QLatin1String(kSimulatorErrorRefused),
            QStringLiteral("device %1 has no open interface %2").arg(device).arg(interfaceIndex));
    }
}

// The order of the list is kept, and it matters because the world takes the first entry as the
// main display.
void SimulatorAdaptor::SetDisplays(const QList<ink::platform::qt::DBusDisplay>& displays) {
    std::vector<Display> list;
    list.reserve(static_cast<std::size_t>(displays.size()));
    for (const DBusDisplay& d : displays)
        list.push_back(FromDBus(d));
    m_World.SetDisplays(list);
    m_Loop.RunQueued();
}

void SimulatorAdaptor::SetFrontApplication(const QString& name) {
    // D-Bus has no null string, so an empty name stands for no front application.
    if (name.isEmpty()) {
        m_World.SetFrontApplication(std::nullopt);
    } else {
        m_World.SetFrontApplication(name.toStdString());
    }
    m_Loop.RunQueued();
}

void SimulatorAdaptor::SetCursor(double x, double y) {
    m_World.SetCursor(x, y);
    m_Loop.RunQueued();
}

QList<ink::platform::qt::DBusDisplay> SimulatorAdaptor::GetDisplays() {
    // Here the queue runs first, so the list reflects changes still waiting in it. ToDBus then
    // rounds the bounds to whole numbers.
    m_Loop.RunQueued();
    QList<DBusDisplay> out;
    for (const Display& d : m_World.Displays())
        out.push_back(ToDBus(d));
    return out;
}

}  // namespace ink::platform::qt
