// Device arrival and removal from libudev: the hidraw subsystem, enumerated at start and
// watched through a udev monitor whose socket is a source of the main loop.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Devices.h"
#include "platform/RunLoop.h"
#include "platform/linux/HidrawNodes.h"

struct udev;
struct udev_device;
struct udev_monitor;

namespace ink::platform::linux_backend {

class UdevDeviceSource final : public DeviceNotifier {
  public:
    UdevDeviceSource(RunLoop& loop, std::shared_ptr<HidrawNodes> nodes);
    ~UdevDeviceSource() override;
    UdevDeviceSource(const UdevDeviceSource&) = delete;
    UdevDeviceSource& operator=(const UdevDeviceSource&) = delete;

    bool Start(std::function<void()> onMatched) override;
    void Stop() override;
    MatchResult Next(HidServiceId& service) override;
    void Reset() override;
    std::optional<HidServiceProperties> Properties(HidServiceId service) override;
    std::uint64_t AddInterest(HidServiceId service,
                              std::function<void(std::uint32_t message)> onMessage) override;
    void RemoveInterest(std::uint64_t token) override;

    // Reads what the core needs of one hidraw device and its parents (no udev monitor
    // involved). Public for tests and tools.
    static std::optional<HidrawNode> DescribeHidraw(udev_device* hidraw);

  private:
    void OnMonitorReadable();
    void Enumerate();
    void Attach(udev_device* hidraw);
    void Detach(const std::string& syspath);
    void Signal();

    RunLoop& m_Loop;
    std::shared_ptr<HidrawNodes> m_Nodes;
    udev* m_Udev = nullptr;
    udev_monitor* m_Monitor = nullptr;
    RunLoop::SourceId m_Source = 0;
    std::function<void()> m_OnMatched;
    std::deque<HidServiceId> m_Pending;
    bool m_Armed = true;
    bool m_Invalidated = false;
    struct Interest {
        HidServiceId service;
        std::function<void(std::uint32_t)> onMessage;
    };
    std::map<std::uint64_t, Interest> m_Interests;
    std::uint64_t m_NextToken = 1;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};

}  // namespace ink::platform::linux_backend
