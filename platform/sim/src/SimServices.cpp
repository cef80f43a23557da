// The simulator log, the in-process transport and notifications, and the in-memory config.
#include <cstdio>

#include "platform/sim/SimWorld.h"

namespace ink::platform::sim {

// A null handle means no log: the path was empty or could not be opened. WriteLine then drops its
// lines silently, and IsOpen tells the difference.
struct SimLog::File {
    std::FILE* handle = nullptr;
};

SimLog::SimLog(const std::string& path) : m_File(std::make_unique<File>()) {
    // Mode "w" empties an existing file, so each SimLog starts a fresh log.
    if (!path.empty())
        m_File->handle = std::fopen(path.c_str(), "w");
}

SimLog::~SimLog() {
    if (m_File->handle != nullptr)
        std::fclose(m_File->handle);
}

void SimLog::WriteLine(const std::string& jsonObject) {
    if (m_File->handle == nullptr)
        return;
    std::fwrite(jsonObject.data(), 1, jsonObject.size(), m_File->handle);
    std::fputc('\n', m_File->handle);
    // Flushed per line, so a reader can follow the log live and a crash loses no finished line.
    std::fflush(m_File->handle);
}

bool SimLog::IsOpen() const {
    return m_File->handle != nullptr;
}

bool SimEventTransport::Open() {
    m_Open = true;
    return true;
}

void SimEventTransport::Close() {
    m_Open = false;
}

void SimEventTransport::InstallHandler(const std::string& eventClass, const std::string& eventId,
                                       EventHandler handler) {
    // A second handler for the same class and id replaces the first.
    m_Handlers[{eventClass, eventId}] = std::move(handler);
}

void SimEventTransport::RemoveHandler(const std::string& eventClass, const std::string& eventId) {
    m_Handlers.erase({eventClass, eventId});
}

// The one in-process server answers for every name while it is open.
bool SimEventTransport::IsRunning(const std::string& /*target*/) const {
    return m_Open;
}

// Calls the handler directly on the caller's stack and returns its status, with `reply` already
// filled. A missing and an empty handler give the same status.
int SimEventTransport::Send(const std::string& /*target*/, const std::string& eventClass,
                            const std::string& eventId, const EventParams& request,
                            EventParams& reply) {
    constexpr int kEventNotHandled = -1708;
    const auto it = m_Handlers.find({eventClass, eventId});
    if (it == m_Handlers.end() || !it->second)
        return kEventNotHandled;
    auto handler = it->second;  // the handler may replace itself
    return handler(request, reply);
}

void SimNotificationCenter::Post(const std::string& name, const std::string& object,
                                 const NotificationInfo& userInfo) {
    // Recorded before any observer runs, so nested posts appear after the one that caused them.
    m_Posted.push_back({name, object, userInfo});
    const auto observers = m_Observers;  // an observer may add observers
    // Walks the copy, so an observer added during this post hears only later ones. Matching is by
    // name; the object is passed on but not compared.
    for (const auto& [observed, observer] : observers) {
        if (observed == name && observer)
            observer(name, object, userInfo);
    }
}

void SimNotificationCenter::Observe(const std::string& name, Observer observer) {
    m_Observers.emplace_back(name, std::move(observer));
}

std::string SimConfig::Get(const std::string& name, const std::string& fallback) const {
    const auto it = m_Values.find(name);
    // The fallback is for absent names only. A stored empty value is returned as it is.
    return it == m_Values.end() ? fallback : it->second;
}

}  // namespace ink::platform::sim
