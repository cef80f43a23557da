// HID device discovery, USB string descriptors and the HID report channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ink::platform {

// Opaque name of one HID interface while it is attached.
using HidServiceId = std::uint64_t;

struct InputReportElement {
    std::int32_t reportId;
    std::uint32_t elementCookie;
};

// Registry properties of one HID interface and of the USB device it belongs to.
struct HidServiceProperties {
    std::string product;  // "Product" of the HID interface
    std::int32_t idVendor = 0;
    std::int32_t idProduct = 0;
    bool hasElements = false;  // "Elements" and "InputReportElements" present
    std::vector<InputReportElement> inputReportElements;
};

enum class MatchResult { Device, Empty, Invalidated };

// Device arrival and removal. Arrivals are collected in a first-match iterator that the
// core drains; the notification fires again only once the iterator has been drained.
class DeviceNotifier {
  public:
    virtual ~DeviceNotifier() = default;

    // Starts watching. `onMatched` runs on the main loop when new devices are pending.
    virtual bool Start(std::function<void()> onMatched) = 0;
    virtual void Stop() = 0;
    // Takes the next pending device. Invalidated: the iterator lost track of arrivals and
    // must be reset, after which every attached device is pending again.
    virtual MatchResult Next(HidServiceId& service) = 0;
    virtual void Reset() = 0;

    // Properties of the interface and of its USB device; empty when it has no USB parent
    // (or has gone meanwhile).
    virtual std::optional<HidServiceProperties> Properties(HidServiceId service) = 0;

    // Interest in one interface: `onMessage` receives platform messages for it, among them
    // kMessageServiceIsTerminated. Returns a token for RemoveInterest, 0 on failure.
    virtual std::uint64_t AddInterest(HidServiceId service,
                                      std::function<void(std::uint32_t message)> onMessage) = 0;
    virtual void RemoveInterest(std::uint64_t token) = 0;
};

constexpr std::uint32_t kMessageServiceIsTerminated = 0xE0000010;

// The USB device of one HID interface.
class UsbDevice {
  public:
    virtual ~UsbDevice() = default;
    virtual std::uint32_t LocationId() const = 0;
    // Control request bmRequestType 0x80, GET_DESCRIPTOR, wValue 0x0300 | index, wIndex 0,
    // wLength `capacity`. Returns 0 on success and the bytes transferred in `transferred`.
    virtual int GetStringDescriptor(std::uint8_t index, std::uint8_t* buffer, std::size_t capacity,
                                    std::size_t& transferred) = 0;
};

class UsbAccess {
  public:
    virtual ~UsbAccess() = default;
    // Opens the USB device of an interface; on failure null and a platform status.
    virtual std::unique_ptr<UsbDevice> Open(HidServiceId service, int& status) = 0;
};

// One HID interface, opened for exclusive use.
class HidDevice {
  public:
    virtual ~HidDevice() = default;
    // Delivers every input report whole, in arrival order, on the main loop. `onReport`
    // must not outlive the device; it is dropped when the device is destroyed.
    using ReportCallback = std::function<void(const std::uint8_t* report, std::size_t length)>;
    virtual bool StartQueue(std::size_t depth, ReportCallback onReport) = 0;
    // Output report with its report id; returns 0 on success.
    virtual int SetOutputReport(std::uint8_t reportId, const std::uint8_t* data, std::size_t length,
                                std::uint32_t timeoutMs) = 0;
};

class HidAccess {
  public:
    virtual ~HidAccess() = default;
    // Opens an interface for exclusive use (seize). Null on failure with a platform status;
    // `pluginFailed` tells a missing driver interface apart from a device held elsewhere.
    virtual std::unique_ptr<HidDevice> Open(HidServiceId service, int& status,
                                            bool& pluginFailed) = 0;
};

}  // namespace ink::platform
