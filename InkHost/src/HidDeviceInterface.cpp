#include "inkhost/HidDeviceInterface.h"

#include <cstdio>

#include "inkhost/Tablet.h"

namespace ink::host {

namespace pf = ink::platform;

CHidDeviceInterface::CHidDeviceInterface(CTablet& owner, pf::HidServiceId service,
                                         pf::HidAccess& hid, pf::DeviceNotifier& devices)
    : m_Owner(owner), m_Service(service), m_Devices(devices) {
    int status = 0;
    bool pluginFailed = false;
    m_Device = hid.Open(service, status, pluginFailed);
    if (!m_Device) {
        if (pluginFailed) {
            std::fprintf(stderr, "Unable to create a hid plug-in (%08x)\n",
                         static_cast<unsigned>(status));
        }
        // A device held by another client opens without a word.
        return;
    }
    OpenHidQueueInterface();
}

// The queue callback is dropped with the device.
CHidDeviceInterface::~CHidDeviceInterface() = default;

int CHidDeviceInterface::GetHidElementCookie() {
    m_Cookies.fill(0);
    m_bPrimary = false;
    const std::optional<pf::HidServiceProperties> props = m_Devices.Properties(m_Service);
    if (!props || !props->hasElements) {
        return 0;
    }
    const auto& elements = props->inputReportElements;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i < kMaxCookies) {
            m_Cookies[i] = elements[i].elementCookie;
        }
        // The pen interface is the one with the vendor's pen report id.
        if ((elements[i].reportId == 9 && m_Owner.idVendor == kVendorPen) ||
            (elements[i].reportId == 7 && m_Owner.idVendor == kVendorString)) {
            m_bPrimary = true;
        }
    }
    return static_cast<int>(elements.size());
}

void CHidDeviceInterface::OpenHidQueueInterface() {
    // Every report of the interface reaches the queue whole; the cookies name the elements
    // for diagnostics and for backends that filter by element.
    GetHidElementCookie();
    m_Device->StartQueue(kQueueDepth, [this](const std::uint8_t* report, std::size_t length) {
        HidDataQueueCallback(report, length);
    });
}

void CHidDeviceInterface::HidDataQueueCallback(const std::uint8_t* report, std::size_t length) {
    if (CTablet* decoder = m_Owner.GetOverlapDevice()) {
        decoder->HidDataProcess(report, length);
    }
}

int CHidDeviceInterface::SwitchChannel(std::uint8_t channel, std::uint8_t mode) {
    const std::uint8_t buffer[9] = {0x09, channel, mode, 0, 0, 0, 0, 0, 0};
    const int status =
        m_Device ? m_Device->SetOutputReport(9, buffer, sizeof buffer, 1000) : kNotOpen;
    if (status != 0) {
        std::puts("hid report error ");
    }
    return status;
}

}  // namespace ink::host
