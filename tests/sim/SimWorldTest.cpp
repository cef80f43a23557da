// The simulated machine as the service sees it through the platform contracts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/sim/SimWorld.h"

namespace ink::platform::sim {
namespace {

// Builds the tablet that the tests here plug in. In each interface the pairs are a report ID and
// an element cookie, so Keys has report 2 with cookie 1 and report 3 with cookie 2. The order of
// the interfaces matters: tests address them by index, with 0 for Pen, 1 for Keys and 2 for Touch.
SimDeviceDescription ThreeInterfaceTablet() {
    SimDeviceDescription d;
    d.name = "Test Tablet";
    d.idVendor = 0x3D5B;
    d.idProduct = 0x0004;
    d.locationId = 0x14400000;
    d.interfaces = {
        {"Pen", true, {{9, 1}}}, {"Keys", true, {{2, 1}, {3, 2}}}, {"Touch", true, {{4, 1}}}};
    // Both arrays begin with their own length and then the type 3, the layout of a USB string
    // descriptor.
    d.stringDescriptors[22] = {3, 3, 1};
    d.stringDescriptors[21] = {6, 3, 0x02, 0x01, 0, 0};
    return d;
}

class SimWorldTest : public ::testing::Test {
  protected:
    // Must stay the first member: p and world are references into it and are bound in the order of
    // declaration.
    SimTestPlatform sim;
    Platform& p = sim.platform;
    SimWorld& world = *sim.world;
    int matched = 0;

    void StartWatching() {
        ASSERT_TRUE(p.devices->Start([this] { ++matched; }));
    }
    // Takes services until Next reports something other than Device and returns their product
    // names in arrival order. Reading to the end is part of the effect: having seen Empty, the
    // iterator will notify again for the next arrival.
    std::vector<std::string> Drain() {
        std::vector<std::string> products;
        HidServiceId service = 0;
        while (p.devices->Next(service) == MatchResult::Device) {
            products.push_back(p.devices->Properties(service).value().product);
        }
        return products;
    }
};

using Products = std::vector<std::string>;

TEST_F(SimWorldTest, FirstMatchIteratorFiresOncePerDrainedBatch) {
    StartWatching();
    sim.loop->RunPending();
    EXPECT_EQ(matched, 0);  // nothing plugged yet

    const auto first = world.Plug(ThreeInterfaceTablet());
    EXPECT_EQ(matched, 0);  // arrival is signalled on the loop, not inside Plug
    sim.loop->RunPending();
    EXPECT_EQ(matched, 1);

    // Not drained: later arrivals queue up without a new notification.
    const auto second = world.PlugInterfaces(ThreeInterfaceTablet(), 0x14500000, {2, 0});
    sim.loop->RunPending();
    EXPECT_EQ(matched, 1);
    // The three interfaces of the first tablet come first, then those of the second in the order
    // passed to PlugInterfaces, so {2, 0} gives Touch before Pen.
    EXPECT_EQ(Drain(), (Products{"Pen", "Keys", "Touch", "Touch", "Pen"}));

    // Drained (Empty seen): the next arrival notifies again.
    world.Unplug(second);
    world.Plug(ThreeInterfaceTablet());
    sim.loop->RunPending();
    EXPECT_EQ(matched, 2);

    // Invalidated once; a reset makes every attached interface pending again.
    world.InvalidateIteratorOnce();
    HidServiceId service = 0;
    EXPECT_EQ(p.devices->Next(service), MatchResult::Invalidated);
    p.devices->Reset();
    // Two full tablets are attached at this point, the first and the one plugged last. The second
    // is missing because it was unplugged before the reset.
    EXPECT_EQ(Drain(), (Products{"Pen", "Keys", "Touch", "Pen", "Keys", "Touch"}));
    EXPECT_EQ(p.devices->Next(service), MatchResult::Empty);
    EXPECT_NE(first, second);
}

TEST_F(SimWorldTest, PropertiesAndTerminationFollowThePlug) {
    StartWatching();
    // The location given here overrides the 0x14400000 of the description, which the LocationId
    // check below relies on.
    const auto device = world.Plug(ThreeInterfaceTablet(), 0x14100000);
    std::vector<HidServiceId> services;
    HidServiceId service = 0;
    while (p.devices->Next(service) == MatchResult::Device)
        services.push_back(service);
    ASSERT_EQ(services.size(), 3u);

    const auto keys = p.devices->Properties(services[1]).value();
    EXPECT_EQ(keys.idVendor, 0x3D5B);
    EXPECT_EQ(keys.idProduct, 0x0004);
    EXPECT_TRUE(keys.hasElements);
    ASSERT_EQ(keys.inputReportElements.size(), 2u);
    EXPECT_EQ(keys.inputReportElements[1].reportId, 3);
    EXPECT_EQ(keys.inputReportElements[1].elementCookie, 2u);

    // Starts at a value other than 0, so the check below proves that Open wrote the status.
    int status = 1;
    const auto usb = p.usb->Open(services[0], status);
    ASSERT_TRUE(usb);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(usb->LocationId(), 0x14100000u);

    // Terminations arrive synchronously, in interface order; an interest may remove itself.
    std::vector<std::string> terminated;
    // Filled with what AddInterest returns, which is after each callback has been created. The
    // callbacks therefore capture the array by reference and look up their token only when they
    // run, while i is copied because the loop variable is gone by then.
    std::uint64_t tokens[3] = {};
    for (int i = 0; i < 3; ++i) {
        tokens[i] = p.devices->AddInterest(services[i], [&, i](std::uint32_t message) {
            EXPECT_EQ(message, kMessageServiceIsTerminated);
            terminated.push_back(std::to_string(i));
            p.devices->RemoveInterest(tokens[i]);
        });
        ASSERT_NE(tokens[i], 0u);
    }
    // Unplug runs the three callbacks before it returns, so the list can be compared at once
    // without running the loop.
    EXPECT_TRUE(world.Unplug(device));
    EXPECT_EQ(terminated, (Products{"0", "1", "2"}));
    EXPECT_FALSE(p.devices->Properties(services[0]));
    // The device is already gone, so a second unplug reports false and does not send the
    // terminations again.
    EXPECT_FALSE(world.Unplug(device));
    // A token of 0 means that no interest was registered, here because the service has ended.
    EXPECT_EQ(p.devices->AddInterest(services[0], [](std::uint32_t) {}), 0u);
    std::size_t transferred = 0;
    std::uint8_t buffer[8];
    // The USB object opened earlier still exists after the unplug, but its requests now fail with
    // a status other than 0.
    EXPECT_NE(usb->GetStringDescriptor(22, buffer, sizeof buffer, transferred), 0);
}

TEST_F(SimWorldTest, StringDescriptorsAreCopiedUpToTheCapacity) {
    StartWatching();
    world.Plug(ThreeInterfaceTablet());
    HidServiceId pen = 0;
    ASSERT_EQ(p.devices->Next(pen), MatchResult::Device);
    int status = 0;
    const auto usb = p.usb->Open(pen, status);
    ASSERT_TRUE(usb);

    std::uint8_t buffer[64];
    // The fill pattern makes untouched bytes visible: the seventh byte must still be 0xAA after a
    // transfer of six.
    std::memset(buffer, 0xAA, sizeof buffer);
    std::size_t transferred = 99;
    EXPECT_EQ(usb->GetStringDescriptor(21, buffer, sizeof buffer, transferred), 0);
    EXPECT_EQ(transferred, 6u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 7),
              (std::vector<std::uint8_t>{6, 3, 2, 1, 0, 0, 0xAA}));
    // A capacity below the descriptor's length is no error. Four of the six bytes are copied and
    // the status stays 0.
    EXPECT_EQ(usb->GetStringDescriptor(21, buffer, 4, transferred), 0);
    EXPECT_EQ(transferred, 4u);
    // The tablet has descriptors 21 and 22 only. For a missing one the count is set back to 0, so
    // the 4 of the previous call cannot be mistaken for a result.
    EXPECT_EQ(usb->GetStringDescriptor(20, buffer, sizeof buffer, transferred), -536870212);
    EXPECT_EQ(transferred, 0u);
}

TEST_F(SimWorldTest, ReportsReachTheQueueWholeAndInOrder) {
    StartWatching();
    const auto device = world.Plug(ThreeInterfaceTablet());
    HidServiceId pen = 0;
    ASSERT_EQ(p.devices->Next(pen), MatchResult::Device);

    const std::uint8_t report[] = {9, 0x41, 0x80, 1, 2, 3, 4, 5, 6, 7, 8};
    // Report returns whether the bytes were delivered, and nobody has opened the pen interface
    // yet.
    EXPECT_FALSE(world.Report(device, 0, report, sizeof report));  // not open

    int status = 0;
    // Starts as true so that the check after Open proves it was cleared.
    bool pluginFailed = true;
    auto hid = p.hid->Open(pen, status, pluginFailed);
    ASSERT_TRUE(hid);
    EXPECT_FALSE(pluginFailed);
    EXPECT_TRUE(world.IsSeized(device, 0));
    EXPECT_FALSE(world.IsSeized(device, 1));
    // The first handle is still held in hid, so the same interface cannot be opened again. Seizing
    // is per interface, which is why interface 1 stayed free above.
    EXPECT_FALSE(p.hid->Open(pen, status, pluginFailed));  // held exclusively
    EXPECT_NE(status, 0);

    std::vector<std::vector<std::uint8_t>> received;
    // The callback copies the bytes into a vector of its own, so the comparisons below do not
    // depend on how long the pointer stays valid.
    ASSERT_TRUE(hid->StartQueue(96, [&](const std::uint8_t* bytes, std::size_t length) {
        received.emplace_back(bytes, bytes + length);
    }));
    EXPECT_TRUE(world.Report(device, 0, report, sizeof report));
    // A shorter report arrives with its own length of 3 and is not padded to the size of the one
    // before.
    EXPECT_TRUE(world.Report(device, 0, report, 3));
    EXPECT_FALSE(world.Report(device, 1, report, 3));  // keys interface not open
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], std::vector<std::uint8_t>(report, report + sizeof report));
    EXPECT_EQ(received[1], (std::vector<std::uint8_t>{9, 0x41, 0x80}));

    const std::uint8_t channel[] = {0x09, 1, 4, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(hid->SetOutputReport(9, channel, sizeof channel, 1000), 0);
    // From here on output reports return this status. They are still recorded, which is why the
    // failed one counts as the second entry below.
    world.SetOutputReportStatus(device, -536870185);
    EXPECT_EQ(hid->SetOutputReport(9, channel, 3, 500), -536870185);
    const auto outputs = world.OutputReports(device, 0);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].reportId, 9);
    EXPECT_EQ(outputs[0].bytes, std::vector<std::uint8_t>(channel, channel + sizeof channel));
    EXPECT_EQ(outputs[0].timeoutMs, 1000u);
    EXPECT_EQ(outputs[1].bytes.size(), 3u);

    // Destroying the handle releases the interface and drops the queue callback, which refers to
    // the local vector received. The next report is refused and the vector stays at two entries.
    hid.reset();  // the callback goes with the device
    EXPECT_FALSE(world.IsSeized(device, 0));
    EXPECT_FALSE(world.Report(device, 0, report, sizeof report));
    EXPECT_EQ(received.size(), 2u);

    // The open now fails although nobody holds the interface, and pluginFailed stays false, so the
    // caller can tell this failure from one of the plug-in.
    world.SetHidOpenFails(device, true);
    EXPECT_FALSE(p.hid->Open(pen, status, pluginFailed));
    EXPECT_NE(status, 0);
    EXPECT_FALSE(pluginFailed);
    world.SetUsbOpenFails(device, true);
    EXPECT_FALSE(p.usb->Open(pen, status));
    EXPECT_NE(status, 0);
}

// Destroys the world while a HID handle, a USB handle and a queued loop callback still exist. The
// platform is held by pointer so that its parts can be released in a chosen order: first the
// world, then the handles, and the rest at the end.
TEST(SimTeardownTest, BackendObjectsMayOutliveTheWorld) {
    auto sim = std::make_unique<SimTestPlatform>();
    Platform& p = sim->platform;
    ASSERT_TRUE(p.devices->Start([] {}));
    const auto device = sim->world->Plug(ThreeInterfaceTablet());
    HidServiceId pen = 0;
    ASSERT_EQ(p.devices->Next(pen), MatchResult::Device);
    int status = 0;
    bool pluginFailed = false;
    auto hid = p.hid->Open(pen, status, pluginFailed);
    auto usb = p.usb->Open(pen, status);
    ASSERT_TRUE(hid && usb);
    sim->world->Unplug(device);
    sim->world->Plug(ThreeInterfaceTablet());  // its notification is still queued on the loop
    sim->world.reset();
    // Runs the arrival notification that was queued before the world went away; it must cope with
    // the missing world.
    sim->loop->RunPending();
    // The location can still be read from the handle after both the unplug and the end of the
    // world.
    EXPECT_EQ(usb->LocationId(), 0x14400000u);
    hid.reset();
    usb.reset();
    sim.reset();
}

TEST_F(SimWorldTest, DisplayChangesRunTheCallbackBeforeAndAfter) {
    const Display main{7, {0, 0, 1920, 1080}, 0x1234, 0};
    const Display side{8, {1920, -200, 1080, 1920}, 0x5678, 90};
    std::vector<std::size_t> seen;
    // Each call notes how many displays are active at that moment, which shows whether it came
    // before or after the change.
    p.displays->SetReconfigurationCallback(
        [&] { seen.push_back(p.displays->ActiveDisplays(10).size()); });
    world.SetDisplays({main, side});
    // The first call still sees the empty list and the second sees both displays.
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 2}));
    world.SetDisplays({main, side});  // unchanged, still two calls
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 2, 2, 2}));

    EXPECT_EQ(p.displays->MainDisplayId(), 7u);
    // The argument caps the number of displays returned, here one of two.
    EXPECT_EQ(p.displays->ActiveDisplays(1).size(), 1u);
    const OverlayFrame screen = p.overlays->MainScreenFrame();
    EXPECT_EQ(screen.width, 1920);
    EXPECT_EQ(screen.height, 1080);
    // With no display left there is no main one, so its ID and the width of the screen frame are
    // both 0.
    world.SetDisplays({});
    EXPECT_EQ(p.overlays->MainScreenFrame().width, 0);
    EXPECT_EQ(p.displays->MainDisplayId(), 0u);
}

TEST_F(SimWorldTest, CursorFollowsPostedMovesAndDrags) {
    EventData data{};
    data.mouseMove.dx = 300;
    data.mouseMove.dy = 400;
    p.events->PostHidEvent(kEventMouseMoved, {1, 1}, data, kEventDataVersion, 0, 2);
    EXPECT_TRUE(world.Events().empty());  // not connected: dropped
    EXPECT_EQ(world.Cursor().x, 0);

    ASSERT_TRUE(p.events->Connect());
    // The cursor goes to the values in dx and dy, not to the location {1, 1}.
    p.events->PostHidEvent(kEventMouseMoved, {1, 1}, data, kEventDataVersion, 0, 2);
    EXPECT_EQ(world.Cursor().x, 300);
    EXPECT_EQ(world.Cursor().y, 400);
    // The values replace the position and are not added to it: x becomes -20, not 280. Negative
    // coordinates are kept as they are.
    data.mouseMove.dx = -20;
    data.mouseMove.dy = 1200;
    p.events->PostHidEvent(kEventLeftMouseDragged, {300, 400}, data, kEventDataVersion, 0, 2);
    EXPECT_EQ(p.cursor->Position().x, -20);
    EXPECT_EQ(p.cursor->Position().y, 1200);
    // A press does not move the cursor.
    EventData press{};
    p.events->PostHidEvent(kEventLeftMouseDown, {5, 5}, press, kEventDataVersion, 0, 2);
    EXPECT_EQ(world.Cursor().x, -20);
    // The event posted before Connect is not among the three.
    ASSERT_EQ(world.Events().size(), 3u);
    EXPECT_EQ(world.Events()[1].type, kEventLeftMouseDragged);
    // The recorded event keeps the location it was posted with, even though the cursor went
    // elsewhere.
    EXPECT_EQ(world.Events()[1].location.x, 300);

    world.SetEventServiceAvailable(false);
    EXPECT_FALSE(p.events->Connect());
}

// Returns the lines without their newlines. A file that cannot be opened gives an empty list,
// which then fails the comparison in the caller.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

TEST(SimLogTest, EveryKindOfPostIsOneExactJsonLine) {
    // The process ID in the name keeps test processes that run at the same time from sharing a
    // log.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("ink_sim_log_" + std::to_string(::getpid()) + ".jsonl"))
                                 .string();
    { std::ofstream(path) << "left over from an earlier run\n"; }
    // The expected lines do not include the left-over one, so opening the log has to empty an
    // existing file.
    SimTestPlatform sim(path);
    Platform& p = sim.platform;
    ASSERT_TRUE(sim.log->IsOpen());
    ASSERT_TRUE(p.events->Connect());

    TabletPointData point{};
    point.x = 25400;
    point.y = 15875;
    point.buttons = 1;
    point.pressure = 65535;
    point.tilt = {-3, 4};
    point.deviceID = 2;
    TabletProximityData proximity{};
    proximity.vendorID = 0x3D5B;
    proximity.tabletID = 4;
    proximity.systemTabletID = 1;
    // Larger than 32 bits on purpose: it has to appear in the log as 4294967298 and not cut down
    // to 2.
    proximity.uniqueID = 0x100000002ULL;
    proximity.capabilityMask = 0x17C7;
    proximity.pointerType = 1;
    proximity.enterProximity = 1;

    EventData move{};
    move.mouseMove.dx = 960;
    move.mouseMove.dy = 540;
    move.mouseMove.subType = kSubtypeTabletPoint;
    move.mouseMove.tablet.point = point;
    p.events->PostHidEvent(kEventLeftMouseDragged, {950, 530}, move, kEventDataVersion, 0,
                           kPostSetCursorPosition);
    EventData press{};
    press.mouse.pressure = 255;
    press.mouse.subType = kSubtypeTabletPoint;
    press.mouse.buttonNumber = 2;
    press.mouse.tablet.point = point;
    p.events->PostHidEvent(kEventOtherMouseDown, {960, 540}, press, kEventDataVersion, 0, 2);
    EventData enter{};
    enter.proximity = proximity;
    p.events->PostHidEvent(kEventTabletProximity, {960, 540}, enter, kEventDataVersion, 0, 2);
    // The log holds whole numbers, rounded to the nearest: 960.4 becomes 960 and 539.6 becomes
    // 540.
    p.events->PostProximityCompanion({960.4, 539.6, 0, kSubtypeTabletProximity, proximity});
    p.events->PostScroll(-10);
    p.events->PostKey(56, true);
    p.launcher->OpenPath("/Applications/Some \"Quoted\" App.app");
    // Creating the overlay already writes a line, hidden and with empty text. Its height of 60.6
    // is logged as 61.
    auto info = p.overlays->Create("info", {100, 50, 400, 60.6}, {});
    info->SetText("FineMode");
    info->SetVisible(true);
    info->SetVisible(true);  // no change, no line
    info->SetVisible(false);

    const std::string pointJson =
        R"("point":{"x":25400,"y":15875,"z":0,"buttons":1,"pressure":65535,"tiltX":-3,)"
        R"("tiltY":4,"rotation":0,"tangentialPressure":0,"deviceID":2})";
    const std::string proxJson =
        R"({"vendorID":15707,"tabletID":4,"pointerID":0,"deviceID":0,"systemTabletID":1,)"
        R"("vendorPointerType":0,"pointerSerialNumber":0,"uniqueID":4294967298,)"
        R"("capabilityMask":6087,"pointerType":1,"enterProximity":1})";
    // Eleven lines in the order of the calls above. The comparison is on exact text, so a change
    // in key order, spacing or number format fails the test.
    const std::vector<std::string> expected = {
        R"({"ev":"hid","type":6,"loc":[950,530],"flags":0,"options":2,)"
        R"("mouse":{"dx":960,"dy":540,"subtype":1},)" +
            pointJson + "}",
        R"({"ev":"hid","type":25,"loc":[960,540],"flags":0,"options":2,)"
        R"("button":{"pressure":255,"subtype":1,"buttonNumber":2,"clickState":0,"eventNum":0},)" +
            pointJson + "}",
        R"({"ev":"hid","type":24,"loc":[960,540],"flags":0,"options":2,"prox":)" + proxJson + "}",
        R"({"ev":"cg","kind":"proximityMove","loc":[960,540],"flags":0,"subtype":2,"prox":)" +
            proxJson + "}",
        R"({"ev":"scroll","lines":-10})",
        R"({"ev":"key","key":56,"down":true})",
        R"({"ev":"open","path":"/Applications/Some \"Quoted\" App.app"})",
        R"({"ev":"overlay","window":"info","visible":false,"text":"","frame":[100,50,400,61]})",
        R"({"ev":"overlay","window":"info","visible":false,"text":"FineMode","frame":[100,50,400,61]})",
        R"({"ev":"overlay","window":"info","visible":true,"text":"FineMode","frame":[100,50,400,61]})",
        R"({"ev":"overlay","window":"info","visible":false,"text":"FineMode","frame":[100,50,400,61]})",
    };
    // Written and flushed at once: readable while the platform still runs.
    EXPECT_EQ(ReadLines(path), expected);
    EXPECT_EQ(sim.world->OpenedPaths().size(), 1u);
    // Create, SetText, the first show and the hide make four; the repeated show adds nothing.
    EXPECT_EQ(sim.world->OverlayChanges().size(), 4u);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace ink::platform::sim
