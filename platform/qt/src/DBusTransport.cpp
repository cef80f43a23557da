/*
 * Carries events between processes as calls of one D-Bus method, and notifications as D-Bus
 * signals. A client's Send packs the event class, id and parameters into a blocking call to the
 * bus name built from the target's process name. On the server, a virtual object passes the raw
 * message to Dispatch, which runs the installed handler and answers with a parameter map or a
 * named error that Send turns back into an integer status. Calls arrive only after Open has
 * succeeded, while handlers can be installed at any time. Notifications need no server: Post
 * broadcasts a signal, and OnPosted hands it to the matching observers.
 */
#include "platform/qt/DBusTransport.h"

#include <charconv>
#include <cstdio>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>

#include "platform/qt/DBusNames.h"
#include "platform/qt/DBusTypes.h"

namespace ink::platform::qt {

namespace {

// Server and client both build the bus name here, so a target given to Send reaches the server
// constructed with the same process name.
QString BusNameOf(const std::string& process) {
    return QLatin1String(kBusNamePrefix) + QString::fromStdString(process);
}

// A virtual object has no slots from which Qt could generate this XML, so it is written by hand.
// Keep it in step with the signature that Dispatch checks: a{s(say)} is a map from a string to a
// struct of a string and a byte array.
constexpr char kIntrospection[] =
    "  <interface name=\"org.inkdriver.Events1\">\n"
    "    <method name=\"Handle\">\n"
    "      <arg name=\"eventClass\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"eventId\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"params\" type=\"a{s(say)}\" direction=\"in\"/>\n"
    "      <arg name=\"reply\" type=\"a{s(say)}\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n";

// Dispatch asks this after the handler has run, so a quit handler still does its work and only the
// answer is suppressed, whatever the handler returned.
bool IsQuit(const std::string& eventClass, const std::string& eventId) {
    return eventClass == "aevt" && eventId == "quit";
}

}  // namespace

// Handles the raw messages of /org/inkdriver/Events, so the server decides itself whether
// and when a call is answered (the quit event is never answered).
class DBusEventServer::Object final : public QDBusVirtualObject {
  public:
    explicit Object(DBusEventServer& server) : m_Server(server) {}
    QString introspect(const QString& path) const override {
        return path == QLatin1String(kEventsPath) ? QString::fromLatin1(kIntrospection) : QString();
    }
    // True means the message was dealt with, even if nothing was sent back; false leaves it to Qt,
    // which reports an error to the caller.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        return m_Server.Dispatch(message, connection);
    }

  private:
    DBusEventServer& m_Server;
};

DBusEventServer::DBusEventServer(std::string processName, QDBusConnection connection)
    : m_ProcessName(std::move(processName)), m_Connection(std::move(connection)) {
    RegisterDBusTypes();
}

DBusEventServer::~DBusEventServer() {
    Close();
}

QString DBusEventServer::BusName() const {
    return BusNameOf(m_ProcessName);
}

// Calling it again while open is harmless. Each failure undoes the steps before it, so a failed
// Open leaves nothing registered and can be tried again.
bool DBusEventServer::Open() {
    if (m_Open)
        return true;
    if (!m_Connection.isConnected())
        return false;
    // The connection keeps only a raw pointer to the object, so the object has to exist before it
    // is registered and must be unregistered before it is deleted.
    m_Object = std::make_unique<Object>(*this);
    if (!m_Connection.registerVirtualObject(QLatin1String(kEventsPath), m_Object.get())) {
        m_Object.reset();
        return false;
    }
    // Claim the name only once requests can be answered, so a client that sees the name
    // can send at once.
    if (!m_Connection.registerService(BusName())) {
        // The name can be refused, for instance when another process already owns it; the object
        // must then leave the bus too.
        m_Connection.unregisterObject(QLatin1String(kEventsPath));
        m_Object.reset();
        return false;
    }
    m_Open = true;
    return true;
}

void DBusEventServer::Close() {
    if (!m_Open)
        return;
    // The reverse of the order in Open: clients lose sight of the name before the object behind it
    // goes.
    m_Connection.unregisterService(BusName());
    m_Connection.unregisterObject(QLatin1String(kEventsPath));
    if (m_Dispatching) {
        // Closed by a handler, inside the object's own handleMessage: delete it afterwards.
        m_Object.release()->deleteLater();
    } else {
        m_Object.reset();
    }
    m_Open = false;
}

void DBusEventServer::InstallHandler(const std::string& eventClass, const std::string& eventId,
                                     EventHandler handler) {
    // Assignment through the key means a second handler for the same class and id replaces the
    // first.
    m_Handlers[{eventClass, eventId}] = std::move(handler);
}

void DBusEventServer::RemoveHandler(const std::string& eventClass, const std::string& eventId) {
    m_Handlers.erase({eventClass, eventId});
}

// Returns false for messages that are not calls of the events method. Once it is, the result is
// true on every path, and the caller gets a reply, an error or, for quit, silence.
bool DBusEventServer::Dispatch(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    if (message.member() != QLatin1String(kEventsMethod))
        return false;
    // D-Bus allows a call to leave out the interface, so an empty one is accepted and only a
    // different one is turned away.
    if (!message.interface().isEmpty() && message.interface() != QLatin1String(kEventsInterface)) {
        return false;
    }
    const QList<QVariant> args = message.arguments();
    EventParams request;
    // The order of the tests matters: args[2] is read only once the signature and the count have
    // proved that it exists.
    if (message.signature() != QLatin1String("ssa{s(say)}") || args.size() != 3 ||
        !ReadParams(qvariant_cast<QDBusArgument>(args[2]), request)) {
        connection.send(message.createErrorReply(
            QDBusError::InvalidSignature,
            QStringLiteral("Handle takes (s eventClass, s eventId, a{s(say)} params)")));
        return true;
    }
    const std::string eventClass = args[0].toString().toStdString();
    const std::string eventId = args[1].toString().toStdString();

    auto it = m_Handlers.find({eventClass, eventId});
    if (it == m_Handlers.end()) {
        connection.send(message.createErrorReply(
            QLatin1String(kErrorNotHandled),
            QStringLiteral("no handler for %1/%2").arg(args[0].toString(), args[1].toString())));
        return true;
    }
    // A copy: the handler may remove or replace itself.
    EventHandler handler = it->second;
    EventParams reply;
    // Tells Close that the object's handleMessage is still on the stack, so a handler that closes
    // the server gets deferred deletion instead of destroying the object under its own call.
    m_Dispatching = true;
    const int result = handler(request, reply);
    m_Dispatching = false;
    if (IsQuit(eventClass, eventId)) {
        // The process ends without answering; the caller's call fails when we are gone.
        return true;
    }
    // The handler's code travels as decimal text in the error message: a result of -50 is sent as
    // "-50" and Send parses it back to -50. Any reply parameters the handler filled in are
    // dropped.
    if (result != 0) {
        connection.send(
            message.createErrorReply(QLatin1String(kErrorHandlerFailed), QString::number(result)));
        return true;
    }
    QDBusMessage answer = message.createReply();
    answer << QVariant::fromValue(ToDBus(reply));
    connection.send(answer);
    return true;
}

DBusEventClient::DBusEventClient(QDBusConnection connection, int timeoutMs)
    : m_Connection(std::move(connection)), m_TimeoutMs(timeoutMs) {
    RegisterDBusTypes();
}

// Having no connection, or getting an invalid reply from the bus, counts as not running.
bool DBusEventClient::IsRunning(const std::string& target) const {
    if (!m_Connection.isConnected() || m_Connection.interface() == nullptr)
        return false;
    const QDBusReply<bool> reply = m_Connection.interface()->isServiceRegistered(BusNameOf(target));
    return reply.isValid() && reply.value();
}

// Returns 0 on success, the handler's own code if it failed, or one of the kError values. The
// reply is filled only on success; on every other path the caller finds it empty.
int DBusEventClient::Send(const std::string& target, const std::string& eventClass,
                          const std::string& eventId, const EventParams& request,
                          EventParams& reply) {
    reply.clear();
    if (!m_Connection.isConnected())
        return kErrorTransport;
    QDBusMessage call = QDBusMessage::createMethodCall(
        BusNameOf(target), QLatin1String(kEventsPath), QLatin1String(kEventsInterface),
        QLatin1String(kEventsMethod));
    call << QString::fromStdString(eventClass) << QString::fromStdString(eventId)
         << QVariant::fromValue(ToDBus(request));
    // QDBus::Block waits without running the event loop, so this thread serves no timers or
    // incoming calls until the answer or the timeout arrives.
    const QDBusMessage answer = m_Connection.call(call, QDBus::Block, m_TimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        const QString name = answer.errorName();
        if (name == QLatin1String(kErrorNotHandled))
            return kErrorEventNotHandled;
        if (name == QLatin1String(kErrorHandlerFailed)) {
            const std::string text = answer.errorMessage().trimmed().toStdString();
            int code = 0;
            // The whole text must be a nonzero integer. "-1708" gives -1708, but "12x" stops at
            // the x, and "0" would look like success to the caller, so both end as
            // kErrorTransport.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
            if (ec == std::errc() && end == text.data() + text.size() && code != 0)
                return code;
            return kErrorTransport;
        }
        // The bus itself sends these errors when nobody owns the target name. Other failures, a
        // timeout among them, fall through to kErrorTransport.
        if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            return kErrorProcessNotFound;
        }
        return kErrorTransport;
    }
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 1 ||
        !ReadParams(qvariant_cast<QDBusArgument>(answer.arguments()[0]), reply)) {
        reply.clear();
        return kErrorTransport;
    }
    return 0;
}

DBusNotificationCenter::DBusNotificationCenter(QDBusConnection connection)
    : m_Connection(std::move(connection)) {
    RegisterDBusTypes();
}

DBusNotificationCenter::~DBusNotificationCenter() {
    if (m_Subscribed) {
        // The arguments must match those of the connect call in Observe, or the subscription is
        // not found.
        m_Connection.disconnect(
            QString(), QLatin1String(kNotificationsPath), QLatin1String(kNotificationsInterface),
            QLatin1String(kNotificationsSignal), this, SLOT(OnPosted(QDBusMessage)));
    }
}

// A broadcast without acknowledgement: with no connection the notification is dropped, and the
// poster is not told.
void DBusNotificationCenter::Post(const std::string& name, const std::string& object,
                                  const NotificationInfo& userInfo) {
    if (!m_Connection.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kNotificationsPath),
                                                     QLatin1String(kNotificationsInterface),
                                                     QLatin1String(kNotificationsSignal));
    // a{ss} written entry by entry: a QMap would sort the keys, and observers are promised
    // the poster's order ("msg" first).
    QDBusArgument info;
    // The key and value types are declared up front, so even an empty userInfo goes out as a{ss},
    // the signature OnPosted insists on.
    info.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    for (const auto& [key, value] : userInfo) {
        info.beginMapEntry();
        info << QString::fromStdString(key) << QString::fromStdString(value);
        info.endMapEntry();
    }
    info.endMap();
    signal << QString::fromStdString(name) << QString::fromStdString(object)
           << QVariant::fromValue(info);
    m_Connection.send(signal);
}

// The observer is stored before the subscription is tried, so it is kept even without a bus, and a
// later Observe tries to connect again. One subscription serves all observers.
void DBusNotificationCenter::Observe(const std::string& name, Observer observer) {
    if (!observer)
        return;
    m_Observers.emplace_back(name, std::move(observer));
    if (m_Subscribed || !m_Connection.isConnected())
        return;
    // The empty service name accepts the signal from any sender.
    m_Subscribed = m_Connection.connect(
        QString(), QLatin1String(kNotificationsPath), QLatin1String(kNotificationsInterface),
        QLatin1String(kNotificationsSignal), this, SLOT(OnPosted(QDBusMessage)));
    if (!m_Subscribed)
        std::fprintf(stderr, "cannot observe the session's notifications\n");
}

void DBusNotificationCenter::OnPosted(const QDBusMessage& message) {
    if (message.signature() != QLatin1String("ssa{ss}"))
        return;
    const QList<QVariant> args = message.arguments();
    if (args.size() != 3)
        return;
    const std::string name = args[0].toString().toStdString();
    const std::string object = args[1].toString().toStdString();
    NotificationInfo info;
    // It has to be const: QDBusArgument picks its reading overloads of beginMapEntry, endMapEntry
    // and endMap on a const object and the writing ones otherwise.
    const QDBusArgument map = qvariant_cast<QDBusArgument>(args[2]);
    map.beginMap();
    while (!map.atEnd()) {
        QString key, value;
        map.beginMapEntry();
        map >> key >> value;
        map.endMapEntry();
        info.emplace_back(key.toStdString(), value.toStdString());
    }
    map.endMap();
    // A copy: an observer may add observers.
    const auto observers = m_Observers;
    // An observer registered under an empty name receives every notification; the others need an
    // exact match. They run in the order they were added.
    for (const auto& [wanted, observer] : observers) {
        if (wanted.empty() || wanted == name)
            observer(name, object, info);
    }
}

}  // namespace ink::platform::qt
