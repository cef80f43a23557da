/*
 * Converts event parameters and display records between the program's own types and forms that Qt
 * can marshal over D-Bus. The stream operators fix the wire layout, and RegisterDBusTypes makes
 * them known to Qt, which has to happen before such a value is sent or read. ToDBus and FromDBus
 * copy between the two forms, and ReadParams adds a signature check in front of that for
 * parameters arriving from another process.
 */
#include "platform/qt/DBusTypes.h"

#include <cmath>
#include <mutex>

#include <QDBusMetaType>

namespace ink::platform::qt {

// Writes the (say) struct of the signature. The wire carries no field names, so the reading
// operator below must take the fields in this same order.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusDescriptor& descriptor) {
    argument.beginStructure();
    argument << descriptor.type << descriptor.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusDescriptor& descriptor) {
    argument.beginStructure();
    argument >> descriptor.type >> descriptor.bytes;
    argument.endStructure();
    return argument;
}

// Seven fields, matched by position with the reader below; a change to the order or number has to
// be made in both and changes the wire signature.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusDisplay& display) {
    argument.beginStructure();
    argument << display.id << display.x << display.y << display.width << display.height
             << display.modelNumber << display.rotation;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusDisplay& display) {
    argument.beginStructure();
    argument >> display.id >> display.x >> display.y >> display.width >> display.height >>
        display.modelNumber >> display.rotation;
    argument.endStructure();
    return argument;
}

void RegisterDBusTypes() {
    // The transport classes and the simulator adaptor each call this from their constructors, so
    // repeated calls must cost nothing and be thread-safe.
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<DBusDescriptor>();
        // Qt needs the containers registered as well as their element types before they can be put
        // in a QVariant and sent.
        qDBusRegisterMetaType<QMap<QString, DBusDescriptor>>();
        qDBusRegisterMetaType<DBusDisplay>();
        qDBusRegisterMetaType<QList<DBusDisplay>>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
    });
}

// QMap keeps its keys sorted, so parameters go out in key order. The bytes are copied, and the
// result does not depend on the lifetime of params.
QMap<QString, DBusDescriptor> ToDBus(const EventParams& params) {
    QMap<QString, DBusDescriptor> out;
    for (const auto& [keyword, descriptor] : params) {
        DBusDescriptor d;
        d.type = QString::fromStdString(descriptor.type);
        d.bytes = QByteArray(reinterpret_cast<const char*>(descriptor.bytes.data()),
                             static_cast<qsizetype>(descriptor.bytes.size()));
        out.insert(QString::fromStdString(keyword), d);
    }
    return out;
}

EventParams FromDBus(const QMap<QString, DBusDescriptor>& params) {
    EventParams out;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        Descriptor d;
        d.type = it.value().type.toStdString();
        const auto* first = reinterpret_cast<const std::uint8_t*>(it.value().bytes.constData());
        // The length comes from the array and not from a terminator, so zero bytes inside the data
        // survive.
        d.bytes.assign(first, first + it.value().bytes.size());
        out[it.key().toStdString()] = std::move(d);
    }
    return out;
}

// The signature is tested before anything is extracted, and params stays untouched on failure. A
// variant that held no QDBusArgument casts to an empty one, whose signature is empty, so it is
// refused here too.
bool ReadParams(const QDBusArgument& argument, EventParams& params) {
    if (argument.currentSignature() != QLatin1String("a{s(say)}"))
        return false;
    QMap<QString, DBusDescriptor> map;
    argument >> map;
    params = FromDBus(map);
    return true;
}

DBusDisplay ToDBus(const Display& display) {
    DBusDisplay d;
    d.id = display.id;
    // lround takes halves away from zero: 1919.5 becomes 1920 and -0.5 becomes -1. Fractions are
    // lost on the wire, so converting back gives whole numbers.
    d.x = static_cast<qint32>(std::lround(display.bounds.x));
    d.y = static_cast<qint32>(std::lround(display.bounds.y));
    d.width = static_cast<qint32>(std::lround(display.bounds.width));
    d.height = static_cast<qint32>(std::lround(display.bounds.height));
    d.modelNumber = display.modelNumber;
    d.rotation = display.rotation;
    return d;
}

Display FromDBus(const DBusDisplay& display) {
    Display d{};
    d.id = display.id;
    d.bounds =
        DisplayBounds{static_cast<double>(display.x), static_cast<double>(display.y),
                      static_cast<double>(display.width), static_cast<double>(display.height)};
    d.modelNumber = display.modelNumber;
    d.rotation = display.rotation;
    return d;
}

}  // namespace ink::platform::qt
