// The event transport and the distributed notifications on the session bus (QtDBus).
// Wire contracts: docs/transport.md.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QObject>

#include "platform/Transport.h"

class QDBusMessage;

namespace ink::platform::qt {

// Receives Handle(s eventClass, s eventId, a{s(say)} params) -> a{s(say)} on
// org.inkdriver.<process> at /org/inkdriver/Events. Requests arrive on the main loop, one
// at a time; the reply is sent when the handler returns.
class DBusEventServer final : public EventServer {
  public:
    explicit DBusEventServer(std::string processName,
                             QDBusConnection connection = QDBusConnection::sessionBus());
    ~DBusEventServer() override;

    bool Open() override;
    void Close() override;
    void InstallHandler(const std::string& eventClass, const std::string& eventId,
                        EventHandler handler) override;
    void RemoveHandler(const std::string& eventClass, const std::string& eventId) override;

    // The bus name this server claims, e.g. "org.inkdriver.InkHost".
    QString BusName() const;
    bool IsOpen() const { return m_Open; }

  private:
    class Object;
    friend class Object;
    bool Dispatch(const QDBusMessage& message, const QDBusConnection& connection);

    std::string m_ProcessName;
    QDBusConnection m_Connection;
    std::unique_ptr<Object> m_Object;
    std::map<std::pair<std::string, std::string>, EventHandler> m_Handlers;
    bool m_Open = false;
    bool m_Dispatching = false;
};

// Sends events to other processes of the session, blocking until the reply.
class DBusEventClient final : public EventClient {
  public:
    explicit DBusEventClient(QDBusConnection connection = QDBusConnection::sessionBus(),
                             int timeoutMs = 30000);
    bool IsRunning(const std::string& target) const override;
    // 0, or -1708 (no handler), -600 (target not running), the handler's non-zero result,
    // -1 (no bus, no reply, malformed reply).
    int Send(const std::string& target, const std::string& eventClass, const std::string& eventId,
             const EventParams& request, EventParams& reply) override;

  private:
    QDBusConnection m_Connection;
    int m_TimeoutMs;
};

// Posted(s name, s object, a{ss} userInfo) on /org/inkdriver/Notifications, interface
// org.inkdriver.Notifications1, from any sender of the session. userInfo keeps its order.
class DBusNotificationCenter final : public QObject, public NotificationCenter {
    Q_OBJECT
  public:
    explicit DBusNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus());
    ~DBusNotificationCenter() override;

    void Post(const std::string& name, const std::string& object,
              const NotificationInfo& userInfo) override;
    // An empty name observes every notification.
    void Observe(const std::string& name, Observer observer) override;

  private Q_SLOTS:
    void OnPosted(const QDBusMessage& message);

  private:
    QDBusConnection m_Connection;
    bool m_Subscribed = false;
    std::vector<std::pair<std::string, Observer>> m_Observers;
};

}  // namespace ink::platform::qt
