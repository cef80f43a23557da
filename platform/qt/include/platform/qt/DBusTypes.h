// QtDBus marshalling of the suite's structured types: the (say) descriptor of an event
// parameter and the (uiiiiud) display record of the simulator.
#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

#include "platform/Displays.h"
#include "platform/Transport.h"

namespace ink::platform::qt {

// One event parameter on the wire: (s type, ay bytes).
struct DBusDescriptor {
    QString type;
    QByteArray bytes;
};

// One display on the wire: (u id, i x, i y, i width, i height, u modelNumber, d rotation).
struct DBusDisplay {
    quint32 id = 0;
    qint32 x = 0;
    qint32 y = 0;
    qint32 width = 0;
    qint32 height = 0;
    quint32 modelNumber = 0;
    double rotation = 0;
};

QDBusArgument& operator<<(QDBusArgument& argument, const DBusDescriptor& descriptor);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusDescriptor& descriptor);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusDisplay& display);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusDisplay& display);

// Registers the types above, their containers and a{ss} with QtDBus; idempotent. Every
// process that sends or receives them calls it before its first message.
void RegisterDBusTypes();

// a{s(say)} <-> EventParams. Entries whose keyword or type is not text are kept as sent.
QMap<QString, DBusDescriptor> ToDBus(const EventParams& params);
EventParams FromDBus(const QMap<QString, DBusDescriptor>& params);
// Reads a{s(say)} straight from a received argument; false when it has another signature.
bool ReadParams(const QDBusArgument& argument, EventParams& params);

DBusDisplay ToDBus(const Display& display);
Display FromDBus(const DBusDisplay& display);

}  // namespace ink::platform::qt

Q_DECLARE_METATYPE(ink::platform::qt::DBusDescriptor)
Q_DECLARE_METATYPE(ink::platform::qt::DBusDisplay)
