// Identification: capabilities from the string descriptors and the channel switches.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HostFixture.h"

namespace ink::host::test {
namespace {

// Returns whatever device is first in the list, or nullptr when nothing was plugged. It doesn't
// check m_bPrimary, so a test that needs a primary tablet has to assert that flag itself.
CTablet* Primary(Service& s) {
    return s.center.GetDeviceCount() > 0 ? s.center.FindDevicePtr(0) : nullptr;
}

// Builds the full nine bytes expected for one switch. The report id 0x09 is the first byte,
// because the recorded bytes are compared with the id included, and the last six bytes stay zero.
std::vector<std::uint8_t> Switch(std::uint8_t channel, std::uint8_t mode) {
    return {0x09, channel, mode, 0, 0, 0, 0, 0, 0};
}

// Every shipped device file identifies as its "capabilities" block says.
TEST(Identification, EveryDeviceFileDecodesToItsCapabilities) {
    // INK_SOURCE_DATA_DIR has to be a string literal supplied by the build, so the test reads the
    // files from the source tree whatever the working directory is.
    const std::filesystem::path dir = std::filesystem::path(INK_SOURCE_DATA_DIR) / "devices";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".json")
            continue;
        // The trace names the file in a failure message. A failing ASSERT leaves the whole test,
        // so the files after a broken one are not examined in that run.
        SCOPED_TRACE(entry.path().filename().string());
        std::string error;
        const auto device = sim::LoadDeviceFile(entry.path().string(), error);
        ASSERT_TRUE(device) << error;
        // The capability block is optional in a loaded device, so its presence is asserted before
        // it is dereferenced on the next line.
        ASSERT_TRUE(device->capabilities);
        const sim::SimCapabilities& caps = *device->capabilities;
        ++files;

        // A new service for each file keeps the tablet under test at index 0 and starts the slept
        // time and the recorded reports from nothing.
        Service s;
        s.Open();
        const std::uint64_t id = s.Plug(*device);
        CTablet* t = Primary(s);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(t->m_bPrimary);
        // Each interface of the device gets its own tablet object, so a device with two interfaces
        // counts two here.
        EXPECT_EQ(s.center.TabletObjectCount(), device->interfaces.size());
        EXPECT_EQ(t->m_LocationId, device->locationId);
        EXPECT_EQ(t->m_bWideReport != 0, caps.wideReport);
        EXPECT_EQ(t->DeviceType, device->kind == "pen-display" ? 1 : 0);

        HARDWAREINFO hw;
        t->GetHardwareInfo(&hw);
        EXPECT_EQ(hw.DevicePtr, 0u);
        EXPECT_EQ(hw.Width, caps.width);
        EXPECT_EQ(hw.Height, caps.height);
        EXPECT_EQ(hw.Pressure, caps.pressure);
        EXPECT_EQ(hw.LineScanSpeed, caps.lineScanSpeed);
        EXPECT_EQ(hw.PenButtons, caps.penButtons);
        EXPECT_EQ(hw.HotKeyCount, caps.hotKeys);
        EXPECT_EQ(hw.SoftKeyCount, caps.softKeys);
        EXPECT_EQ(hw.DialCount, caps.dials);
        EXPECT_EQ(hw.TouchpadCount, caps.touchGestures);
        EXPECT_EQ(hw.FirmwareVersion, caps.firmware);
        EXPECT_EQ(hw.DeviceType, t->DeviceType);

        USBOEMINFO oem;
        t->GetUsbOemInfo(&oem);
        EXPECT_EQ(oem.idVendor, device->idVendor);
        EXPECT_EQ(oem.idProduct, device->idProduct);
        // The expected product name comes from the first interface, the same one whose seizure and
        // output reports are checked below.
        EXPECT_EQ(std::string(oem.ProductName), device->interfaces[0].product);

        EXPECT_EQ(t->m_HidEventHandler.m_TabletProximity.vendorID, device->idVendor);
        EXPECT_EQ(t->m_HidEventHandler.m_TabletProximity.tabletID, device->idProduct);
        EXPECT_TRUE(s.World().IsSeized(id, 0));
        // The string-parameter family is never switched.
        if (t->m_bStringParamFamily) {
            EXPECT_TRUE(s.World().OutputReports(id, 0).empty());
            EXPECT_EQ(s.sim.clock->TotalSlept(), 0.0);
        }
    }
    // The exact number keeps the test from passing when the directory is empty or files are
    // skipped. It has to change whenever a device file is added or removed.
    EXPECT_EQ(files, 11);
}

// One row gives the controls a tablet claims, the switch reports expected in sending order, and
// the total time the simulated clock must have slept.
struct SwitchCase {
    const char* name;
    PenCaps caps;
    std::vector<std::vector<std::uint8_t>> reports;
    double slept;
};

// The switch for channel 1 is expected in every row. Hot keys, soft keys or a dial add channel 2,
// and touch adds channel 3. Each switch after the first costs one unit of sleep, so keys and touch
// together give three reports and a total of 2.
TEST(Identification, ChannelSwitchesFollowTheControlCounts) {
    const SwitchCase cases[] = {
        {"pen only", {}, {Switch(1, 4)}, 0},
        {"express keys", {.hotKeys = 8}, {Switch(1, 4), Switch(2, 2)}, 1},
        {"soft keys", {.softKeys = 6}, {Switch(1, 4), Switch(2, 2)}, 1},
        {"dial", {.dials = 1}, {Switch(1, 4), Switch(2, 2)}, 1},
        {"touch pad", {.touch = 5}, {Switch(1, 4), Switch(3, 2)}, 1},
        {"keys and touch",
         {.hotKeys = 4, .touch = 5},
         {Switch(1, 4), Switch(2, 2), Switch(3, 2)},
         2},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Service s;
        s.Open();
        const std::uint64_t id = s.Plug(PenTablet(0x0002, true, c.caps));
        const auto outputs = s.World().OutputReports(id, 0);
        // This must be an ASSERT, because the loop below uses the number of recorded outputs to
        // index the expected list.
        ASSERT_EQ(outputs.size(), c.reports.size());
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            EXPECT_EQ(outputs[i].reportId, 9);
            EXPECT_EQ(outputs[i].bytes, c.reports[i]);
            EXPECT_EQ(outputs[i].timeoutMs, 1000u);
        }
        EXPECT_DOUBLE_EQ(s.sim.clock->TotalSlept(), c.slept);
    }
}

// The same values are read through both descriptor layouts. The wide pass uses a width of 70000,
// which doesn't fit in 16 bits, while the narrow pass uses 21000 by 13000, which does.
TEST(Identification, WideAndNarrowCapabilityLayouts) {
    const PenCaps caps{.width = 70000,
                       .height = 40000,
                       .pressure = 8191,
                       .lineScanSpeed = 230,
                       .penButtons = 2,
                       .hotKeys = 0,
                       .touch = 0,
                       .dials = 0,
                       .softKeys = 0};
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        Service s;
        s.Open();
        // Only the two sizes differ in this copy, so the expectations for pressure, scan speed and
        // pen buttons hold for both passes.
        PenCaps narrow = caps;
        narrow.width = 21000;
        narrow.height = 13000;
        s.Plug(PenTablet(0x0004, wide, wide ? caps : narrow));
        CTablet* t = Primary(s);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Width, wide ? 70000 : 21000);
        EXPECT_EQ(t->Height, wide ? 40000 : 13000);
        EXPECT_EQ(t->Pressure, 8191);
        EXPECT_EQ(t->LineScanSpeed, 230);
        EXPECT_EQ(t->PenButtons, 2);
        EXPECT_EQ(t->FirmwareVersion, 0x102);
        // A tablet without settings works on its whole surface.
        EXPECT_EQ(t->WorkAreaRight, static_cast<float>(t->Width));
        EXPECT_EQ(t->WorkAreaBottom, static_cast<float>(t->Height));
    }
}

// The device is built with narrow descriptors and then loses the one that carries the wide flag.
// The size must still be decoded, which shows that a failed read of the flag selects the narrow
// layout and doesn't end identification.
TEST(Identification, FailedWideFlagDescriptorMeansNarrowReports) {
    Service s;
    s.Open();
    auto device = PenTablet(0x0001, false, PenCaps{.width = 15240, .height = 9525});
    device.stringDescriptors.erase(22);
    s.Plug(device);
    CTablet* t = Primary(s);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_bWideReport, 0);
    EXPECT_EQ(t->Width, 15240);
    EXPECT_EQ(t->Height, 9525);
}

// Both device families lose all their string descriptors. Each must still be listed as a device,
// with zeros in place of the values that could not be read.
TEST(Identification, FailedDescriptorsLeaveZeros) {
    Service s;
    s.Open();
    auto device = PenTablet(0x0001);
    device.stringDescriptors.clear();
    auto display = StringDisplay(0x0047, 0x999);
    display.stringDescriptors.clear();
    s.Plug(device);
    s.Plug(display);
    // The count is asserted first because the loop dereferences the result of FindDevicePtr
    // without a null check.
    ASSERT_EQ(s.center.GetDeviceCount(), 2);
    for (int i = 0; i < 2; ++i) {
        HARDWAREINFO hw;
        s.center.FindDevicePtr(i)->GetHardwareInfo(&hw);
        EXPECT_EQ(hw.Width, 0u);
        EXPECT_EQ(hw.Pressure, 0u);
        EXPECT_EQ(hw.HotKeyCount, 0u);
        EXPECT_EQ(hw.FirmwareVersion, 0u);
    }
}

TEST(Identification, FailedChannelSwitchIsReportedAndIdentificationGoesOn) {
    Service s;
    s.Open();
    const auto device = PenTablet(0x0002, false, PenCaps{.hotKeys = 4});
    // Plugging through the world only queues the arrival. That leaves room to set the failing
    // status before RunPending lets the service identify the tablet; with s.Plug the switches
    // would already have been sent.
    const std::uint64_t id = s.World().Plug(device);
    s.World().SetOutputReportStatus(id, -1);
    testing::internal::CaptureStdout();
    s.sim.loop->RunPending();
    const std::string out = testing::internal::GetCapturedStdout();
    // Four hot keys call for two switches, channels 1 and 2, and each failure prints one line. The
    // second line shows that a failed first switch doesn't stop the next one.
    EXPECT_EQ(out, "hid report error \nhid report error \n");
    EXPECT_EQ(s.center.GetDeviceCount(), 1);
    EXPECT_EQ(s.Messages("addTablet").size(), 1u);
}

// Only interface 1 of a two-interface tablet arrives. It is listed and seized like any other, but
// its four hot keys cause no channel switch and its hardware record stays zero.
TEST(Identification, NonPrimaryInterfaceReadsNoCapabilities) {
    Service s;
    s.Open();
    const std::uint64_t id =
        s.World().PlugInterfaces(PenTablet(0x0002, true, {.hotKeys = 4}, 2), 0, {1});
    s.sim.loop->RunPending();
    CTablet* t = Primary(s);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->m_bPrimary);
    HARDWAREINFO hw;
    t->GetHardwareInfo(&hw);
    const HARDWAREINFO zero = ZeroRecord<HARDWAREINFO>();
    // The comparison covers every byte of the record, padding included, so GetHardwareInfo has to
    // leave the padding zero as well as the fields.
    EXPECT_EQ(std::memcmp(&hw, &zero, sizeof hw), 0);
    EXPECT_TRUE(s.World().OutputReports(id, 1).empty());
    EXPECT_TRUE(s.World().IsSeized(id, 1));
}

// An interface is primary when one of its elements has the pen report id of its family: 9 for
// kVendorPen, 7 for kVendorString. Finding that id and storing cookies have separate limits, and
// only the cookie list stops at sixteen.
TEST(Identification, PrimaryTestLooksAtEveryElementButKeepsSixteenCookies) {
    struct Case {
        const char* name;
        std::int32_t vendor;
        std::vector<std::int32_t> reportIds;
        bool primary;
    };
    // Sixteen elements with id 3 come before the one with id 9, so the deciding element lies just
    // past the last stored cookie.
    std::vector<std::int32_t> many(17, 3);
    many.back() = 9;
    const Case cases[] = {
        {"pen id as 17th element", kVendorPen, many, true},
        {"other family's pen id", kVendorPen, {7}, false},
        {"string family pen id", kVendorString, {7}, true},
        {"string family, id 9", kVendorString, {9}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Service s;
        s.Open();
        auto device = c.vendor == kVendorPen ? PenTablet(0x0001) : StringDisplay(0x0047);
        device.interfaces.resize(1);
        // The helper's own elements are removed so that only the report ids of the case can decide
        // the result.
        device.interfaces[0].elements.clear();
        for (std::size_t i = 0; i < c.reportIds.size(); ++i) {
            // Cookies run from 100 in element order, so a stored value also tells which element it
            // came from.
            device.interfaces[0].elements.push_back(
                {c.reportIds[i], static_cast<std::uint32_t>(100 + i)});
        }
        s.Plug(device);
        CTablet* t = Primary(s);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->m_bPrimary, c.primary);
        const auto& cookies = t->m_pHidDeviceInterface->ElementCookies();
        // With 17 elements n is 16 and every slot is filled, the last with 115. With one element
        // only slot 0 holds 100 and the other fifteen must be 0.
        const std::size_t n = std::min<std::size_t>(c.reportIds.size(), 16);
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(cookies[i], i < n ? 100 + i : 0u);
        }
    }
}

// The tablet object outlives a failed open, but its channel stays closed, its interface isn't
// seized and a report finds no receiver. The failure is set before RunPending because the open
// happens while the arrival is handled.
TEST(Identification, HidOpenFailureLeavesAnInertChannel) {
    Service s;
    s.Open();
    const std::uint64_t id = s.World().Plug(PenTablet());
    s.World().SetHidOpenFails(id, true);
    s.sim.loop->RunPending();
    CTablet* t = Primary(s);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->m_pHidDeviceInterface->IsOpen());
    EXPECT_FALSE(s.World().IsSeized(id, 0));
    const std::uint8_t report[9] = {9, 0x41, 0x80, 1, 0, 1, 0, 0, 0};
    EXPECT_FALSE(s.World().Report(id, 0, report, sizeof report));
}

}  // namespace
}  // namespace ink::host::test
