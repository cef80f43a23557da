// Request/reply event transport (named, typed byte parameters) and broadcast notifications.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ink::platform {

struct Descriptor {
    std::string type;  // four characters, e.g. "prop", "vers"
    std::vector<std::uint8_t> bytes;
};

// Keyword (four characters, e.g. "msgh", "parm", "----") → descriptor.
using EventParams = std::map<std::string, Descriptor>;

// A handler fills `reply` and returns 0, or returns a non-zero error (the caller then sees
// a failure). The standard quit event ends the process without a reply.
using EventHandler = std::function<int(const EventParams& request, EventParams& reply)>;

class EventServer {
  public:
    virtual ~EventServer() = default;
    // Claims the process's name on the transport and starts receiving on the main loop.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual void InstallHandler(const std::string& eventClass, const std::string& eventId,
                                EventHandler handler) = 0;
    virtual void RemoveHandler(const std::string& eventClass, const std::string& eventId) = 0;
};

class EventClient {
  public:
    virtual ~EventClient() = default;
    // True when some process owns `target` (a process name such as "InkHost").
    virtual bool IsRunning(const std::string& target) const = 0;
    // Sends one event and waits for its reply; 0 on success, else a transport error.
    virtual int Send(const std::string& target, const std::string& eventClass,
                     const std::string& eventId, const EventParams& request,
                     EventParams& reply) = 0;
};

// User information of a notification, in insertion order ("msg" first).
using NotificationInfo = std::vector<std::pair<std::string, std::string>>;

class NotificationCenter {
  public:
    virtual ~NotificationCenter() = default;
    virtual void Post(const std::string& name, const std::string& object,
                      const NotificationInfo& userInfo) = 0;
    using Observer = std::function<void(const std::string& name, const std::string& object,
                                        const NotificationInfo& userInfo)>;
    virtual void Observe(const std::string& name, Observer observer) = 0;
};

}  // namespace ink::platform
