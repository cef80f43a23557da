// Server side of the control channel: the event handlers (for now the standard quit) and the
// notifications the service broadcasts to its clients.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Platform.h"

namespace ink::host {

class CTablet;
class CTabletCenter;

class CAEEventHandler {
  public:
    static constexpr const char* kNotificationName = "OnTabletDriverMessage";
    static constexpr const char* kNotificationObject = "InkHost";

    explicit CAEEventHandler(platform::Platform& platform);
    ~CAEEventHandler();
    CAEEventHandler(const CAEEventHandler&) = delete;
    CAEEventHandler& operator=(const CAEEventHandler&) = delete;

    // Opens the event server and installs the quit handler: every tablet is removed, the run
    // loop stops, the device center closes and `onQuit` runs. False when the server cannot
    // be opened (the service then runs without a control channel).
    bool Open(CTabletCenter& center, std::function<void()> onQuit);
    void Close();
    // The quit handler itself; answers nothing.
    int QuitApplication();

    void SendEventRequest(const platform::NotificationInfo& info);
    void SendTabletAdd(const CTablet& tablet);
    void SendTabletRemove(const CTablet& tablet);
    void SendDialFunctionChange(std::int32_t dialIndex, std::int32_t menuId);
    void SendScreenMapMonitorChange(std::uint32_t monitorNumber);
    void SendMonitorConfigChange(std::uint32_t monitorNumber);
    void SendWorkAreaPointComing();

  private:
    platform::Platform& m_Platform;
    CTabletCenter* m_Center = nullptr;
    std::function<void()> m_OnQuit;
    bool m_bQuitInstalled = false;
    bool m_bOpen = false;
};

}  // namespace ink::host
