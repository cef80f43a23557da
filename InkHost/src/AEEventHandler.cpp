#include "inkhost/AEEventHandler.h"

#include <string>
#include <utility>

#include "inkhost/Tablet.h"
#include "inkhost/TabletCenter.h"

namespace ink::host {

namespace pf = ink::platform;

namespace {

std::string Decimal(unsigned long long value) {
    return std::to_string(value);
}

}  // namespace

CAEEventHandler::CAEEventHandler(pf::Platform& platform) : m_Platform(platform) {}

CAEEventHandler::~CAEEventHandler() {
    Close();
}

bool CAEEventHandler::Open(CTabletCenter& center, std::function<void()> onQuit) {
    m_Center = &center;
    m_OnQuit = std::move(onQuit);
    if (!m_Platform.eventServer) {
        return false;
    }
    m_bOpen = m_Platform.eventServer->Open();
    m_Platform.eventServer->InstallHandler(
        "aevt", "quit",
        [this](const pf::EventParams&, pf::EventParams&) { return QuitApplication(); });
    m_bQuitInstalled = true;
    return m_bOpen;
}

void CAEEventHandler::Close() {
    if (!m_Platform.eventServer) {
        return;
    }
    if (m_bQuitInstalled) {
        m_Platform.eventServer->RemoveHandler("aevt", "quit");
        m_bQuitInstalled = false;
    }
    if (m_bOpen) {
        m_Platform.eventServer->Close();
        m_bOpen = false;
    }
}

int CAEEventHandler::QuitApplication() {
    // The handler stays installed until the service closes after the loop has returned: it
    // is running right now.
    if (m_Center) {
        m_Center->RemoveAllDevice();
    }
    m_Platform.runLoop->Stop();
    if (m_Center) {
        m_Center->Close();
    }
    if (m_OnQuit) {
        m_OnQuit();
    }
    return 0;
}

void CAEEventHandler::SendEventRequest(const pf::NotificationInfo& info) {
    if (m_Platform.notifications) {
        m_Platform.notifications->Post(kNotificationName, kNotificationObject, info);
    }
}

void CAEEventHandler::SendTabletAdd(const CTablet& tablet) {
    SendEventRequest({{"msg", "addTablet"}, {"TabletPtr", Decimal(tablet.DevicePtr())}});
}

void CAEEventHandler::SendTabletRemove(const CTablet& tablet) {
    SendEventRequest({{"msg", "removeTablet"}, {"TabletPtr", Decimal(tablet.DevicePtr())}});
}

void CAEEventHandler::SendDialFunctionChange(std::int32_t dialIndex, std::int32_t menuId) {
    SendEventRequest({{"msg", "dialFunctionChanged"},
                      {"DialIndex", Decimal(static_cast<std::uint32_t>(dialIndex))},
                      {"MenuId", Decimal(static_cast<std::uint32_t>(menuId))}});
}

void CAEEventHandler::SendScreenMapMonitorChange(std::uint32_t monitorNumber) {
    SendEventRequest({{"msg", "monitorIndexChange"}, {"MonitorNumber", Decimal(monitorNumber)}});
}

void CAEEventHandler::SendMonitorConfigChange(std::uint32_t monitorNumber) {
    SendEventRequest({{"msg", "monitorConfigChange"}, {"MonitorNumber", Decimal(monitorNumber)}});
}

void CAEEventHandler::SendWorkAreaPointComing() {
    SendEventRequest({{"msg", "workAreaPointComing"}});
}

}  // namespace ink::host
