// The hidraw nodes that the device source has attached, shared with the HID and USB backends
// so that they can find the kernel nodes behind a HidServiceId.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/Devices.h"

namespace ink::platform::linux_backend {

struct HidrawNode {
    std::string syspath;     // the hidraw device, /sys/devices/.../hidraw/hidrawN
    std::string devnode;     // /dev/hidrawN
    std::string hidSyspath;  // the parent "hid" device (report_descriptor, input children)
    std::string usbSyspath;  // the parent usb_device; empty without one
    int busnum = 0;
    int devnum = 0;
    std::uint32_t locationId = 0;
    HidServiceProperties properties;
};

// Location id of a USB device: the bus number in bits 24-31, then one hex digit per port of
// the port path ("1.4.2" from the device's `devpath` attribute) from bits 20-23 downwards, the
// root-hub port first; at most six ports (the deepest USB tree), ports above 15 saturate at
// 15. Equal for all interfaces of one device and different between ports.
std::uint32_t UsbLocationId(int busnum, const std::string& portPath);

// Main-loop use only.
class HidrawNodes {
  public:
    HidServiceId Add(HidrawNode node);
    void Remove(HidServiceId id);
    std::optional<HidrawNode> Find(HidServiceId id) const;
    std::optional<HidServiceId> FindBySyspath(const std::string& syspath) const;
    std::map<HidServiceId, HidrawNode> All() const;

  private:
    std::map<HidServiceId, HidrawNode> m_Nodes;
    HidServiceId m_NextId = 1;
};

}  // namespace ink::platform::linux_backend
