// USB string-descriptor requests with libusb-1.0, the device found by bus number and address.
#pragma once

#include <memory>

#include "platform/Devices.h"
#include "platform/linux/HidrawNodes.h"

struct libusb_context;

namespace ink::platform::linux_backend {

class LibusbAccess final : public UsbAccess {
  public:
    explicit LibusbAccess(std::shared_ptr<HidrawNodes> nodes);
    ~LibusbAccess() override;
    LibusbAccess(const LibusbAccess&) = delete;
    LibusbAccess& operator=(const LibusbAccess&) = delete;

    // Status on failure: a libusb error code (negative).
    std::unique_ptr<UsbDevice> Open(HidServiceId service, int& status) override;

  private:
    std::shared_ptr<HidrawNodes> m_Nodes;
    libusb_context* m_Context = nullptr;
    int m_InitStatus = 0;
};

}  // namespace ink::platform::linux_backend
