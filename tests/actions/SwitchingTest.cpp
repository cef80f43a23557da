// Dial function switching, display switching, fine mode and the pen/eraser switch.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ActionsFixture.h"

namespace ink::host::test {
namespace {

// ---- Dial function switch ----

struct DialStep {
    std::int32_t index;  // DialFunctionIndex after the switch
    // Everything the rig recorded for this one switch; an empty list means that nothing was
    // announced.
    Words shown;
};

struct DialSwitchCase {
    const char* name;
    std::array<std::uint16_t, 4> functions;
    // Index before the first switch. It need not be 0 to 3, because the code under test reduces it
    // modulo four.
    std::int32_t start;
    std::vector<DialStep> steps;
};

class DialSwitch : public ::testing::TestWithParam<DialSwitchCase> {};

TEST_P(DialSwitch, SkipsNoActionAndNamesTheFunction) {
    Rig rig;
    CAppEntry& profile = rig.Profile();
    const auto& f = GetParam().functions;
    // The text passed here is what function 50 announces, so "{UP}&{DOWN}" comes back as the info
    // line when the switch lands on a 50 cell.
    rig.Fill(profile.m_Dials, {f[0], f[1], f[2], f[3]}, "{UP}&{DOWN}");
    profile.DialFunctionIndex = GetParam().start;
    auto control = rig.Cell(kFnDialSwitch);
    int n = 0;
    for (const DialStep& step : GetParam().steps) {
        SCOPED_TRACE(testing::Message() << "switch " << n++);
        control->PlayAction(1);
        // The index is kept in the profile and carries over, so each step starts where the one
        // before it ended.
        EXPECT_EQ(profile.DialFunctionIndex, step.index);
        EXPECT_EQ(rig.Take(), step.shown);
    }
    control->PlayAction(0);  // the release does nothing
    EXPECT_EQ(rig.Take(), Words{});
}

// In the first case the switch leaves 0, passes the two 99 cells and stops at 3; the next one
// wraps to 0. With four 99 cells the search visits 3, 0, 1 and 2, then gives up where it began and
// announces nothing. A start of -3 counts as 1, so the next cell is 2, which holds 53.
INSTANTIATE_TEST_SUITE_P(
    Switching, DialSwitch,
    ::testing::Values(
        DialSwitchCase{
            "KeysAndWheel", {50, 99, 99, 51}, 0, {{3, {"info:Wheel"}}, {0, {"info:{UP}&{DOWN}"}}}},
        DialSwitchCase{
            "ZoomAndBrush", {52, 53, 99, 99}, 0, {{1, {"info:Brush Zoom"}}, {0, {"info:Zoom"}}}},
        DialSwitchCase{"AllNoActionTurnsOnce", {99, 99, 99, 99}, 2, {{2, {}}, {2, {}}}},
        // Only the dial functions have names; a full turn comes back to the one there is.
        DialSwitchCase{"UnnamedFunction", {1, 99, 99, 99}, 0, {{0, {}}}},
        DialSwitchCase{
            "IndexOutOfRangeIsTakenModuloFour", {51, 52, 53, 50}, -3, {{2, {"info:Brush Zoom"}}}}),
    [](const auto& p) { return std::string(p.param.name); });

// One index serves all dials, and each dial owns four consecutive cells. After the switch the
// index is 3, so the first dial plays cell 3 (function 53) and the second plays cell 4 + 3 = 7
// (function 52).
TEST(Switching, DialEventsUseTheSwitchedFunctionOnEveryDial) {
    Rig rig;
    rig.tablet->DialCount = 2;
    CAppEntry& profile = rig.Profile();
    rig.Fill(profile.m_Dials, {51, 99, 99, 53, 51, 99, 99, 52});
    auto control = rig.Cell(kFnDialSwitch);
    control->PlayAction(1);
    // Drops the announcement of the switch, so that the final check sees only what the dials post.
    rig.Take();
    rig.Dial(1);
    rig.tablet->PlayDialFunction(1, 1);
    EXPECT_EQ(rig.Take(), (Words{"key30+", "key30-", "key55+", "key24+", "key24-", "key55-"}));
}

// Covers two ways of having too few cells: no profile yet, and a profile with two cells instead of
// four. The index must stay at 0, and nothing may be announced in either case.
TEST(Switching, DialSwitchWithoutFourDialFunctionsDoesNothing) {
    Rig rig;
    auto control = rig.Cell(kFnDialSwitch);
    control->PlayAction(1);  // no profile at all
    CAppEntry& profile = rig.Profile();
    rig.Fill(profile.m_Dials, {51, 52});
    control->PlayAction(1);
    EXPECT_EQ(profile.DialFunctionIndex, 0);
    EXPECT_EQ(rig.Take(), Words{});
}

// ---- Display switch ----

const std::vector<pf::Display> kThreeDisplays = {
    {1, {0, 0, 1920, 1080}, 0x1001, 0},
    {2, {1920, 0, 1280, 1024}, 0x2002, 0},
    {3, {-1600, -200, 1600, 900}, 0x3003, 0},
};

struct DisplaySwitchCase {
    double x, y;  // cursor
    std::uint32_t monitorId;
    // Edges in desktop coordinates, not origin and size as in the display list: the second
    // display, 1280 wide from x 1920, ends at 3200.
    RECT edges;
};

class DisplaySwitch : public ::testing::TestWithParam<DisplaySwitchCase> {};

// The expected rectangle is checked edge by edge, together with the monitor id and the
// notification that carries the same id in decimal.
TEST_P(DisplaySwitch, MapsOntoTheDisplayAfterTheCursorsOne) {
    Rig rig(kThreeDisplays);
    rig.World().SetCursor(GetParam().x, GetParam().y);
    auto control = rig.Cell(kFnDisplaySwitch);
    control->PlayAction(1);
    const CTablet& t = *rig.tablet;
    const DisplaySwitchCase& c = GetParam();
    EXPECT_EQ(t.MonitorId, c.monitorId);
    EXPECT_EQ(t.MonitorLeft, c.edges.left);
    EXPECT_EQ(t.MonitorTop, c.edges.top);
    EXPECT_EQ(t.MonitorRight, c.edges.right);
    EXPECT_EQ(t.MonitorBottom, c.edges.bottom);
    EXPECT_EQ(rig.Take(), (Words{"info:Switch Display",
                                 "note:monitorIndexChange:" + std::to_string(c.monitorId)}));
}

// Right and bottom edges are exclusive: (-1, 699) is the last point inside the third display,
// which ends at 0 and 700. With no display under the cursor the id becomes 0 and the area is the
// union of all three, from the smallest left and top (-1600, -200) to the largest right and bottom
// (3200, 1080).
INSTANTIATE_TEST_SUITE_P(
    Switching, DisplaySwitch,
    ::testing::Values(DisplaySwitchCase{960, 540, 0x2002, {1920, 0, 3200, 1024}},
                      // Left and top edges belong to the display.
                      DisplaySwitchCase{1920, 0, 0x3003, {-1600, -200, 0, 700}},
                      // The last display wraps round to the first.
                      DisplaySwitchCase{-1, 699, 0x1001, {0, 0, 1920, 1080}},
                      // Outside every display (right edge of the second): unchanged, all
                      // displays, still announced.
                      DisplaySwitchCase{3200, 10, 0, {-1600, -200, 3200, 1080}}));

TEST(Switching, PenMapsOntoTheSwitchedDisplay) {
    Rig rig(kThreeDisplays);
    rig.World().SetCursor(100, 100);
    auto control = rig.Cell(kFnDisplaySwitch);
    control->PlayAction(1);
    rig.Pen(5000, 2500);  // middle of the tablet
    // Half of the second display's 1280 by 1024 is 640 by 512, added to its origin at (1920, 0).
    EXPECT_EQ(rig.LastMove().x, 1920 + 640);
    EXPECT_EQ(rig.LastMove().y, 512);
}

// ---- Fine mode ----

TEST(FineMode, SquareAroundTheCursorCatchesTheWholeTablet) {
    Rig rig;
    rig.World().SetCursor(960, 540);
    auto control = rig.Cell(kFnFineMode);

    control->PlayAction(1);
    EXPECT_EQ(rig.center.m_bRunningFineMode, 0);  // the toggle waits for the next loop turn
    EXPECT_EQ(rig.Take(), Words{});
    rig.sim.loop->RunPending();
    EXPECT_EQ(rig.center.m_bRunningFineMode, 1);
    EXPECT_EQ(rig.Take(), Words{"fine:on"});
    // The cursor at (960, 540) is the centre, and the square reaches 100 to each side.
    const RECT& r = rig.center.m_FineModeRect;
    EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom}), (std::array{860, 440, 1060, 640}));
    const pf::OverlayFrame frame = rig.center.FineModeWindow()->Frame();
    // The frame holds doubles, so the expected values are written as doubles too: std::array
    // deduces its element type, and arrays of different element types do not compare.
    EXPECT_EQ((std::array{frame.x, frame.y, frame.width, frame.height}),
              (std::array{860.0, 440.0, 200.0, 200.0}));

    struct {
        std::uint16_t x, y;
        std::int16_t sx, sy;
    } const points[] = {{0, 0, 860, 440}, {5000, 2500, 960, 540}, {9999, 4999, 1059, 639}};
    for (const auto& p : points) {
        rig.Pen(p.x, p.y);
        EXPECT_EQ(rig.LastMove().x, p.sx);
        EXPECT_EQ(rig.LastMove().y, p.sy);
    }

    // Discards the pen moves made above. The cursor is then moved away to show that ending the
    // mode does not depend on where it stands.
    rig.Take();
    rig.World().SetCursor(100, 100);
    control->PlayAction(1);
    // Only the press may queue a toggle. If the release queued one as well, the two would cancel
    // out and the mode would still be on after the loop turn.
    control->PlayAction(0);
    EXPECT_EQ(rig.Take(), Words{"info:FineMode"});  // shown by the press that ends it
    rig.sim.loop->RunPending();
    EXPECT_EQ(rig.center.m_bRunningFineMode, 0);
    EXPECT_EQ(rig.Take(), Words{"fine:off"});
    rig.Pen(5000, 2500);
    EXPECT_EQ(rig.LastMove().x, 960);  // the screen map again
    // The middle of the tablet gives x 960 in both maps, so the corner is what tells them apart: 0
    // on the whole screen, 860 in the old square.
    rig.Pen(0, 0);
    EXPECT_EQ(rig.LastMove().x, 0);
}

struct PlacementCase {
    double x, y;
    RECT square;
};

class FinePlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(FinePlacement, SquareHoldsTheCursorOnEveryDisplay) {
    Rig rig(kThreeDisplays);
    const PlacementCase& c = GetParam();
    rig.World().SetCursor(c.x, c.y);
    // Called directly rather than through a key, the toggle takes effect at once and needs no loop
    // turn.
    CHotCell::ToggleFineMode(rig.center);
    const RECT& r = rig.center.m_FineModeRect;
    EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom}),
              (std::array{c.square.left, c.square.top, c.square.right, c.square.bottom}));
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 200);
    EXPECT_LE(r.left, c.x);
    // The comparison includes the right edge because a cursor on a display's last pixel, such as x
    // 1919, lies exactly on it.
    EXPECT_LE(c.x, r.right);
    EXPECT_LE(r.top, c.y);
    EXPECT_LE(c.y, r.bottom);
}

// A square that would cross the edge of the cursor's display is shifted, not shrunk. At (1919,
// 1079) the centred square would end at 2019, so it moves back until its right edge is 1919 and
// its left edge 1719. At (1920, 0) it is pushed right and down instead, so that it does not reach
// into the first display.
INSTANTIATE_TEST_SUITE_P(FineMode, FinePlacement,
                         ::testing::Values(PlacementCase{960, 540, {860, 440, 1060, 640}},
                                           PlacementCase{0, 0, {0, 0, 200, 200}},
                                           PlacementCase{1919, 1079, {1719, 879, 1919, 1079}},
                                           PlacementCase{2560, 512, {2460, 412, 2660, 612}},
                                           PlacementCase{1920, 0, {1920, 0, 2120, 200}},
                                           PlacementCase{-800, 250, {-900, 150, -700, 350}},
                                           PlacementCase{-1600, -200, {-1600, -200, -1400, 0}},
                                           // Outside every display: the last display's frame, the
                                           // cursor at the square's far corner.
                                           PlacementCase{5000, 5000, {4800, 4800, 5000, 5000}}));

// ---- Pen / eraser switch ----

struct ModeSwitchCase {
    const char* name;
    std::optional<std::string> front;
    // Words for the first and for the second press; the second undoes the first.
    Words first, second;
};

class ModeSwitch : public ::testing::TestWithParam<ModeSwitchCase> {};

// The report's pointer check announces the switch at once, so a second press switches back.
TEST_P(ModeSwitch, ExpressKeySwitchesAndSwitchesBack) {
    Rig rig;
    rig.World().SetFrontApplication(GetParam().front);
    rig.Fill(rig.Profile().m_HotKeys, {kFnModeSwitch});
    rig.ExpressKey(0, 1);
    EXPECT_EQ(rig.Take(), GetParam().first);
    rig.ExpressKey(0, 0);
    EXPECT_EQ(rig.Take(), Words{});
    rig.ExpressKey(0, 1);
    EXPECT_EQ(rig.Take(), GetParam().second);
    EXPECT_EQ(rig.center.HidSystem().m_PointerType, 1);
}

// The old pointer leaves proximity before the new one enters, and the info line comes last. Where
// the extra key is sent, it goes out ahead of both and is the same in either direction.
INSTANTIATE_TEST_SUITE_P(
    Switching, ModeSwitch,
    ::testing::Values(ModeSwitchCase{"OtherProgram",
                                     "Finder",
                                     {"prox-out/1", "prox-in/3", "info:Erase"},
                                     {"prox-out/3", "prox-in/1", "info:Pen"}},
                      // That program also gets its own eraser key, "e".
                      ModeSwitchCase{"Krita",
                                     "krita",
                                     {"key14+", "key14-", "prox-out/1", "prox-in/3", "info:Erase"},
                                     {"key14+", "key14-", "prox-out/3", "prox-in/1", "info:Pen"}}),
    [](const auto& p) { return std::string(p.param.name); });

// The second turn still finds pointer type 1, so it asks for 3 again instead of going back, and a
// request that is already pending is not announced twice.
TEST(Switching, ModeSwitchOnADialWaitsForThePen) {
    Rig rig;
    rig.Fill(rig.Profile().m_Dials, {kFnModeSwitch, 99, 99, 99});
    rig.Dial(1);
    rig.Dial(1);  // no pointer check follows a dial: the pen is still the pointer
    EXPECT_EQ(rig.Take(), (Words{"info:Erase"}));
    EXPECT_EQ(rig.center.HidSystem().m_PointerType, 1);
    EXPECT_EQ(rig.center.HidSystem().m_NextPointerType, 3);
    rig.Pen(100, 100);  // the pen event announces it
    // The first two words are left unchecked; the size check keeps the indexing below within
    // bounds.
    const Words words = rig.Take();
    ASSERT_GE(words.size(), 4u);
    EXPECT_EQ((Words{words[2], words[3]}), (Words{"prox-out/1", "prox-in/3"}));
}

}  // namespace
}  // namespace ink::host::test
