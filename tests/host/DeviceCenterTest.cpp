// Device center: recognition, grouping of a device's interfaces, arrival and removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostFixture.h"

namespace ink::host::test {
namespace {

// These tests drive the device center against a simulated machine. A test opens the center, plugs
// described devices and runs the loop, since arrivals and removals are handled there and not
// inside the plug call. It then reads three views of the result: the list of groups, the links
// between the members of a group, and the recorded notifications. Notifications carry a tablet's
// handle as decimal text, so expected handles are turned into the same text before comparing.
// Plugging several devices before one run of the loop puts them into a single arrival pass, which
// some tests depend on.
std::string Ptr(const CTablet* t) {
    return std::to_string(t->DevicePtr());
}

// The order lists interface indexes as they arrive: {1, 2, 0} brings the pen in last, when two
// members already form a group.
struct GroupingCase {
    const char* name;
    std::vector<std::size_t> order;  // interface 0 carries the pen
};

class GroupingTest : public ::testing::TestWithParam<GroupingCase> {};

// Three interfaces must give three objects but one list entry. Because the pen interface may come
// last, the center has to move it to the head of an existing group and hold the announcement back
// until then. A single addTablet that names the final head shows both.
TEST_P(GroupingTest, OneEntryHeadedByThePenInterfaceAndOneAnnouncement) {
    Service s;
    s.Open();
    // The wide form is chosen here, so the report sent at the end has 11 bytes instead of the 9 of
    // the narrow form.
    const auto device = PenTablet(0x0002, true, PenCaps{}, 3);
    const std::uint64_t id = s.World().PlugInterfaces(device, 0, GetParam().order);
    s.sim.loop->RunPending();

    EXPECT_EQ(s.center.TabletObjectCount(), 3u);
    // An assertion that stops the test, because entry 0 is dereferenced next.
    ASSERT_EQ(s.center.GetDeviceCount(), 1);
    CTablet* head = s.center.FindDevicePtr(0);
    EXPECT_TRUE(head->m_bPrimary);
    // The name is that of the pen interface, not the device name "Test Tablet", so it also proves
    // which member became the head.
    EXPECT_EQ(head->m_ProductName, "Test Tablet Pen");
    EXPECT_EQ(head->m_pPrevTablet, nullptr);
    // Every other member hangs off the head and is not an entry itself.
    int members = 0;
    // Walking forward while checking each back link tests both directions of the chain. Three
    // objects less the head leave two members.
    for (CTablet* m = head->m_pNextTablet; m; m = m->m_pNextTablet) {
        EXPECT_EQ(m->m_pPrevTablet->m_pNextTablet, m);
        EXPECT_EQ(s.center.FindDeviceIndex(m), -1);
        EXPECT_EQ(m->GetOverlapDevice(), head);
        ++members;
    }
    EXPECT_EQ(members, 2);

    const auto added = s.Messages("addTablet");
    // Both sizes are asserted before the elements are indexed. The first pair of userInfo holds
    // the message name, the second the handle.
    ASSERT_EQ(added.size(), 1u);
    ASSERT_EQ(added[0]->userInfo.size(), 2u);
    EXPECT_EQ(added[0]->name, "OnTabletDriverMessage");
    EXPECT_EQ(added[0]->object, "InkHost");
    EXPECT_EQ(added[0]->userInfo[1].first, "TabletPtr");
    EXPECT_EQ(added[0]->userInfo[1].second, Ptr(head));

    // A pen report arriving on another interface is decoded by the pen interface's object.
    const std::uint8_t report[11] = {9, 0x41, 0x80, 0x10, 0x00, 0x00, 0x10, 0x00, 0x00, 0, 0};
    // Interface 2 is not the pen in any of the three orders, so the event can reach the head only
    // by being passed on within the group.
    ASSERT_TRUE(s.World().Report(id, 2, report, sizeof report));
    EXPECT_EQ(head->m_LastEvent.Proximity, 1);
}

// The generator turns the case name into the test's suffix. GoogleTest needs these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(PenArrives, GroupingTest,
                         ::testing::Values(GroupingCase{"Last", {1, 2, 0}},
                                           GroupingCase{"First", {0, 1, 2}},
                                           GroupingCase{"Middle", {1, 0, 2}}),
                         [](const auto& p) { return std::string(p.param.name); });

// Interface 1 of two is plugged without the pen. The group gets its list entry at once, but the
// entry is not primary and nothing is posted for it.
TEST(DeviceCenter, NonPrimaryHeadIsNotAnnouncedUntilThePenArrives) {
    Service s;
    s.Open();
    const auto device = PenTablet(0x0001, false, PenCaps{}, 2);
    const std::uint64_t first = s.World().PlugInterfaces(device, 0, {1});
    s.sim.loop->RunPending();
    ASSERT_EQ(s.center.GetDeviceCount(), 1);
    EXPECT_FALSE(s.center.FindDevicePtr(0)->m_bPrimary);
    EXPECT_TRUE(s.Messages("addTablet").empty());
    (void)first;
}

// One row of identifiers with the outcome expected for them. For an unsupported row the fields
// after the flag are not looked at, as the loop moves on before reading them.
struct ModelCase {
    std::int32_t vendor;
    std::int32_t product;
    bool supported;
    bool monitor;
    std::int32_t deviceType;
    std::uint8_t outOfRange;
};

TEST(DeviceCenter, RecognisesModelsByTheirTableRow) {
    const ModelCase cases[] = {
        {0x3D5B, 0x0001, true, false, 0, 0xC0}, {0x3D5B, 0x0006, true, false, 0, 0xC0},
        {0x3D5B, 0x0005, false, false, 0, 0},   {0x3D5B, 0x1001, true, true, 1, 0xC0},
        {0x3D5B, 0x1004, true, true, 1, 0xC0},  {0x5543, 0x0047, true, true, 1, 0xC0},
        {0x5543, 0x004D, true, true, 1, 0x80},  {0x5543, 0x0048, false, false, 0, 0},
        {0x1234, 0x0001, false, false, 0, 0},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.product);
        // A fresh service for each row keeps the object count and the posted notifications of one
        // model out of the next.
        Service s;
        s.Open();
        auto device = c.vendor == kVendorString ? StringDisplay(c.product) : PenTablet(c.product);
        // The vendor is overwritten after the description is built. Vendor 0x1234 thus offers the
        // same complete descriptors as a supported tablet and must be refused for its identifiers
        // alone.
        device.idVendor = c.vendor;
        s.Plug(device);
        if (!c.supported) {
            EXPECT_EQ(s.center.TabletObjectCount(), 0u);
            // A refused device must leave no trace: neither an object nor a notification of any
            // kind.
            EXPECT_TRUE(s.sim.notifications->Posted().empty());
            continue;
        }
        ASSERT_GE(s.center.GetDeviceCount(), 1);
        CTablet* t = s.center.FindDevicePtr(0);
        // The cast tells which class the center created, since a pen display must be a
        // CTabletMonitor and a plain tablet must not.
        EXPECT_EQ(dynamic_cast<CTabletMonitor*>(t) != nullptr, c.monitor);
        EXPECT_EQ(t->DeviceType, c.deviceType);
        EXPECT_EQ(t->m_PenOutOfRangeStatus, c.outOfRange);
        EXPECT_EQ(t->m_bStringParamFamily, c.vendor == kVendorString);
    }
}

// Writes settings calls into a log that the test also fills from notifications, so their relative
// order can be compared. It keeps a reference, so the log must outlive it.
struct OrderLog : SettingsStore {
    std::vector<std::string>& log;
    explicit OrderLog(std::vector<std::string>& l) : log(l) {}
    void Load(CTablet&) override { log.push_back("load"); }
    void Save(const CTablet&) override { log.push_back("save"); }
};

// Saving must come first because the settings live in the tablet object, which is gone once
// removal is complete. The shared log gives the order of save and announcement, and the counts at
// the end show the destruction.
TEST(DeviceCenter, UnplugSavesBeforeItAnnouncesThenDestroys) {
    Service s;
    std::vector<std::string> log;
    OrderLog store(log);
    // Set before the center opens, so that the first load is recorded too.
    s.center.SetSettingsStore(&store);
    s.sim.notifications->Observe(
        "OnTabletDriverMessage",
        [&](const std::string&, const std::string&, const platform::NotificationInfo& info) {
            log.push_back(info.front().second);
        });
    s.Open();
    const std::uint64_t id = s.Plug(PenTablet());
    // The handle is copied as text now because the tablet object no longer exists when the removal
    // message is checked.
    const std::string handle = Ptr(s.center.FindDevicePtr(0));
    // Arrival: settings loaded, then saved once set up, then announced.
    EXPECT_EQ(log, (std::vector<std::string>{"load", "save", "addTablet"}));
    // Dropping the arrival entries leaves just what the unplug adds.
    log.clear();

    ASSERT_TRUE(s.World().Unplug(id));
    s.sim.loop->RunPending();
    EXPECT_EQ(log, (std::vector<std::string>{"save", "removeTablet"}));
    EXPECT_EQ(s.Messages("removeTablet").back()->userInfo[1].second, handle);
    EXPECT_EQ(s.center.GetDeviceCount(), 0);
    EXPECT_EQ(s.center.TabletObjectCount(), 0u);
}

// Members are ended one at a time by calling the interest callback directly, which allows an order
// of the test's choosing. The pen arrives second here but still becomes the head, so the first
// termination removes the primary member.
TEST(DeviceCenter, TerminatedMembersAreUnlinkedWhicheverGoesFirst) {
    Service s;
    s.Open();
    const std::uint64_t id = s.World().PlugInterfaces(PenTablet(0x0003, true, {}, 3), 0, {1, 0, 2});
    s.sim.loop->RunPending();
    CTablet* head = s.center.FindDevicePtr(0);
    CTablet* second = head->m_pNextTablet;
    // The links are asserted before they are followed, since a broken group would otherwise crash
    // the test.
    ASSERT_NE(second, nullptr);
    CTablet* third = second->m_pNextTablet;
    ASSERT_NE(third, nullptr);

    // The list entry goes first: the next member takes its place.
    s.center.HidDeviceInterestCallback(head, platform::kMessageServiceIsTerminated);
    // The head has been destroyed by the callback, so its pointer must not be used from here on.
    // The count stays at 1 because the group lives on under its next member.
    ASSERT_EQ(s.center.GetDeviceCount(), 1);
    EXPECT_EQ(s.center.FindDevicePtr(0), second);
    EXPECT_EQ(second->m_pPrevTablet, nullptr);
    EXPECT_EQ(third->GetOverlapDevice(), second);
    // The member that ended was the primary one, so its removal is announced although two
    // interfaces remain.
    EXPECT_EQ(s.Messages("removeTablet").size(), 1u);

    // Reports on a remaining member reach a live decoder.
    const std::uint8_t report[9] = {9, 0x41, 0x80, 1, 0, 1, 0, 0, 0};
    EXPECT_TRUE(s.World().Report(id, 2, report, sizeof report));
    EXPECT_EQ(second->m_LastEvent.Proximity, 1);  // the new head decodes (narrow: no identity)

    // The rest terminate with the device; nothing refers to the freed objects.
    ASSERT_TRUE(s.World().Unplug(id));
    s.sim.loop->RunPending();
    EXPECT_EQ(s.center.GetDeviceCount(), 0);
    EXPECT_EQ(s.center.TabletObjectCount(), 0u);
    EXPECT_EQ(s.Messages("removeTablet").size(), 1u);  // non-primary members are silent
}

// The pen arrives first and stays the head, so removing the member behind it must join its two
// neighbours in both directions. No removal is announced because the primary member is still
// there.
TEST(DeviceCenter, MiddleMemberTerminatingClosesTheChain) {
    Service s;
    s.Open();
    s.World().PlugInterfaces(PenTablet(0x0003, true, {}, 3), 0, {0, 1, 2});
    s.sim.loop->RunPending();
    CTablet* head = s.center.FindDevicePtr(0);
    CTablet* middle = head->m_pNextTablet;
    CTablet* last = middle->m_pNextTablet;
    // This call frees the middle object. The two neighbours are compared with each other
    // afterwards, never with the freed pointer.
    s.center.HidDeviceInterestCallback(middle, platform::kMessageServiceIsTerminated);
    EXPECT_EQ(head->m_pNextTablet, last);
    EXPECT_EQ(last->m_pPrevTablet, head);
    EXPECT_EQ(s.center.TabletObjectCount(), 2u);
    EXPECT_TRUE(s.Messages("removeTablet").empty());
}

// Both devices are plugged before the loop runs, so one pass handles them. The first cannot be
// opened over USB, and the second must still be reached.
TEST(DeviceCenter, FailedIdentificationDoesNotEndThePass) {
    Service s;
    s.Open();
    const std::uint64_t broken = s.World().Plug(PenTablet(0x0001, false, {}, 1, 0x100));
    // This has to come before the loop runs, because identification happens there. The two devices
    // differ in location, so they cannot fall into one group.
    s.World().SetUsbOpenFails(broken, true);
    s.World().Plug(PenTablet(0x0002, false, {}, 1, 0x200));
    testing::internal::CaptureStderr();
    s.sim.loop->RunPending();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to create a usb plug-in ("), std::string::npos);
    ASSERT_EQ(s.center.GetDeviceCount(), 1);
    EXPECT_EQ(s.center.FindDevicePtr(0)->idProduct, 0x0002);
    // A count of one shows that the failed device left no half-built object behind.
    EXPECT_EQ(s.center.TabletObjectCount(), 1u);

    // The iterator was drained, so it is armed again for later arrivals.
    s.Plug(PenTablet(0x0004, false, {}, 1, 0x300));
    EXPECT_EQ(s.center.GetDeviceCount(), 2);
}

// A reset iterator starts over and returns the first tablet again. Its two interfaces must be
// recognised as attached, giving 2 + 1 = 3 objects. Adding them twice would raise that count.
TEST(DeviceCenter, InvalidatedIteratorIsResetAndAttachedDevicesSkipped) {
    Service s;
    s.Open();
    s.Plug(PenTablet(0x0001, false, {}, 2, 0x100));
    s.World().InvalidateIteratorOnce();
    s.Plug(PenTablet(0x0002, false, {}, 1, 0x200));
    EXPECT_EQ(s.center.GetDeviceCount(), 2);
    EXPECT_EQ(s.center.TabletObjectCount(), 3u);
    // Two messages for three objects, as the second interface of the first tablet is not primary.
    EXPECT_EQ(s.Messages("addTablet").size(), 2u);
}

// The limit applies to groups and not to objects. One hundred locations, 0x1000 to 0x1063, fill
// the list, and a new location is then turned away without an object or a message.
TEST(DeviceCenter, AHundredAndFirstGroupIsRefused) {
    Service s;
    s.Open();
    for (std::uint32_t i = 0; i < CTabletCenter::kMaxDeviceGroups; ++i) {
        // Plugged without running the loop, so the whole hundred arrives in one pass.
        s.World().Plug(PenTablet(0x0001, false, {}, 1, 0x1000 + i));
    }
    s.sim.loop->RunPending();
    ASSERT_EQ(s.center.GetDeviceCount(), 100);
    testing::internal::CaptureStderr();
    s.Plug(PenTablet(0x0001, false, {}, 1, 0x9999));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Too many tablets"), std::string::npos);
    EXPECT_EQ(s.center.GetDeviceCount(), 100);
    EXPECT_EQ(s.center.TabletObjectCount(), 100u);
    EXPECT_EQ(s.Messages("addTablet").size(), 100u);
    // A further interface of an attached device still joins its group.
    s.Plug(PenTablet(0x0001, false, {}, 1, 0x1000));
    // The location 0x1000 is the one used for i = 0, so this interface needs no new entry and the
    // object count can pass 100.
    EXPECT_EQ(s.center.TabletObjectCount(), 101u);
}

TEST(DeviceCenter, RemoveAllDeviceDestroysEveryMemberAndAnnouncesNothing) {
    Service s;
    s.Open();
    s.center.RemoveAllDevice();  // empty list: returns at once
    EXPECT_EQ(s.center.GetDeviceCount(), 0);

    s.World().PlugInterfaces(PenTablet(0x0001, false, {}, 3, 0x100), 0, {1, 0, 2});
    // This helper runs the loop, which also handles the three interfaces queued on the line
    // before.
    s.Plug(PenTablet(0x0002, false, {}, 1, 0x200));
    // Arrival has already posted its messages. Clearing them makes the final check cover the
    // removal alone.
    s.sim.notifications->Clear();
    s.center.RemoveAllDevice();
    EXPECT_EQ(s.center.GetDeviceCount(), 0);
    EXPECT_EQ(s.center.TabletObjectCount(), 0u);
    EXPECT_TRUE(s.sim.notifications->Posted().empty());
}

// The same device is plugged twice, and its second life must get a new handle. A client that kept
// the old one then finds nothing instead of the wrong tablet. Handles above 16 also cannot be
// mistaken for a low list position.
TEST(DeviceCenter, HandlesAreDistinctAndNeverSmallIndexes) {
    Service s;
    s.Open();
    const std::uint64_t id = s.Plug(PenTablet(0x0001, false, {}, 1, 0x100));
    const DeviceHandle first = s.center.FindDevicePtr(0)->DevicePtr();
    s.World().Unplug(id);
    s.sim.loop->RunPending();
    s.Plug(PenTablet(0x0001, false, {}, 1, 0x100));
    const DeviceHandle second = s.center.FindDevicePtr(0)->DevicePtr();
    EXPECT_GT(first, 16u);
    EXPECT_NE(first, second);
    EXPECT_EQ(s.center.FindByHandle(first), nullptr);
    // One tablet is attached, so index 1 lies just past the end and -1 just before the start. Both
    // must give null.
    EXPECT_EQ(s.center.FindDevicePtr(1), nullptr);
    EXPECT_EQ(s.center.FindDevicePtr(-1), nullptr);
}

TEST(DeviceCenter, DisplayChangeRefreshesAndAnnouncesEveryTablet) {
    Service s;
    s.Open();
    s.Plug(PenTablet(0x0001, false, {}, 1, 0x100));
    s.Plug(PenTablet(0x0002, false, {}, 1, 0x200));
    s.sim.notifications->Clear();
    // The platform calls back before and after the change: each call refreshes both tablets.
    s.World().SetDisplays({{1, {0, 0, 1920, 1080}, 7, 0}, {2, {1920, 0, 1280, 1024}, 8, 0}});
    // Two tablets times two callbacks gives four messages.
    EXPECT_EQ(s.Messages("monitorConfigChange").size(), 4u);
    // The second display starts at 1920 and is 1280 wide, so its right edge is 1920 + 1280 = 3200.
    EXPECT_EQ(s.center.FindDevicePtr(1)->MonitorRight, 3200);
    EXPECT_EQ(s.Messages("monitorConfigChange").back()->userInfo[1].second, "0");
}

// The center is opened directly because the helper in Service asserts success. A device plugged
// after the failure must go unnoticed.
TEST(DeviceCenter, OpenFailsWithoutEventServiceAndWatchesNothing) {
    Service s;
    s.World().SetEventServiceAvailable(false);
    EXPECT_FALSE(s.center.Open());
    s.Plug(PenTablet());
    EXPECT_EQ(s.center.TabletObjectCount(), 0u);
}

// One row of processes and settings, with the path that must be opened. An empty path means that
// nothing may be started.
TEST(DeviceCenter, StartsTheRelayUnlessItRuns) {
    struct Case {
        std::vector<std::string> running;
        std::string root, program, opened;
    };
    // The rows cover, in order: a relay already running, the default root, a root from the
    // configuration, and a program path that replaces the whole path even though a root is set.
    // The running process is listed in lower case, unlike the program file.
    const Case cases[] = {
        {{"Finder", "inkrelay"}, "", "", ""},
        {{"Finder"}, "", "", "/opt/inkdriver/Library/Application Support/DEVadozu/InkRelay"},
        {{}, "/tmp/root", "", "/tmp/root/Library/Application Support/DEVadozu/InkRelay"},
        {{}, "/tmp/root", "/usr/bin/relay", "/usr/bin/relay"},
    };
    for (const Case& c : cases) {
        Service s;
        s.World().SetRunningProcesses(c.running);
        // Empty fields are left out of the configuration instead of being stored as empty text, so
        // the built-in default applies.
        if (!c.root.empty())
            s.sim.config->Set("ROOT", c.root);
        if (!c.program.empty())
            s.sim.config->Set("RELAY_PROGRAM", c.program);
        s.Open();
        const auto& opened = s.World().OpenedPaths();
        if (c.opened.empty()) {
            EXPECT_TRUE(opened.empty());
        } else {
            EXPECT_EQ(opened, std::vector<std::string>{c.opened});
        }
    }
}

}  // namespace
}  // namespace ink::host::test

namespace ink::host::test {
namespace {

// The center is built by hand so that it can be destroyed while the simulated machine lives on. A
// watch that the destructor failed to cancel would call into freed memory on the unplug.
TEST(DeviceCenter, DestroyedCenterHearsNothingFromLaterUnplugs) {
    sim::SimTestPlatform sim;
    CAEEventHandler events(sim.platform);
    auto center = std::make_unique<CTabletCenter>(sim.platform, events);
    ASSERT_TRUE(center->Open());
    const std::uint64_t id = sim.world->Plug(PenTablet(0x0001, false, {}, 2));
    sim.loop->RunPending();
    ASSERT_EQ(center->TabletObjectCount(), 2u);
    center.reset();
    // Cleared after the destruction, so the check covers only what the unplug causes.
    sim.notifications->Clear();
    EXPECT_TRUE(sim.world->Unplug(id));
    sim.loop->RunPending();
    EXPECT_TRUE(sim.notifications->Posted().empty());
}

}  // namespace
}  // namespace ink::host::test
