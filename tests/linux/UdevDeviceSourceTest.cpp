/*
 * Checks how hidraw devices are found, described, announced and dropped, using a mock testbed in
 * place of real hardware. Each fixture test begins with one USB device that has a pen and a key
 * interface. The source reports arrivals through a callback while the run loop turns, and the test
 * then takes the pending devices with Next until none is left. Emptying that list matters, because
 * only then does the next arrival fire the callback again. The ids taken this way lead to
 * properties, node details and removal messages.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MockTestbed.h"
#include "PollRunLoop.h"
#include "platform/linux/HidrawNodes.h"
#include "platform/linux/UdevDeviceSource.h"

namespace {

using namespace ink::platform;
using namespace ink::platform::linux_backend;
using ink::test::MockTestbed;
using ink::test::PollRunLoop;

class UdevDeviceSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        usb = bed.AddUsbDevice(1, 3, "2.4", "3d5b", "0002");
        pen =
            bed.AddHidInterface(usb, 0, "Vendor Pen Tablet", ink::test::PenDescriptor(), "hidraw0");
        keys = bed.AddHidInterface(usb, 1, "Vendor Pen Tablet Keys", ink::test::KeyDescriptor(),
                                   "hidraw1");
    }

    // Starts the source and takes every pending device once the arrival fired.
    std::vector<HidServiceId> StartAndDrain() {
        // EXPECT and not ASSERT, since the ASSERT macros need a function that returns void.
        EXPECT_TRUE(source.Start([this] { ++matched; }));
        EXPECT_TRUE(loop.RunUntil([this] { return matched > 0; }));
        return Drain();
    }
    std::vector<HidServiceId> Drain() {
        std::vector<HidServiceId> ids;
        HidServiceId id = 0;
        // Runs until Next gives something other than a device, which also arms the arrival
        // callback again.
        while (source.Next(id) == MatchResult::Device)
            ids.push_back(id);
        return ids;
    }

    // The order matters: source is built from loop and nodes, so both must be declared before it
    // and outlive it.
    MockTestbed bed;
    PollRunLoop loop;
    std::shared_ptr<HidrawNodes> nodes = std::make_shared<HidrawNodes>();
    UdevDeviceSource source{loop, nodes};
    int matched = 0;
    std::string usb, pen, keys;
};

TEST_F(UdevDeviceSourceTest, EnumeratesHidrawNodesWithTheirUsbProperties) {
    const auto ids = StartAndDrain();
    ASSERT_EQ(ids.size(), 2u);
    const auto penProps = source.Properties(ids[0]);
    const auto keyProps = source.Properties(ids[1]);
    ASSERT_TRUE(penProps && keyProps);
    EXPECT_EQ(penProps->product, "Vendor Pen Tablet");
    // The testbed was given the text "3d5b", which is read as hexadecimal.
    EXPECT_EQ(penProps->idVendor, 0x3D5B);
    EXPECT_EQ(penProps->idProduct, 0x0002);
    ASSERT_TRUE(penProps->hasElements);
    ASSERT_EQ(penProps->inputReportElements.size(), 2u);
    EXPECT_EQ(penProps->inputReportElements[0].reportId, 9);
    EXPECT_EQ(penProps->inputReportElements[1].elementCookie, 2u);
    ASSERT_EQ(keyProps->inputReportElements.size(), 1u);
    EXPECT_EQ(keyProps->inputReportElements[0].reportId, 7);

    const auto penNode = nodes->Find(ids[0]);
    const auto keyNode = nodes->Find(ids[1]);
    ASSERT_TRUE(penNode && keyNode);
    EXPECT_EQ(penNode->devnode, "/dev/hidraw0");
    EXPECT_EQ(penNode->locationId, 0x01240000u);  // bus 1, ports 2.4
    // Both interfaces belong to one USB device, so they must share its location.
    EXPECT_EQ(penNode->locationId, keyNode->locationId);
    EXPECT_EQ(penNode->busnum, 1);
    EXPECT_EQ(penNode->devnum, 3);
}

TEST_F(UdevDeviceSourceTest, ArrivalFiresAgainOnlyAfterTheIteratorWasDrained) {
    ASSERT_TRUE(source.Start([this] { ++matched; }));
    ASSERT_TRUE(loop.RunUntil([this] { return matched > 0; }));
    HidServiceId id = 0;
    ASSERT_EQ(source.Next(id), MatchResult::Device);  // one taken, one left

    const std::string other = bed.AddUsbDevice(1, 4, "3", "5543", "004d");
    const std::string raw =
        bed.AddHidInterface(other, 0, "Other Display", {0x85, 0x07, 0x81, 0x02}, "hidraw2");
    bed.Uevent(raw, "add");
    // Nothing can signal that a callback did not come, so the loop runs for a fixed time before
    // the count is checked.
    loop.RunFor(0.3);
    EXPECT_EQ(matched, 1) << "not re-armed before the iterator is empty";

    const auto rest = Drain();
    ASSERT_EQ(rest.size(), 2u);  // the left-over interface and the new device
    const auto props = source.Properties(rest[1]);
    ASSERT_TRUE(props);
    EXPECT_EQ(props->idVendor, 0x5543);
    // Same bus but port 3 instead of 2.4, which gives 0x01300000 against 0x01240000.
    EXPECT_NE(nodes->Find(rest[1])->locationId, nodes->Find(rest[0])->locationId);

    const std::string third = bed.AddUsbDevice(2, 2, "1", "3d5b", "1001");
    const std::string raw3 = bed.AddHidInterface(third, 0, "Third", {0x81, 0x02}, "hidraw3");
    bed.Uevent(raw3, "add");
    // The count goes from 1 to 2 only because Drain emptied the iterator above.
    ASSERT_TRUE(loop.RunUntil([this] { return matched == 2; }));
    EXPECT_EQ(Drain().size(), 1u);
}

TEST_F(UdevDeviceSourceTest, RemovalTerminatesTheInterestsOfThatNodeOnly) {
    const auto ids = StartAndDrain();
    ASSERT_EQ(ids.size(), 2u);
    std::vector<std::uint32_t> penMessages, keyMessages;
    // A token of 0 means that the interest was not registered.
    EXPECT_NE(source.AddInterest(ids[0], [&](std::uint32_t m) { penMessages.push_back(m); }), 0u);
    const auto keyToken =
        source.AddInterest(ids[1], [&](std::uint32_t m) { keyMessages.push_back(m); });
    ASSERT_NE(keyToken, 0u);

    bed.Unplug(pen);
    ASSERT_TRUE(loop.RunUntil([&] { return !penMessages.empty(); }));
    EXPECT_EQ(penMessages, std::vector<std::uint32_t>{kMessageServiceIsTerminated});
    EXPECT_FALSE(source.Properties(ids[0]));
    EXPECT_TRUE(source.Properties(ids[1]));

    // Withdrawn before the unplug, so the removal must leave keyMessages empty. The checks after
    // it show that the source did notice the removal: the properties are gone and a new interest
    // is refused with 0.
    source.RemoveInterest(keyToken);
    bed.Unplug(keys);
    loop.RunFor(0.3);
    EXPECT_TRUE(keyMessages.empty());
    EXPECT_FALSE(source.Properties(ids[1]));
    EXPECT_EQ(source.AddInterest(ids[1], [](std::uint32_t) {}), 0u);
}

TEST_F(UdevDeviceSourceTest, HidrawWithoutUsbParentHasNoProperties) {
    // Added before Start, so it is part of the first enumeration.
    bed.AddHid("", "Virtual HID", {0x85, 0x09, 0x81, 0x02}, "hidraw5");
    const auto ids = StartAndDrain();
    ASSERT_EQ(ids.size(), 3u);
    int withoutUsb = 0;
    for (auto id : ids)
        withoutUsb += source.Properties(id) ? 0 : 1;
    // Next still hands out the device without a USB parent; it is Properties that comes back empty
    // for it.
    EXPECT_EQ(withoutUsb, 1);
}

TEST_F(UdevDeviceSourceTest, ResetMakesEveryAttachedDevicePendingAgain) {
    ASSERT_EQ(StartAndDrain().size(), 2u);
    source.Reset();
    // Drained directly after Reset, without turning the loop: the devices must be pending by the
    // time Reset returns.
    EXPECT_EQ(Drain().size(), 2u);
}

// The bus number fills the top byte, and each port takes four bits below it from the left. A port
// above 15 is held at 15, so port 20 becomes F, and only six ports fit, so the seventh is dropped.
TEST(UsbLocationId, BusAndPortPath) {
    struct Case {
        int bus;
        const char* ports;
        std::uint32_t id;
    } cases[] = {
        {1, "2", 0x01200000},    {1, "2.4", 0x01240000},           {3, "1.2.3.4.5.6", 0x03123456},
        {2, "1.20", 0x021F0000}, {1, "1.2.3.4.5.6.7", 0x01123456}, {1, "", 0x01000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsbLocationId(c.bus, c.ports), c.id) << c.ports;
}

}  // namespace
