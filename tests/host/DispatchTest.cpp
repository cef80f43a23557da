// Pen dispatch: the proximity / tip / button machine and what the poster sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostFixture.h"

namespace ink::host::test {
namespace {

namespace pf = ink::platform;
using Kind = sim::RecordedEvent::Kind;

// Compact names of posted events: "enter"/"leave" (type 24), "cg-enter"/"cg-leave"
// (companion), "move", "drag", "down", "up".
std::string Name(const sim::RecordedEvent& e) {
    // Checked first because a companion keeps its proximity data in its own record, so the type
    // switch below does not apply to it.
    if (e.kind == Kind::ProximityCompanion) {
        return e.companion.proximity.enterProximity ? "cg-enter" : "cg-leave";
    }
    switch (e.type) {
        case pf::kEventTabletProximity:
            return e.data.proximity.enterProximity ? "enter" : "leave";
        case pf::kEventMouseMoved:
            return "move";
        case pf::kEventLeftMouseDragged:
            return "drag";
        case pf::kEventLeftMouseDown:
            return "down";
        case pf::kEventLeftMouseUp:
            return "up";
        default:
            // An unlisted type is spelled with its number, for example "type25", so a mismatch
            // shows what was posted.
            return "type" + std::to_string(e.type);
    }
}

// One pen report and the exact events it must post, in order. An empty list means that the report
// must post nothing.
struct Step {
    // 0x80 is a hovering pen, bit 0 the tip, bits 1 and 2 the side buttons, and 0xC0 a pen out of
    // range. 0x82 is therefore a hover with the first side button held.
    std::uint8_t status;  // narrow 0x3D5B pen status
    std::uint16_t x, y;
    std::vector<std::string> posted;
};

// The steps of a case run on one tablet, so each depends on the state left by those before it. An
// empty optional stands for no front application.
struct MachineCase {
    const char* name;
    std::optional<std::string> front;
    std::vector<Step> steps;
};

class PenMachine : public ::testing::TestWithParam<MachineCase> {};

TEST_P(PenMachine, PostsWhatEachTransitionNeeds) {
    TabletFixture f;
    std::vector<std::string> played;
    auto profile = std::make_unique<CAppEntry>();
    // Side buttons use the cells at indexes 1 and 2, so three cells are needed for both to exist.
    for (int i = 0; i < 3; ++i) {
        profile->m_PenButtons.push_back(
            std::make_unique<RecordingCell>(played, "side" + std::to_string(i)));
    }
    f.tablet->m_AppEntries.push_back(std::move(profile));
    f.tablet->WorkAreaRight = 5000;  // work area: left half of the tablet
    f.sim.world->SetFrontApplication(GetParam().front);
    int n = 0;
    for (const Step& s : GetParam().steps) {
        SCOPED_TRACE(testing::Message() << "step " << n++);
        // Recorded events pile up over the steps. Remembering the count lets each step compare
        // just its own.
        const std::size_t before = f.Events().size();
        f.Pen(s.status, s.x, s.y);
        std::vector<std::string> names;
        for (std::size_t i = before; i < f.Events().size(); ++i)
            names.push_back(Name(f.Events()[i]));
        EXPECT_EQ(names, s.posted);
    }
}

// Pressing the tip posts a down and then a move, and later reports drag. Releasing posts an up and
// then a move. Leaving posts the move first, then companion and leave, and a repeated out-of-range
// report only moves. With the work area ending at x = 5000, a press at 6000 is lost: entering at
// 4000 with the tip held drags without a down. The last case uses 10000 and 5000, the exact tablet
// size, to show that valid coordinates end below it.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, PenMachine,
    ::testing::Values(
        MachineCase{"EnterHoverTipDragUpLeave",
                    "Finder",
                    {{0x80, 100, 100, {"enter", "cg-enter", "move"}},
                     {0x80, 110, 100, {"move"}},
                     {0x81, 120, 100, {"down", "move"}},
                     {0x81, 130, 100, {"drag"}},
                     {0x80, 140, 100, {"up", "move"}},
                     {0xC0, 150, 100, {"move", "cg-leave", "leave"}},
                     {0xC0, 150, 100, {"move"}}}},
        MachineCase{"FirstEventOutOfRangeLeaves",
                    "Finder",
                    {{0xC0, 100, 100, {"move", "cg-leave", "leave"}}}},
        MachineCase{"SideButtonHeldHoldsStill",
                    "Finder",
                    {{0x80, 100, 100, {"enter", "cg-enter", "move"}},
                     {0x82, 110, 100, {"move"}},
                     {0x82, 120, 100, {}},
                     {0x80, 130, 100, {"move"}}}},
        MachineCase{"HoverDragsInClassTwoUntilTheTipWasUsed",
                    "CLIP STUDIO PAINT",
                    {{0x80, 100, 100, {"enter", "cg-enter", "drag"}},
                     {0x80, 110, 100, {"drag"}},
                     {0x81, 120, 100, {"down", "drag"}},
                     {0x81, 130, 100, {"drag"}},
                     {0x80, 140, 100, {"up", "move"}},
                     {0x80, 150, 100, {"move"}}}},
        MachineCase{"OutsideTheWorkAreaNothingFires",
                    "Finder",
                    {{0x80, 100, 100, {"enter", "cg-enter", "move"}},
                     {0x81, 6000, 100, {}},        // tip pressed outside
                     {0x81, 4000, 100, {"drag"}},  // held into the area: no button-down
                     {0x80, 6000, 100, {}},        // released outside: no button-up
                     {0xC0, 6000, 100, {}},        // leaves outside: no leave
                     {0xC0, 100, 100, {"move"}}}},
        MachineCase{"BeyondTheTabletIsRejected",
                    std::nullopt,
                    // The rejected events still count as in range: no enter afterwards.
                    {{0x80, 10000, 100, {}}, {0x80, 100, 5000, {}}, {0x80, 0, 0, {"move"}}}}),
    [](const auto& p) { return std::string(p.param.name); });

// The index of a cell equals the bit number in the status. 0x87 sets bits 0, 1 and 2, which plays
// cells 1 and 2 with flag 1. 0x8E keeps bits 1 and 2 and plays nothing. 0x88 clears them and plays
// both with flag 0. Cell 0 stays silent although the tip went down.
TEST(Dispatch, SideButtonsFireProfileZeroInOrder) {
    TabletFixture f;
    std::vector<std::string> played;
    auto profile = std::make_unique<CAppEntry>();
    for (int i = 0; i < 3; ++i) {
        profile->m_PenButtons.push_back(
            std::make_unique<RecordingCell>(played, "side" + std::to_string(i)));
    }
    f.tablet->m_AppEntries.push_back(std::move(profile));
    // A plain hover first, so the next report differs in its buttons and not in proximity.
    f.Pen(0x80, 10, 10);
    f.Pen(0x87, 10, 10);  // tip and both side buttons at once
    f.Pen(0x8E, 10, 10);  // tip up, bit 3 set: ignored
    f.Pen(0x88, 10, 10);
    EXPECT_EQ(played, (std::vector<std::string>{"side1:1", "side2:1", "side1:0", "side2:0"}));
}

// Two reports are enough to tell apart what is sent from the new position and what still holds the
// previous one. With 10000 × 5000 units on 1920 × 1080 pixels, x = 5000 becomes 5000 × 1920 /
// 10000 = 960.
TEST(Dispatch, PostsCarryRecordsAndThePreviousLocation) {
    TabletFixture f;
    // Set by hand because the fixture's tablet does not go through identification.
    f.tablet->m_HidEventHandler.m_TabletProximity.tabletID = 0x0001;
    f.Pen(0x80, 5000, 2500);  // screen (960, 540)
    f.Pen(0x81, 2500, 1250);  // screen (480, 270), pressure 0
    const auto& ev = f.Events();
    // The first report gives enter, companion and move, the second down and move. The count is
    // asserted because the elements are indexed below.
    ASSERT_EQ(ev.size(), 5u);

    const auto& enter = ev[0];
    EXPECT_EQ(enter.type, pf::kEventTabletProximity);
    EXPECT_EQ(enter.location.x, 0);  // nothing posted before: the start point
    EXPECT_EQ(enter.flags, 0u);
    EXPECT_EQ(enter.options, 2u);
    EXPECT_EQ(enter.data.proximity.vendorID, 0x3D5B);
    EXPECT_EQ(enter.data.proximity.tabletID, 0x0001);
    EXPECT_EQ(enter.data.proximity.systemTabletID, 1);
    EXPECT_EQ(enter.data.proximity.capabilityMask, 0x17C7u);
    EXPECT_EQ(enter.data.proximity.pointerType, 1);

    const auto& companion = ev[1];
    EXPECT_EQ(companion.kind, Kind::ProximityCompanion);
    // The companion already carries the new point, whereas the enter event before it still has the
    // start point.
    EXPECT_EQ(companion.companion.x, 960.0);
    EXPECT_EQ(companion.companion.y, 540.0);
    EXPECT_EQ(companion.companion.subtype, pf::kSubtypeTabletProximity);
    EXPECT_EQ(companion.companion.flags, 0u);

    const auto& move = ev[2];
    EXPECT_EQ(move.type, pf::kEventMouseMoved);
    // The delta field holds the screen position itself. The second move makes this clear: it
    // carries 480, while the difference from 960 would be -480.
    EXPECT_EQ(move.data.mouseMove.dx, 960);
    EXPECT_EQ(move.data.mouseMove.dy, 540);
    EXPECT_EQ(move.data.mouseMove.subType, pf::kSubtypeTabletPoint);
    // The tablet record keeps raw tablet units, next to the screen pixels of the same event.
    EXPECT_EQ(move.data.mouseMove.tablet.point.x, 5000);
    EXPECT_EQ(move.data.mouseMove.tablet.point.y, 2500);

    const auto& down = ev[3];
    EXPECT_EQ(down.type, pf::kEventLeftMouseDown);
    EXPECT_EQ(down.location.x, 960);  // the previous event's screen point
    EXPECT_EQ(down.location.y, 540);
    // A button-down carries full pressure even though the pen report gave 0.
    EXPECT_EQ(down.data.mouse.pressure, 255);
    EXPECT_EQ(down.data.mouse.buttonNumber, 0);
    EXPECT_EQ(down.data.mouse.subType, pf::kSubtypeTabletPoint);
    EXPECT_EQ(down.data.mouse.tablet.point.buttons, 1);
    EXPECT_EQ(down.data.mouse.tablet.point.x, 2500);

    EXPECT_EQ(ev[4].data.mouseMove.dx, 480);
    EXPECT_EQ(ev[4].location.x, 960);
}

// Down forms carry pressure 255 and up forms 0. The button number is 2 for types 25 and 26 and
// stays 0 for the others, including 3 and 4. Click and event number are 0 in every row.
TEST(Dispatch, ButtonFormsByType) {
    struct Case {
        bool down;
        std::uint32_t type;
        std::uint8_t pressure, button;
    };
    const Case cases[] = {{true, 1, 255, 0}, {false, 2, 0, 0},   {true, 3, 255, 0},
                          {false, 4, 0, 0},  {true, 25, 255, 2}, {false, 26, 0, 2}};
    TabletFixture f;
    CHidEventHandler& h = f.tablet->m_HidEventHandler;
    for (const Case& c : cases) {
        c.down ? h.PostTabletBtnDown(c.type) : h.PostTabletBtnUp(c.type);
        // The latest event is the one this row posted, since the fixture is shared by the rows.
        const auto& e = f.Events().back();
        EXPECT_EQ(e.type, c.type);
        EXPECT_EQ(e.data.mouse.pressure, c.pressure);
        EXPECT_EQ(e.data.mouse.buttonNumber, c.button);
        EXPECT_EQ(e.data.mouse.click, 0);
        EXPECT_EQ(e.data.mouse.eventNum, 0);
    }
}

// A change of pointer type is shown to applications as the old pointer leaving and the new one
// entering. The change must be announced once and not on later reports.
TEST(Dispatch, PointerTypeSwitchPostsLeaveThenEnterOnce) {
    TabletFixture f;
    TabletFixture unused;  // a second service keeps its own pointer type
    CHidEventHandler& h = f.tablet->m_HidEventHandler;
    // An identifier unlike the marker, so that the leave and the enter can be told apart.
    h.m_TabletProximity.tabletID = 0x1001;
    // Type 1 is already in force, so asking for it again must post nothing.
    h.CheckTabletPointerType(1);
    EXPECT_TRUE(f.Events().empty());

    // This only records the wanted type. The switch is made when the next pen report is handled.
    f.center.HidSystem().m_NextPointerType = 3;
    f.Pen(0x80, 10, 10);
    // Companions are filtered out to leave the real proximity events. The pointers refer into the
    // recorded list, so they must be used before another report adds to it.
    std::vector<const sim::RecordedEvent*> prox;
    for (const auto& e : f.Events()) {
        if (e.kind == Kind::Hid && e.type == pf::kEventTabletProximity)
            prox.push_back(&e);
    }
    // enter (old type), then the switch: leave with the marker tablet id, enter with its own.
    ASSERT_EQ(prox.size(), 3u);
    EXPECT_EQ(prox[1]->data.proximity.enterProximity, 0);
    EXPECT_EQ(prox[1]->data.proximity.tabletID, 0x056A);
    EXPECT_EQ(prox[1]->data.proximity.pointerType, 1);
    EXPECT_EQ(prox[2]->data.proximity.enterProximity, 1);
    EXPECT_EQ(prox[2]->data.proximity.tabletID, 0x1001);
    EXPECT_EQ(prox[2]->data.proximity.pointerType, 3);
    EXPECT_EQ(h.m_TabletProximity.tabletID, 0x1001);  // the marker was for that event only
    EXPECT_EQ(f.center.HidSystem().m_PointerType, 3);
    // The type belongs to the center's HidSystem and is not global, so the other center still has
    // type 1.
    EXPECT_EQ(unused.center.HidSystem().m_PointerType, 1);

    const std::size_t n = f.Events().size();
    f.Pen(0x80, 20, 10);
    // The wanted type is now in force, so neither a switch nor a new enter follows.
    EXPECT_EQ(f.Events().size(), n + 1);  // only the move
}

// Both tablets hang on the same center and so share its pointer type. Once the first has announced
// the switch, the second must start with type 3 and announce nothing more.
TEST(Dispatch, PointerTypeIsSharedByTheTabletsOfOneService) {
    TabletFixture f;
    // Set up by hand like the fixture's tablet, with a different handle and, below, a different
    // tablet identifier, so its events can be recognised.
    CTablet second(f.center, 0x2001);
    second.idVendor = kVendorPen;
    second.m_bPrimary = true;
    second.Width = 10000;
    second.Height = 5000;
    second.Pressure = 8191;
    second.ApplyDefaultSettings();
    second.m_HidEventHandler.m_TabletProximity.tabletID = 0x0002;
    second.MonitorRight = 1920;
    second.MonitorBottom = 1080;

    f.center.HidSystem().m_NextPointerType = 3;
    f.Pen(0x80, 10, 10);  // the first tablet's pen announces the switch
    const std::size_t n = f.Events().size();
    // The narrow form again: in range, x = 10 and y = 10 with the low byte first, pressure 0.
    const std::uint8_t report[9] = {9, 0x41, 0x80, 10, 0, 10, 0, 0, 0};
    second.HidDataProcess(report, sizeof report);
    // The second tablet only enters with the type now in force: no leave/enter pair.
    ASSERT_EQ(f.Events().size(), n + 3);
    EXPECT_EQ(f.Events()[n].data.proximity.pointerType, 3);
    EXPECT_EQ(f.Events()[n].data.proximity.tabletID, 0x0002);
    EXPECT_EQ(f.Events()[n].data.proximity.enterProximity, 1);
}

// Opening the center connects the event sink and sets the double-click values, and closing it must
// disconnect the sink again.
TEST(Dispatch, ConnectSetsDoubleClickAndDisconnectDropsPosts) {
    Service s;
    s.Open();
    EXPECT_EQ(s.World().DoubleClick(), std::make_pair(20.0, 0.5));
    EXPECT_TRUE(s.World().EventSinkConnected());
    s.center.Close();
    EXPECT_FALSE(s.World().EventSinkConnected());
}

}  // namespace
}  // namespace ink::host::test
