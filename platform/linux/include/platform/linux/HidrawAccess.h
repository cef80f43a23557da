// The HID report channel on hidraw: non-blocking reads on the main loop, output reports with a
// bounded wait, and exclusive use by grabbing the evdev nodes of the same HID device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Devices.h"
#include "platform/RunLoop.h"
#include "platform/linux/HidrawNodes.h"

struct udev;

namespace ink::platform::linux_backend {

class HidrawDevice final : public HidDevice {
  public:
    // Owns `fd` (opened non-blocking) and the grabbed evdev descriptors, which are released
    // and closed with the device.
    HidrawDevice(RunLoop& loop, int fd, std::vector<int> grabbedEvdev = {});
    ~HidrawDevice() override;
    HidrawDevice(const HidrawDevice&) = delete;
    HidrawDevice& operator=(const HidrawDevice&) = delete;

    // `depth` is not used: the kernel keeps up to 64 reports per open hidraw node.
    bool StartQueue(std::size_t depth, ReportCallback onReport) override;
    // Writes the report id and then `data`, unless `data` already begins with the id (the
    // whole report as the HID layer sees it). Returns 0 or a negative errno; -ETIMEDOUT when
    // the write has not finished within `timeoutMs`.
    int SetOutputReport(std::uint8_t reportId, const std::uint8_t* data, std::size_t length,
                        std::uint32_t timeoutMs) override;

  private:
    void OnReadable();

    RunLoop& m_Loop;
    int m_Fd;
    std::vector<int> m_Grabbed;
    RunLoop::SourceId m_Source = 0;
    ReportCallback m_OnReport;
    std::vector<std::uint8_t> m_Buffer;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};

// Writes `bytes` to `fd` on a helper thread and waits at most `timeoutMs` for it.
int WriteWithTimeout(int fd, std::vector<std::uint8_t> bytes, std::uint32_t timeoutMs);

class HidrawAccess final : public HidAccess {
  public:
    HidrawAccess(RunLoop& loop, std::shared_ptr<HidrawNodes> nodes);
    ~HidrawAccess() override;
    HidrawAccess(const HidrawAccess&) = delete;
    HidrawAccess& operator=(const HidrawAccess&) = delete;

    std::unique_ptr<HidDevice> Open(HidServiceId service, int& status, bool& pluginFailed) override;

    // The evdev nodes (/dev/input/eventN) the kernel made for one hid device.
    std::vector<std::string> EvdevNodes(const std::string& hidSyspath) const;

  private:
    RunLoop& m_Loop;
    std::shared_ptr<HidrawNodes> m_Nodes;
    udev* m_Udev;
};

}  // namespace ink::platform::linux_backend
