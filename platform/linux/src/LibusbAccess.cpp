/*
 * Opens the USB device behind a service id through libusb and reads raw string descriptors from
 * it. Open looks the id up in the shared node table, sets up the libusb context if there is none
 * yet, and finds the device by bus number and address. The returned object owns its handle and
 * must be destroyed before the LibusbAccess that made it, whose destructor ends the context.
 */
#include "platform/linux/LibusbAccess.h"

#include <libusb.h>

#include <algorithm>

namespace ink::platform::linux_backend {

namespace {

// libusb takes 0 as "no timeout"; a finite value keeps a silent device from blocking the caller
// for good.
constexpr unsigned kControlTimeoutMs = 1000;
// bmRequestType: device to host, standard request, recipient device.
constexpr std::uint8_t kDeviceToHostStandardDevice = 0x80;

class LibusbDevice final : public UsbDevice {
  public:
    LibusbDevice(libusb_device_handle* handle, std::uint32_t locationId)
        : m_Handle(handle), m_LocationId(locationId) {}
    ~LibusbDevice() override { libusb_close(m_Handle); }
    LibusbDevice(const LibusbDevice&) = delete;
    LibusbDevice& operator=(const LibusbDevice&) = delete;

    std::uint32_t LocationId() const override { return m_LocationId; }

    // A raw standard request rather than libusb_get_string_descriptor: these tablets put
    // binary parameters into string descriptors and answer language id 0.
    int GetStringDescriptor(std::uint8_t index, std::uint8_t* buffer, std::size_t capacity,
                            std::size_t& transferred) override {
        // Cleared first so that a failed request leaves a count of 0. A null buffer is accepted
        // only with zero capacity.
        transferred = 0;
        if (!buffer && capacity)
            return LIBUSB_ERROR_INVALID_PARAM;
        // The request's length field has 16 bits, so a larger capacity is capped instead of
        // wrapping round.
        const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(capacity, 0xFFFF));
        // The high byte of the value field is the descriptor type (3, string) and the low byte the
        // index: index 2 is sent as 0x0302. The reply includes the descriptor's own two header
        // bytes.
        const int n = libusb_control_transfer(
            m_Handle, kDeviceToHostStandardDevice, LIBUSB_REQUEST_GET_DESCRIPTOR,
            static_cast<std::uint16_t>(0x0300 | index), 0, buffer, length, kControlTimeoutMs);
        if (n < 0)
            return n;
        transferred = static_cast<std::size_t>(n);
        return 0;
    }

  private:
    libusb_device_handle* m_Handle;
    std::uint32_t m_LocationId;
};

}  // namespace

LibusbAccess::LibusbAccess(std::shared_ptr<HidrawNodes> nodes) : m_Nodes(std::move(nodes)) {}

LibusbAccess::~LibusbAccess() {
    if (m_Context)
        libusb_exit(m_Context);
}

std::unique_ptr<UsbDevice> LibusbAccess::Open(HidServiceId service, int& status) {
    status = 0;
    const auto node = m_Nodes->Find(service);
    if (!node || node->usbSyspath.empty()) {
        status = LIBUSB_ERROR_NO_DEVICE;
        return nullptr;
    }
    // Initialised on first use, so that a process without tablets never scans the bus.
    if (!m_Context && m_InitStatus == 0) {
        // A failure stays in m_InitStatus, so later calls return the same error without trying
        // again.
        m_InitStatus = libusb_init(&m_Context);
        if (m_InitStatus != 0)
            m_Context = nullptr;
    }
    if (!m_Context) {
        status = m_InitStatus ? m_InitStatus : LIBUSB_ERROR_OTHER;
        return nullptr;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_Context, &list);
    if (count < 0) {
        status = static_cast<int>(count);
        return nullptr;
    }
    libusb_device_handle* handle = nullptr;
    // Stands as the result when no listed device matches, for instance after an unplug; a match
    // overwrites it with libusb_open's result.
    status = LIBUSB_ERROR_NO_DEVICE;
    for (ssize_t i = 0; i < count; ++i) {
        if (libusb_get_bus_number(list[i]) == node->busnum &&
            libusb_get_device_address(list[i]) == node->devnum) {
            status = libusb_open(list[i], &handle);
            break;
        }
    }
    // Drops the list's device references too; an opened handle holds its own, so it outlives the
    // list.
    libusb_free_device_list(list, 1);
    if (status != 0 || !handle)
        return nullptr;
    return std::make_unique<LibusbDevice>(handle, node->locationId);
}

}  // namespace ink::platform::linux_backend
