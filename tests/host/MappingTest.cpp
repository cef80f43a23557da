// Pressure curve, tablet-to-screen mapping, calibration and the display inventory.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "HostFixture.h"

namespace ink::host::test {
namespace {

namespace pf = ink::platform;

// The curve is a quadratic Bezier in fractions of the pressure range. It runs from (left, 0) to
// (right, 1), and (midX, midY) is the control point that bends it.
struct Curve {
    float left, midX, midY, right;
};

// ConvertPenPressure rewrites the event in place. Building a new event for each call keeps one
// result from becoming the next input.
std::uint16_t Shape(CTablet& t, std::uint16_t pressure) {
    TABLET_EVENT e{1, 0, 0, 0, pressure};
    t.ConvertPenPressure(e);
    return e.Pressure;
}

TEST(PressureCurve, NumericExamples) {
    struct Case {
        Curve curve;
        std::int32_t max;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> inOut;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the first row the curve is the line from 0.2 to 0.8. Input 1639 is 0.8 levels past the
    // start at 1638.2; divided by 0.6 that is 1.33, cut to 1. Input 6553 passes the end and is
    // held at 8191. In the third row t reaches 1.25 at full input, so the height is 0.9375 and the
    // result 7679.
    const Case cases[] = {
        {{0.2f, 0.5f, 0.5f, 0.8f},
         8191,
         {{0, 0},
          {1, 0},
          {1638, 0},
          {1639, 1},
          {2000, 602},
          {4095, 4094},
          {6553, 8191},
          {8191, 8191}}},
        {{0.0f, 0.25f, 0.75f, 1.0f},
         8191,
         {{1, 2}, {100, 290}, {1000, 2325}, {4095, 6028}, {8191, 8191}}},
        // The curve's continuation beyond its end falls: y = 1 - (t - 1)^2.
        {{0.0f, 0.4f, 1.0f, 0.8f}, 8191, {{8191, 7679}}},
        // Pressure 0 stays 0 even when the curve starts above zero.
        {{0.0f, 0.0f, 1.0f, 1.0f}, 8191, {{0, 0}}},
        // No pressure range, a curve that is a single point, NaN and a curve below zero.
        {{0.0f, 0.5f, 0.5f, 1.0f}, 0, {{100, 0}, {0, 0}}},
        {{0.5f, 0.5f, 0.5f, 0.5f}, 8191, {{100, 0}, {8191, 0}}},
        {{nan, 0.5f, 0.5f, 1.0f}, 8191, {{100, 0}}},
        {{0.0f, 0.5f, -4.0f, 1.0f}, 8191, {{2000, 0}}},
    };
    for (const Case& c : cases) {
        TabletFixture f;
        CTablet& t = *f.tablet;
        t.PLeft = c.curve.left;
        t.PMiddleX = c.curve.midX;
        t.PMiddleY = c.curve.midY;
        t.PRight = c.curve.right;
        // Pressure is the highest level of the tablet, used to scale both the input and the
        // output. The row with 0 checks that a missing range gives 0.
        t.Pressure = c.max;
        for (const auto& [in, out] : c.inOut) {
            EXPECT_EQ(Shape(t, in), out)
                << "input " << in << " curve " << c.curve.left << "," << c.curve.midX << ","
                << c.curve.midY << "," << c.curve.right;
        }
    }
}

// With the fixture's default curve the output should equal the input, but float rounding can land
// just under a whole number and the cut then drops one level. The exact count depends on the order
// of the arithmetic, so even an equivalent rewrite of the formula can change it.
TEST(PressureCurve, StraightLineLosesOneLevelOnThirtyFiveInputs) {
    TabletFixture f;
    int lower = 0;
    int first = 0;
    for (int p = 1; p <= 8191; ++p) {
        const int out = Shape(*f.tablet, static_cast<std::uint16_t>(p));
        ASSERT_TRUE(out == p || out == p - 1) << p;
        if (out != p) {
            // The old value of the counter is tested, so first is set only at the first lowered
            // level while every later one is still counted.
            if (lower++ == 0)
                first = p;
        }
    }
    EXPECT_EQ(lower, 35);
    EXPECT_EQ(first, 5792);
}

// The work area and pen position are in tablet units. The expected results are the screen point
// and the position kept in m_TabletPoint. Rejected rows fill these with zeros that are not
// compared.
struct MapCase {
    const char* name;
    float waL, waT, waR, waB;
    std::uint32_t x, y;
    bool accepted;
    std::int16_t sx, sy;
    std::int32_t rx, ry;
};

// The position within the work area becomes a fraction, which is applied to the 1920 by 1080
// screen and to the 10000 by 5000 surface. In the offset row (2000 - 1000) / 2000 is 0.5, giving
// 960 on the screen and 5000 in the record.
TEST(Mapping, PenModeWorkAreaOntoScreenMap) {
    const MapCase cases[] = {
        {"centre", 0, 0, 1000, 500, 500, 250, true, 960, 540, 5000, 2500},
        {"left and top edges belong", 0, 0, 1000, 500, 0, 0, true, 0, 0, 0, 0},
        {"right edge does not", 0, 0, 1000, 500, 1000, 10, false, 0, 0, 0, 0},
        {"bottom edge does not", 0, 0, 1000, 500, 10, 500, false, 0, 0, 0, 0},
        {"left of the area", 100, 0, 1000, 500, 99, 10, false, 0, 0, 0, 0},
        {"offset area", 1000, 1000, 3000, 2000, 2000, 1500, true, 960, 540, 5000, 2500},
        {"empty area", 100, 100, 100, 500, 100, 200, false, 0, 0, 0, 0},
        {"inverted area", 1000, 0, 0, 500, 500, 200, false, 0, 0, 0, 0},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        TabletFixture f;
        CTablet& t = *f.tablet;
        t.WorkAreaLeft = c.waL;
        t.WorkAreaTop = c.waT;
        t.WorkAreaRight = c.waR;
        t.WorkAreaBottom = c.waB;
        TABLET_EVENT e{1, 0, c.x, c.y, 0};
        // The starting value -1 is not a result of any row, so finding it again after a rejection
        // shows that the caller's point was left alone.
        pf::IOGPoint p{-1, -1};
        ASSERT_EQ(t.TabletPointMapToScreen(e, p), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(p.x, -1);
            continue;
        }
        EXPECT_EQ(p.x, c.sx);
        EXPECT_EQ(p.y, c.sy);
        EXPECT_EQ(t.m_HidEventHandler.m_TabletPoint.x, c.rx);
        EXPECT_EQ(t.m_HidEventHandler.m_TabletPoint.y, c.ry);
    }
}

// The pen lies left of and below the work area, yet the point is accepted. Both scales use the
// full surface, while WorkAreaLeft is still subtracted. Vertically 1080 * 4000 / 5000 gives 864.
TEST(Mapping, PenDisplayUsesTheWholeSurfaceButKeepsTheOffset) {
    TabletFixture f;
    CTablet& t = *f.tablet;
    t.DeviceType = 1;
    t.WorkAreaLeft = 100;
    t.WorkAreaRight = 1000;
    t.WorkAreaBottom = 500;
    TABLET_EVENT e{1, 0, 50, 4000, 0};
    pf::IOGPoint p{};
    ASSERT_TRUE(t.TabletPointMapToScreen(e, p));
    // The fraction is cut toward zero, so -9.6 becomes -9 and not -10.
    EXPECT_EQ(p.x, -9);  // 1920 * (50 - 100) / 10000 = -9.6
    EXPECT_EQ(p.y, 864);
}

// Each pen movement is multiplied by MouseRate and added to a running point that is held within
// the tablet surface. Status 0x80 reports the pen in range and 0xC0 reports it leaving; the first
// 0x80 after a leave sets a new reference without moving the point.
TEST(Mapping, MouseModeMovesByScaledDeltasAndReanchors) {
    TabletFixture f;
    CTablet& t = *f.tablet;
    t.TabletWorkMode = 0;
    t.MouseRate = 3;
    // This is a reference to the live point, so each check below sees the effect of the latest
    // event.
    const auto& mp = t.m_HidEventHandler.m_MouseModePoint;
    f.Pen(0x80, 1000, 1000);  // first event ever: the point itself
    EXPECT_EQ(mp.x, 1000u);
    f.Pen(0x80, 1010, 1000);
    EXPECT_EQ(mp.x, 1030u);
    f.Pen(0xC0, 1020, 1000);  // leaving still moves
    EXPECT_EQ(mp.x, 1060u);
    f.Pen(0x80, 8000, 4000);  // back in range elsewhere: re-anchor only
    EXPECT_EQ(mp.x, 1060u);
    EXPECT_EQ(mp.y, 1000u);
    f.Pen(0x80, 9999, 4999);  // clamped at the far edge
    // The pen moved 1999 to the right and 999 down since the new reference: 1060 + 3 * 1999 = 7057
    // and 1000 + 3 * 999 = 3997.
    EXPECT_EQ(mp.x, 7057u);
    EXPECT_EQ(mp.y, 3997u);
    f.Pen(0x80, 0, 0);
    EXPECT_EQ(mp.x, 0u);  // and at zero
    EXPECT_EQ(mp.y, 0u);
    t.MouseRate = 10;
    f.Pen(0x80, 9999, 4999);
    // At rate 10 the step would lead to 99990 and 49990. The limits are the full width and height
    // themselves, unlike the pen mode work area, whose right and bottom edges lie outside.
    EXPECT_EQ(mp.x, 10000u);
    EXPECT_EQ(mp.y, 5000u);
}

// The point (2500, 1250) is a quarter of the way along both axes and normally maps to (480, 270).
// A half turn makes it three quarters, (1440, 810). Rotation 270 puts the horizontal quarter at
// three quarters of the height. An angle of 45 is ignored, and fine mode maps the centre to the
// middle of its own rectangle.
TEST(Mapping, OrientationRotationAndFineMode) {
    struct Case {
        const char* name;
        std::uint16_t orientation;
        float rotation;
        bool fineMode;
        std::uint32_t x, y;
        std::int16_t sx, sy;
    };
    const Case cases[] = {
        {"upside down", 180, 0, false, 2500, 1250, 1440, 810},
        {"rotation 90 of the origin", 0, 90, false, 0, 0, 1920, 0},
        {"rotation 180", 0, 180, false, 2500, 1250, 1440, 810},
        {"rotation 270", 0, 270, false, 2500, 0, 0, 810},
        {"odd rotation", 0, 45, false, 2500, 1250, 480, 270},
        {"fine mode", 0, 0, true, 5000, 2500, 200, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TabletFixture f;
        CTablet& t = *f.tablet;
        t.TabletWorkOrientation = c.orientation;
        t.m_DisplayRotation = c.rotation;
        if (c.fineMode) {
            // Fine mode belongs to the center and not to the tablet. Its rectangle takes the place
            // of the tablet's screen rectangle while the flag is set.
            f.center.m_bRunningFineMode = 1;
            f.center.m_FineModeRect = RECT{100, 100, 300, 200};
        }
        TABLET_EVENT e{1, 0, c.x, c.y, 0};
        pf::IOGPoint p{};
        ASSERT_TRUE(t.TabletPointMapToScreen(e, p));
        EXPECT_EQ(p.x, c.sx);
        EXPECT_EQ(p.y, c.sy);
    }
}

// The record stretches the tablet's pressure range to 0 through 65535, so level 8191 becomes
// 65535. A tablet with no range must give 0, whatever level the event carries.
TEST(Mapping, RecordPressureAndScreenClamp) {
    TabletFixture f;
    CTablet& t = *f.tablet;
    TABLET_EVENT e{1, 0, 10, 10, 8191};
    pf::IOGPoint p{};
    ASSERT_TRUE(t.TabletPointMapToScreen(e, p));
    EXPECT_EQ(t.m_HidEventHandler.m_TabletPoint.pressure, 65535);
    e = TABLET_EVENT{1, 0, 10, 10, 0};
    ASSERT_TRUE(t.TabletPointMapToScreen(e, p));
    EXPECT_EQ(t.m_HidEventHandler.m_TabletPoint.pressure, 0);
    t.Pressure = 0;  // no pressure range
    e = TABLET_EVENT{1, 0, 10, 10, 500};
    ASSERT_TRUE(t.TabletPointMapToScreen(e, p));
    EXPECT_EQ(t.m_HidEventHandler.m_TabletPoint.pressure, 0);
    // Screen coordinates beyond 16 bits stop at the edge.
    t.MonitorLeft = -2000000000;
    // The rectangle is now 4000000000 wide, more than a signed 32-bit integer can hold, so the
    // mapping can't form this width in one. At x = 9999 the raw result is near 2000000000 and is
    // held at 32767.
    t.MonitorRight = 2000000000;
    e = TABLET_EVENT{1, 0, 9999, 0, 0};
    ASSERT_TRUE(t.TabletPointMapToScreen(e, p));
    EXPECT_EQ(p.x, 32767);
    e = TABLET_EVENT{1, 0, 0, 0, 0};
    ASSERT_TRUE(t.TabletPointMapToScreen(e, p));
    EXPECT_EQ(p.x, -32768);
}

// The correction works from the centre, here 10000: centre * kcLX + (x - centre) / kX. With kX =
// 1.25, 15000 becomes 10000 + 5000 / 1.25 = 14000. With kcLX = 0.9, 100 becomes 9000 - 9900, which
// is negative and ends as 0. Unusable coefficients leave the point as it was, and the huge input
// stops at the largest signed 32-bit value.
TEST(Calibration, CorrectionOnPenDisplays) {
    struct Case {
        const char* name;
        float kX, kcLX;
        std::uint8_t calibrated, calibrating;
        std::uint32_t x, out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"identity", 1, 1, 1, 0, 12345, 12345},
        {"scaled offset right", 1.25f, 1, 1, 0, 15000, 14000},
        {"scaled offset left", 1.25f, 1, 1, 0, 0, 2000},
        {"centre factor", 1, 0.9f, 1, 0, 10000, 9000},
        {"negative becomes 0", 1, 0.9f, 1, 0, 100, 0},
        {"not calibrated", 1.25f, 1, 0, 0, 15000, 15000},
        {"while calibrating", 1.25f, 1, 1, 1, 15000, 15000},
        {"zero coefficient", 0, 1, 1, 0, 15000, 15000},
        {"infinite coefficient", inf, 1, 1, 0, 15000, 15000},
        {"huge input", 1, 1, 1, 0, 4000000000u, 2147483647u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TabletFixture f(true);
        CTablet& t = *f.tablet;
        t.Width = 20000;
        t.Height = 20000;
        t.bCalibrated = c.calibrated;
        t.m_bCalibrating = c.calibrating;
        t.kX = c.kX;
        t.kcLX = c.kcLX;
        // The vertical coordinate sits on the centre of the height and the vertical coefficients
        // are left alone, so it must come back unchanged in every row.
        std::uint32_t x = c.x, y = 10000;
        t.TabletMonitorCalibratePoint(x, y);
        EXPECT_EQ(x, c.out);
        EXPECT_EQ(y, 10000u);
    }
    TabletFixture plain;  // ordinary tablets have no correction
    plain.tablet->bCalibrated = 1;
    plain.tablet->kX = 2;
    std::uint32_t x = 100, y = 100;
    plain.tablet->TabletMonitorCalibratePoint(x, y);
    EXPECT_EQ(x, 100u);
}

// A result with bCalibrated at 0 counts as cancelled. It still ends calibration mode, but its
// coefficients are dropped: kX stays 1.1 although the cancelled record carries 5.
TEST(Calibration, EndKeepsEarlierCoefficientsWhenCancelled) {
    TabletFixture f(true);
    CTablet& t = *f.tablet;
    t.StartMonitorCalibration();
    EXPECT_EQ(t.m_bCalibrating, 1);
    USERSETTINGCALIBRATIONINFO r = ZeroRecord<USERSETTINGCALIBRATIONINFO>();
    r.bCalibrated = 1;
    r.kX = 1.1f;
    r.kY = 1.2f;
    r.kcLX = 0.9f;
    r.kcLY = 0.8f;
    t.EndMonitorCalibration(&r);
    EXPECT_EQ(t.m_bCalibrating, 0);
    EXPECT_EQ(t.bCalibrated, 1);
    t.StartMonitorCalibration();
    USERSETTINGCALIBRATIONINFO cancel = ZeroRecord<USERSETTINGCALIBRATIONINFO>();
    cancel.kX = 5;
    t.EndMonitorCalibration(&cancel);
    EXPECT_EQ(t.m_bCalibrating, 0);
    EXPECT_EQ(t.bCalibrated, 1);
    EXPECT_EQ(t.kX, 1.1f);
    EXPECT_EQ(t.kcLY, 0.8f);
}

// The model number comes after the frame because it is what MonitorId is matched against; the
// display id in front plays no part in the choice.
pf::Display D(std::uint32_t id, double x, double y, double w, double h, std::uint32_t model,
              double rotation = 0) {
    return pf::Display{id, {x, y, w, h}, model, rotation};
}

// The fields up to ownPanel are set on the tablet and the out fields are expected afterwards. RECT
// holds edges while Display holds a size, so a display at 1920 with width 1280 ends at 3200.
struct DisplayCase {
    const char* name;
    bool penDisplay;
    std::int32_t product;
    std::vector<pf::Display> displays;
    std::uint32_t monitorId;
    RECT portion;
    std::uint32_t ownPanel;
    std::uint32_t outId;
    RECT out;
    float rotation;
    std::uint32_t outOwnPanel;
};

// For ordinary tablets MonitorId 0 takes the box around all displays, 1 takes the stored portion,
// and other values pick the first display of that model; a choice that can't be met returns to 0
// and all displays. Pen displays take the last match, then their own panel with MonitorId kept,
// then the main display with MonitorId changed to its model.
TEST(DisplayInventory, ScreenRectangleOfTabletsAndPenDisplays) {
    // The second display differs in height and rotation, so both the rectangle and the angle show
    // which display was chosen.
    const std::vector<pf::Display> sideBySide = {D(1, 0, 0, 1920, 1080, 10),
                                                 D(2, 1920, 0, 1280, 1024, 20, 90)};
    const DisplayCase cases[] = {
        {"all displays", false, 1, sideBySide, 0, {}, 0, 0, {0, 0, 3200, 1080}, 0, 0},
        {"portion",
         false,
         1,
         sideBySide,
         1,
         {1800, 100, 2100, 500},
         0,
         1,
         {1800, 100, 2100, 500},
         0,
         0},
        {"portion outside",
         false,
         1,
         sideBySide,
         1,
         {4000, 0, 4100, 100},
         0,
         0,
         {0, 0, 3200, 1080},
         0,
         0},
        {"display left of main",
         false,
         1,
         {D(1, 0, 0, 1920, 1080, 10), D(2, -1280, 0, 1280, 1024, 20)},
         0,
         {},
         0,
         0,
         {-1280, 0, 1920, 1080},
         0,
         0},
        {"by model", false, 1, sideBySide, 20, {}, 0, 20, {1920, 0, 3200, 1024}, 90, 0},
        {"model unplugged", false, 1, sideBySide, 30, {}, 0, 0, {0, 0, 3200, 1080}, 0, 0},
        {"same model twice: first",
         false,
         1,
         {D(1, 0, 0, 1920, 1080, 10), D(2, 1920, 0, 1280, 1024, 10)},
         10,
         {},
         0,
         10,
         {0, 0, 1920, 1080},
         0,
         0},
        {"no displays", false, 1, {}, 10, {}, 0, 0, {0, 0, 0, 0}, 0, 0},
        {"pen display: same model twice, last",
         true,
         0x1001,
         {D(1, 0, 0, 1920, 1080, 10), D(2, 1920, 0, 1280, 1024, 10)},
         10,
         {},
         0,
         10,
         {1920, 0, 3200, 1024},
         0,
         0},
        {"pen display: chosen gone, own panel",
         true,
         0x1001,
         sideBySide,
         30,
         {},
         20,
         30,
         {1920, 0, 3200, 1024},
         90,
         20},
        {"pen display: nothing found, main",
         true,
         0x1001,
         sideBySide,
         30,
         {},
         40,
         10,
         {0, 0, 1920, 1080},
         0,
         40},
        {"pen display: 0x004D panel",
         true,
         0x004D,
         {D(1, 0, 0, 1920, 1080, 10), D(2, 1920, 0, 1920, 1080, 0x1601, 180)},
         30,
         {},
         0,
         30,
         {1920, 0, 3840, 1080},
         180,
         0x1601},
        {"pen display: no displays", true, 0x1001, {}, 30, {}, 0, 0, {0, 0, 0, 0}, 0, 0},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        TabletFixture f(c.penDisplay);
        f.sim.world->SetDisplays(c.displays);
        // The inventory has to be read after the displays are set and before the tablet's
        // GetDisplayInfo, which chooses from it.
        f.center.HidSystem().GetScreenDisplayInfo();
        CTablet& t = *f.tablet;
        t.idProduct = c.product;
        t.MonitorId = c.monitorId;
        t.MonitorLeft = c.portion.left;
        t.MonitorTop = c.portion.top;
        t.MonitorRight = c.portion.right;
        t.MonitorBottom = c.portion.bottom;
        t.TabletMonitorModeNumber = c.ownPanel;
        // The value 10 is a marker: pen displays must replace it with the full tablet width of
        // 10000, while ordinary tablets must keep it.
        t.WorkAreaRight = 10;
        t.GetDisplayInfo();
        EXPECT_EQ(t.MonitorId, c.outId);
        EXPECT_EQ(t.MonitorLeft, c.out.left);
        EXPECT_EQ(t.MonitorTop, c.out.top);
        EXPECT_EQ(t.MonitorRight, c.out.right);
        EXPECT_EQ(t.MonitorBottom, c.out.bottom);
        EXPECT_EQ(t.m_DisplayRotation, c.rotation);
        EXPECT_EQ(t.TabletMonitorModeNumber, c.outOwnPanel);
        EXPECT_EQ(t.WorkAreaRight, c.penDisplay ? 10000.0f : 10.0f);
    }
}

// Twelve displays are offered and ten are kept, and the returned size is 4 + 16 * 10 = 164 bytes.
// Edges are added first and cut toward zero afterwards: -10.5 + 30 is 19.5 and gives 19, whereas
// cutting the left edge first would give 20.
TEST(DisplayInventory, DisplayListRecordAndItsLimit) {
    TabletFixture f;
    std::vector<pf::Display> many;
    for (std::uint32_t i = 0; i < 12; ++i)
        many.push_back(D(i + 1, 100.0 * i, 0, 99.9, 50.5, i));
    many[0] = D(1, -10.5, -20.5, 30, 40, 0);
    f.sim.world->SetDisplays(many);
    f.center.HidSystem().GetScreenDisplayInfo();
    DISPLAYDEVICEINFO info;
    EXPECT_EQ(f.center.HidSystem().GetDisplayDeviceInfo(info), 4u + 16u * 10u);
    EXPECT_EQ(info.Count, 10);
    EXPECT_EQ(info.Display[0].left, -10);
    EXPECT_EQ(info.Display[0].top, -20);
    EXPECT_EQ(info.Display[0].right, 19);
    EXPECT_EQ(info.Display[0].bottom, 19);
    EXPECT_EQ(info.Display[9].left, 900);
    EXPECT_EQ(info.Display[9].right, 999);
    EXPECT_EQ(info.Display[9].bottom, 50);
}

}  // namespace
}  // namespace ink::host::test
