// The HID input channel of one tablet interface: exclusive open, the report queue that feeds
// the group's decoding member, and the vendor's channel-switch output reports.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/Devices.h"

namespace ink::host {

class CTablet;

class CHidDeviceInterface {
  public:
    static constexpr std::size_t kQueueDepth = 96;
    static constexpr std::size_t kMaxCookies = 16;
    // Returned by the channel switches when the interface could not be opened.
    static constexpr int kNotOpen = static_cast<int>(0xE00002CDu);

    // Opens `service` exclusively and starts its queue; failures leave the channel inert.
    CHidDeviceInterface(CTablet& owner, platform::HidServiceId service, platform::HidAccess& hid,
                        platform::DeviceNotifier& devices);
    ~CHidDeviceInterface();
    CHidDeviceInterface(const CHidDeviceInterface&) = delete;
    CHidDeviceInterface& operator=(const CHidDeviceInterface&) = delete;

    // Collects the cookies of the first 16 input-report elements and the primary flag;
    // returns the number of input-report elements.
    int GetHidElementCookie();
    void OpenHidQueueInterface();
    // Hands one queued report to the member of the group that decodes it.
    void HidDataQueueCallback(const std::uint8_t* report, std::size_t length);

    int SwitchHidDataPenChannel(std::uint8_t mode) { return SwitchChannel(1, mode); }
    int SwitchHidDataKeyChannel(std::uint8_t mode) { return SwitchChannel(2, mode); }
    int SwitchHidDataTouchpadChannel(std::uint8_t mode) { return SwitchChannel(3, mode); }

    bool IsPrimary() const { return m_bPrimary; }
    bool IsOpen() const { return m_Device != nullptr; }
    const std::array<std::uint32_t, kMaxCookies>& ElementCookies() const { return m_Cookies; }

  private:
    int SwitchChannel(std::uint8_t channel, std::uint8_t mode);

    CTablet& m_Owner;
    platform::HidServiceId m_Service;
    platform::DeviceNotifier& m_Devices;
    std::unique_ptr<platform::HidDevice> m_Device;
    std::array<std::uint32_t, kMaxCookies> m_Cookies{};
    bool m_bPrimary = false;
};

}  // namespace ink::host
