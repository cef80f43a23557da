// A fresh service on the simulated machine, and small device descriptions for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "inkhost/AEEventHandler.h"
#include "inkhost/Tablet.h"
#include "inkhost/TabletCenter.h"
#include "platform/sim/SimWorld.h"

namespace ink::host::test {

namespace sim = ink::platform::sim;

// Capability block of a 0x3D5B tablet as descriptor 20 carries it.
struct PenCaps {
    // Width and height take two bytes each in the narrow form and three in the wide one. A value
    // above 65535 therefore needs the wide form, or its upper bits are lost.
    std::uint32_t width = 15240;
    std::uint32_t height = 9525;
    std::uint16_t pressure = 8191;
    std::uint16_t lineScanSpeed = 200;
    std::uint8_t penButtons = 2;
    std::uint8_t hotKeys = 0;
    std::uint8_t touch = 0;
    std::uint8_t dials = 0;
    std::uint8_t softKeys = 0;
};

// A USB string descriptor starts with its total length and the type 3. The length counts these two
// bytes, so a payload of 4 bytes gives 6. The length is a single byte, which limits the payload to
// 253.
inline std::vector<std::uint8_t> Descriptor(std::initializer_list<std::uint8_t> payload) {
    std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + payload.size()), 3};
    d.insert(d.end(), payload);
    return d;
}

// Appends the low byte first and drops what does not fit: 15240 is 0x3B88 and in two bytes becomes
// 0x88, 0x3B.
inline void PutLE(std::vector<std::uint8_t>& d, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The length starts as 0 and is filled in at the end, because it depends on the form: 2 + 4 × 2 +
// 5 = 15 bytes when narrow, 17 when wide.
inline std::vector<std::uint8_t> CapabilityDescriptor(const PenCaps& c, bool wide) {
    std::vector<std::uint8_t> d{0, 3};
    PutLE(d, c.width, wide ? 3 : 2);
    PutLE(d, c.height, wide ? 3 : 2);
    PutLE(d, c.pressure, 2);
    PutLE(d, c.lineScanSpeed, 2);
    // The order of this list is the byte order in the descriptor, so it must match what the
    // decoder expects.
    for (std::uint8_t b : {c.penButtons, c.hotKeys, c.touch, c.dials, c.softKeys})
        d.push_back(b);
    d[0] = static_cast<std::uint8_t>(d.size());
    return d;
}

// A 0x3D5B tablet: interface 0 carries the pen (report id 9), the others keys and touch.
inline sim::SimDeviceDescription PenTablet(std::int32_t product = 0x0001, bool wide = false,
                                           PenCaps caps = {}, std::size_t interfaces = 1,
                                           std::uint32_t location = 0x14100000) {
    sim::SimDeviceDescription d;
    d.name = "Test Tablet";
    d.idVendor = kVendorPen;
    d.idProduct = product;
    // Tests that need separate tablets must pass different locations. A second plug with the same
    // product and location joins the existing group.
    d.locationId = location;
    d.interfaces.push_back({"Test Tablet Pen", true, {{9, 1}}});
    // Report ids follow the index: interface 1 gets id 3 and interface 2 gets id 4, which keeps
    // them apart from the pen's id 9.
    for (std::size_t i = 1; i < interfaces; ++i) {
        d.interfaces.push_back(
            {"Test Tablet Other", true, {{static_cast<std::int32_t>(2 + i), 1}}});
    }
    // This flag announces the form of descriptor 20, so both are built from the same argument. If
    // they disagreed, the sizes would be read at the wrong offsets.
    d.stringDescriptors[22] = Descriptor({static_cast<std::uint8_t>(wide ? 1 : 0)});
    d.stringDescriptors[20] = CapabilityDescriptor(caps, wide);
    d.stringDescriptors[21] = Descriptor({0x02, 0x01, 0x00, 0x00});
    return d;
}

// A 0x5543 pen display with string-parameter descriptors.
inline sim::SimDeviceDescription StringDisplay(std::int32_t product = 0x0047,
                                               std::uint32_t location = 0x14B00000) {
    // The values in descriptor 100 are stored low byte first: 0x80, 0xE5 is 0xE580 = 58752, 0x18,
    // 0x81 is 0x8118 = 33048, and 0xFF, 0x1F is 0x1FFF = 8191.
    sim::SimDeviceDescription d;
    d.name = "Test Display";
    d.idVendor = kVendorString;
    d.idProduct = product;
    d.locationId = location;
    d.interfaces.push_back({"Test Display Pen", true, {{7, 1}}});
    d.interfaces.push_back({"Test Display Keys", true, {{5, 1}, {6, 2}}});
    // Width 58752, height 33048, 2 buttons, pressure 8191, line scan speed 200.
    d.stringDescriptors[100] =
        Descriptor({0x80, 0xE5, 0x18, 0x81, 0x02, 0x00, 0xFF, 0x1F, 0xC8, 0x00});
    d.stringDescriptors[122] = Descriptor({0x00, 0x08, 0x00});
    d.stringDescriptors[123] = Descriptor({0x01, 0x00});
    return d;
}

// The order of the members matters. The event handler and the center are built from the platform,
// so it comes first, and destruction in reverse order lets them go before it.
struct Service {
    sim::SimTestPlatform sim;
    CAEEventHandler events{sim.platform};
    CTabletCenter center{sim.platform, events};

    // One display is in place before the center opens. Tests of display changes replace it later.
    Service() { sim.world->SetDisplays({{1, {0, 0, 1920, 1080}, 0x1001, 0}}); }
    sim::SimWorld& World() { return *sim.world; }

    // Opens the center and runs what arrival queued.
    void Open() {
        // A failed assertion leaves this helper but not the test that called it, so the test
        // continues with a closed center.
        ASSERT_TRUE(center.Open());
        sim.loop->RunPending();
    }
    // Runs the loop, so the arrival has been handled on return. To queue several devices for one
    // pass, call the world's own Plug instead.
    std::uint64_t Plug(const sim::SimDeviceDescription& d) {
        const std::uint64_t id = World().Plug(d);
        sim.loop->RunPending();
        return id;
    }
    // Selects by the first userInfo pair, which holds the message name. The pointers refer to the
    // recorded list, so use them before anything more is posted or the list is cleared.
    std::vector<const sim::RecordedNotification*> Messages(const std::string& msg) const {
        std::vector<const sim::RecordedNotification*> out;
        for (const auto& n : sim.notifications->Posted()) {
            if (!n.userInfo.empty() && n.userInfo.front().second == msg)
                out.push_back(&n);
        }
        return out;
    }
};

// A tablet object on its own, for decoding and pointer tests: primary, 0x3D5B, narrow
// reports, 10000 × 5000 tablet units, pressure 8191, mapped onto (0, 0, 1920, 1080).
struct TabletFixture {
    sim::SimTestPlatform sim;
    CAEEventHandler events{sim.platform};
    CTabletCenter center{sim.platform, events};
    // Declared last and so destroyed first, while the center it was created with still exists.
    std::unique_ptr<CTablet> tablet;

    explicit TabletFixture(bool penDisplay = false) {
        // This fixture never opens its center, so the event sink is connected by hand.
        sim.platform.events->Connect();
        if (penDisplay) {
            tablet = std::make_unique<CTabletMonitor>(center, 0x2000);
        } else {
            tablet = std::make_unique<CTablet>(center, 0x2000);
        }
        CTablet& t = *tablet;
        // No device is plugged and no identification runs, so the values it would supply are
        // filled in here.
        t.idVendor = kVendorPen;
        t.idProduct = 0x0001;
        t.m_bPrimary = true;
        t.Width = 10000;
        t.Height = 5000;
        t.Pressure = 8191;
        t.HotKeyCount = 8;
        t.SoftKeyCount = 4;
        t.ApplyDefaultSettings();
        t.MonitorLeft = 0;
        t.MonitorTop = 0;
        t.MonitorRight = 1920;
        t.MonitorBottom = 1080;
    }
    const std::vector<sim::RecordedEvent>& Events() const { return sim.world->Events(); }
    // Passes the bytes straight to the tablet, without a simulated device, the loop or the
    // grouping of interfaces in between.
    void Report(std::initializer_list<std::uint8_t> bytes) {
        const std::vector<std::uint8_t> r(bytes);
        tablet->HidDataProcess(r.data(), r.size());
    }
    // Narrow 0x3D5B pen report.
    void Pen(std::uint8_t status, std::uint16_t x, std::uint16_t y, std::uint16_t pressure = 0) {
        // Nine bytes: report id, 0x41, status, then x, y and pressure with the low byte first. For
        // x = 5000, which is 0x1388, the bytes are 0x88, 0x13.
        Report({9, 0x41, status, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8),
                static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y >> 8),
                static_cast<std::uint8_t>(pressure), static_cast<std::uint8_t>(pressure >> 8)});
    }
};

// A hot cell that records what it was played with.
struct RecordingCell : CHotCell {
    // The log is held by reference, so cells of one test can share it and show the order across
    // buttons. It must exist whenever a cell is played.
    RecordingCell(std::vector<std::string>& log, std::string name)
        : m_Log(log), m_Name(std::move(name)) {}
    void PlayAction(std::uint8_t flag) override {
        // Joins name and flag, so a press of "side1" is logged as "side1:1" and its release as
        // "side1:0".
        m_Log.push_back(m_Name + ":" + std::to_string(flag));
    }
    std::vector<std::string>& m_Log;
    std::string m_Name;
};

}  // namespace ink::host::test
