// The settings GUI's plain model: curve-editor geometry, the layout-file reader, the reading
// of notifications, texts, and the copy of an application entry.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OfflineTablet.h"
#include "inkprefs/BezierCurve.h"
#include "inkprefs/MappingMath.h"
#include "inkprefs/PaneModel.h"
#include "inkprefs/PaneText.h"
#include "inkprefs/PropertyListFile.h"
#include "inkprefs/RectEditor.h"

using namespace ink;
using namespace ink::prefs;

namespace {

// Starts from a zeroed record, so fields not set here stay 0. The four values are fractions of the
// editor's side.
USERSETTINGPENINFO Pen(float l, float mx, float my, float r) {
    USERSETTINGPENINFO p = ZeroRecord<USERSETTINGPENINFO>();
    p.PLeft = l;
    p.PMiddleX = mx;
    p.PMiddleY = my;
    p.PRight = r;
    return p;
}

// A 200 x 200 editor with handles at x 25 (0), 100 (1), 167 (2).
BezierCurve Editor() {
    // On a side of 200, 0.125 and 0.5 land at 25 and 100, while the right handle sits 8 short of
    // its value: 0.875 * 200 - 8 = 167. The drag table depends on these places.
    BezierCurve c(0, 0, 200, 200);
    c.InitControlPoints(Pen(0.125f, 0.5f, 0.5f, 0.875f));
    return c;
}

struct DragCase {
    const char* what;
    int handle;
    PointD to;
    bool accepted;
};

class DragRules : public testing::TestWithParam<DragCase> {};

// A row gets a fresh editor and one drag. An accepted drag must put its handle exactly at the
// target and leave the other two alone; a refused one must move nothing. For handle -1 the index
// never matches, so the three old places are expected.
TEST_P(DragRules, AcceptOrRefuse) {
    const DragCase& c = GetParam();
    BezierCurve curve = Editor();
    const auto before = curve.Points();
    EXPECT_EQ(curve.Drag(c.handle, c.to), c.accepted);
    for (int i = 0; i < 3; ++i) {
        const PointD expect = (c.accepted && i == c.handle) ? c.to : before[std::size_t(i)];
        EXPECT_DOUBLE_EQ(curve.Points()[std::size_t(i)].x, expect.x) << c.what;
        EXPECT_DOUBLE_EQ(curve.Points()[std::size_t(i)].y, expect.y) << c.what;
    }
}

// The limits are inclusive, and neighbours keep 8 apart in x. Handle 0 may go to 100 - 8 = 92 but
// not 93, handle 1 from 25 + 8 = 33 to 167 - 8 = 159, and handle 2 no lower than 108. New values
// in Editor() would shift these numbers.
INSTANTIATE_TEST_SUITE_P(Table, DragRules,
                         testing::Values(DragCase{"h0 at x=2 is the left limit", 0, {2, 150}, true},
                                         DragCase{"h0 left of x=2", 0, {1.5, 150}, false},
                                         DragCase{"h0 touching h1", 0, {92, 192}, true},
                                         DragCase{"h0 within 8 of h1", 0, {93, 192}, false},
                                         DragCase{"h1 at 8 right of h0", 1, {33, 50}, true},
                                         DragCase{"h1 within 8 of h0", 1, {32, 50}, false},
                                         DragCase{"h1 at 8 left of h2", 1, {159, 50}, true},
                                         DragCase{"h1 within 8 of h2", 1, {160, 50}, false},
                                         DragCase{"h1 above the top", 1, {100, -1}, false},
                                         DragCase{"h1 at the bottom edge", 1, {100, 200}, true},
                                         DragCase{"h1 below the bottom", 1, {100, 201}, false},
                                         DragCase{"h2 at the right edge", 2, {200, 0}, true},
                                         DragCase{"h2 past the right edge", 2, {200.5, 0}, false},
                                         DragCase{"h2 within 8 of h1", 2, {107, 0}, false},
                                         DragCase{"no handle", -1, {50, 50}, false}));

TEST(BezierCurve, PlacementHitTestAndRelease) {
    BezierCurve c = Editor();
    // y grows downwards: the left handle rests 8 above the bottom, at 200 - 8 = 192, and an output
    // of 0.5 lies at 100.
    EXPECT_DOUBLE_EQ(c.Points()[0].y, 192);
    EXPECT_DOUBLE_EQ(c.Points()[1].y, 100);
    EXPECT_DOUBLE_EQ(c.Points()[2].x, 167);
    EXPECT_EQ(c.HitTest({26, 193}), 0);
    EXPECT_EQ(c.HitTest({104, 104}), 1);
    EXPECT_EQ(c.HitTest({174, 7}), 2);
    EXPECT_EQ(c.HitTest({60, 60}), -1);

    // Handle 1 dragged to the upper quarter: a high output level.
    ASSERT_TRUE(c.Drag(1, {60, 50}));
    USERSETTINGPENINFO p = Pen(0.125f, 0.5f, 0.5f, 0.875f);
    c.Release(p);
    // The middle x reads from the left, 60 / 200 = 0.3, and the output from the bottom, 1 - 50 /
    // 200 = 0.75. The undragged right handle gives (167 + 8) / 200 = 0.875.
    EXPECT_FLOAT_EQ(p.PMiddleX, 0.3f);
    EXPECT_FLOAT_EQ(p.PMiddleY, 0.75f);
    EXPECT_FLOAT_EQ(p.PRight, 0.875f);

    // Handle 2 at its rightmost place gives 1, and so does its square touching the edge.
    ASSERT_TRUE(c.Drag(2, {200, 0}));
    c.Release(p);
    // With the 8 added back, 200 would give 208 / 200 = 1.04, so the result is capped at 1; 192
    // gives exactly 1.
    EXPECT_FLOAT_EQ(p.PRight, 1.0f);
    ASSERT_TRUE(c.Drag(2, {192, 0}));
    c.Release(p);
    EXPECT_FLOAT_EQ(p.PRight, 1.0f);
}

// Placing the handles from the four values and releasing without a move gives them back.
TEST(BezierCurve, RoundTripOfTheFourValues) {
    // PLeft 0 lies left of the x = 2 limit for drags, yet it has to come back as 0: the limits of
    // Drag must not alter placed values.
    const USERSETTINGPENINFO cases[] = {Pen(0, 0.5f, 0.5f, 1), Pen(0.1f, 0.33f, 0.8f, 0.7f),
                                        Pen(0.05f, 0.5f, 0.1f, 0.95f), Pen(0.2f, 0.4f, 1, 1)};
    for (const double size : {200.0, 173.0}) {
        for (const USERSETTINGPENINFO& in : cases) {
            BezierCurve c(0, 0, size, size);
            c.InitControlPoints(in);
            USERSETTINGPENINFO out = ZeroRecord<USERSETTINGPENINFO>();
            c.Release(out);
            EXPECT_FLOAT_EQ(out.PLeft, in.PLeft);
            EXPECT_FLOAT_EQ(out.PMiddleX, in.PMiddleX);
            EXPECT_FLOAT_EQ(out.PMiddleY, in.PMiddleY);
            EXPECT_FLOAT_EQ(out.PRight, in.PRight) << "a release without a move keeps PRight";
            // And the handles come back where they were.
            BezierCurve again(0, 0, size, size);
            again.InitControlPoints(out);
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_NEAR(again.Points()[i].x, c.Points()[i].x, 1e-4);
                EXPECT_NEAR(again.Points()[i].y, c.Points()[i].y, 1e-4);
            }
        }
    }
}

// ---- layout file ----

std::string Plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
           "</dict></plist>";
}

std::string Entry(const std::string& key, const std::string& fields) {
    return "<key>" + key + "</key><dict>" + fields + "</dict>";
}

using test::OfflineTablet;  // the hardware counts are set by hand

// Four groups, each for its own rule: hot keys for counting and gaps, the dial for a missing edge,
// touch for a name and a real number, soft keys for a group switched off by the hardware count.
// Ids and counts are set before the layout is read, because they choose the dictionary and the
// groups.
TEST(LayoutFile, GroupsCountsFramesAndNames) {
    const std::string device =
        "<key>PL_3D5B_1001</key><dict>"
        "<key>HOTKEY</key><dict>" +
        Entry("HK00",
              "<key>left</key><integer>10</integer><key>top</key><integer>5</integer>"
              "<key>right</key><integer>50</integer><key>bottom</key>"
              "<string>25</string>") +
        Entry("HK02", "<key>left</key><integer>1</integer>") + "</dict><key>DIAL</key><dict>" +
        Entry("D00", "<key>right</key><integer>50</integer>") + "</dict><key>TOUCH</key><dict>" +
        Entry("T00", "<key>Name</key><string>Swipe</string><key>left</key><real>3.7</real>") +
        "</dict><key>SOFTKEY</key><dict>" +
        Entry("SK00", "<key>left</key><true/><key>top</key><integer>7</integer>") +
        "</dict></dict>";
    CPropertyListFile file;
    ASSERT_TRUE(file.LoadFromBytes(Plist(device)));

    OfflineTablet t;
    t.tablet.m_UsbOemInfo.idVendor = 0x3D5B;
    t.tablet.m_UsbOemInfo.idProduct = 0x1001;
    t.tablet.m_HardwareInfo.HotKeyCount = 8;  // the file decides the count
    t.tablet.m_HardwareInfo.DialCount = 1;
    t.tablet.m_HardwareInfo.TouchpadCount = 1;
    t.tablet.m_HardwareInfo.SoftKeyCount = 0;  // no soft keys: the group is not read
    t.tablet.GetTableSettingPanelLayout(file);

    ASSERT_EQ(t.tablet.m_HotkeyCtlCount, 2);
    ASSERT_EQ(t.tablet.m_HotkeyControl.size(), 2u);
    const CUSTOM_CONTROL& k1 = t.tablet.m_HotkeyControl[0];
    EXPECT_EQ(k1.Name, "K1");
    // The file stores edges, the control an origin and a size: 50 - 10 = 40 wide and 25 - 5 = 20
    // high.
    EXPECT_EQ(k1.x, 10);
    EXPECT_EQ(k1.y, 5);
    EXPECT_EQ(k1.width, 40);
    EXPECT_EQ(k1.height, 20);  // a numeric string counts
    // HK01 is missing (the file skipped to HK02): zero frame, name still K2.
    EXPECT_EQ(t.tablet.m_HotkeyControl[1].Name, "K2");
    // Entries are looked up by running number, HK00 and then HK01, up to the count of 2, so HK02
    // is never read. If it were, x would be its left edge, 1.
    EXPECT_EQ(t.tablet.m_HotkeyControl[1].x, 0);
    EXPECT_EQ(t.tablet.m_HotkeyControl[1].width, 0);

    ASSERT_EQ(t.tablet.m_DialCtlCount, 1);
    // Without a Name field the dial goes by its key. The missing left edge counts as 0, so the
    // width is 50 - 0 = 50.
    EXPECT_EQ(t.tablet.m_DialControl[0].Name, "D00");
    EXPECT_EQ(t.tablet.m_DialControl[0].x, 0);
    EXPECT_EQ(t.tablet.m_DialControl[0].width, 50);

    ASSERT_EQ(t.tablet.m_TouchGestureCtlCount, 1);
    EXPECT_EQ(t.tablet.m_TouchGestureControl[0].Name, "Swipe");
    EXPECT_EQ(t.tablet.m_TouchGestureControl[0].x, 3);

    EXPECT_EQ(t.tablet.m_SoftkeyCtlCount, 0);
    EXPECT_TRUE(t.tablet.m_SoftkeyControl.empty());

    // A key of another type reads as 0 and does not set its field.
    std::int32_t v = 99;
    // Opened from the inside out: nullptr stands for the root, then come the device, its SOFTKEY
    // group and the entry. The file still has SK00 although the tablet skipped the group.
    const PlistDict sk = file.OpenSubDictionary(
        "SK00", file.OpenSubDictionary("SOFTKEY", file.OpenSubDictionary("PL_3D5B_1001", nullptr)));
    ASSERT_NE(sk, nullptr);
    // Both lookups return false but differ in what they do to v: a value of another type sets it
    // to 0, an absent key leaves it. The 99 tells them apart and has to be set again before the
    // second call.
    EXPECT_FALSE(file.GetIntValue(sk, "left", v));
    EXPECT_EQ(v, 0);
    v = 99;
    EXPECT_FALSE(file.GetIntValue(sk, "absent", v));
    EXPECT_EQ(v, 99);
}

// The first four inputs must fail to load: unclosed XML, no bytes, a text cut after 30 of the 38
// characters of its XML declaration, and a path that does not exist.
TEST(LayoutFile, UnknownDeviceMissingOrBrokenFileGiveNoLayout) {
    CPropertyListFile file;
    EXPECT_FALSE(file.LoadFromBytes("<plist><dict><key>x</key>"));
    EXPECT_FALSE(file.LoadFromBytes(""));
    EXPECT_FALSE(file.LoadFromBytes(Plist("").substr(0, 30)));
    file.SetDriverConfigFileName("/nonexistent/layout_panel.plist");
    EXPECT_FALSE(file.Load());

    // HOTKEY sits inside the dictionary of product 0001. A tablet with product 0002 gets the root
    // instead, whose single key is that device, so no HOTKEY is found.
    ASSERT_TRUE(file.LoadFromBytes(Plist("<key>PL_3D5B_0001</key><dict><key>HOTKEY</key><dict>" +
                                         Entry("HK00", "") + "</dict></dict>")));
    for (const bool loaded : {true, false}) {
        if (!loaded)
            file.LoadFromBytes("broken");
        OfflineTablet t;
        t.tablet.m_UsbOemInfo.idVendor = 0x3D5B;
        t.tablet.m_UsbOemInfo.idProduct = 0x0002;  // not in the file: the root is searched
        t.tablet.m_HardwareInfo.HotKeyCount = 6;
        t.tablet.GetTableSettingPanelLayout(file);
        EXPECT_EQ(t.tablet.m_HotkeyCtlCount, 0);
        EXPECT_TRUE(t.tablet.m_HotkeyControl.empty());
    }
}

TEST(PaneModel, OfflineTabletHasEmptyRecordsAndCopyKeepsSizes) {
    OfflineTablet t;
    EXPECT_EQ(t.tablet.m_AppListCount, 0);
    EXPECT_TRUE(t.tablet.m_AppList.empty());
    EXPECT_EQ(t.tablet.m_UsbOemInfo.idVendor, 0);

    // An entry with two dials and three express keys, copied for profile 4.
    APP_ENTRY e{};
    std::strcpy(e.AppName, "Paint");
    CAppEntry old(e);
    // Records are kept in 8-byte units, with the byte size rounded up: 2928 bytes take 2928 / 8 =
    // 366 units. The zeroed storage has to be there before anything is written through Dial().
    old.m_Dial.assign((DialListSize(2) + 7) / 8, 0);
    old.Dial()->Count = 2;
    old.Dial()->AppIndex = 1;
    old.Dial()->Dial[0].Function[3].ButtonFunction = 52;
    old.m_Hotkey.assign((HotCellListSize(3) + 7) / 8, 0);
    old.Hotkey()->Count = 3;
    // The cells begin 16 bytes into the record, so the offset is added in bytes before the cast to
    // cells. Index 2 is the last of three; a copy that was too short would lose its 7.
    reinterpret_cast<HOTCELL_STRUCT*>(reinterpret_cast<std::uint8_t*>(old.m_Hotkey.data()) + 16)[2]
        .ButtonFunction = 7;
    EXPECT_EQ(DialRecordSize(*old.Dial()), 2928u);

    CAppEntry copy(e);
    // Target first, source second. The copied records take index 4 while the source keeps 1, and
    // the data pointers must differ, so that an edit of the copy cannot reach the old entry.
    CTablet::CopyAppEntry(copy, old, 4);
    ASSERT_NE(copy.Dial(), nullptr);
    EXPECT_EQ(copy.Dial()->AppIndex, 4);
    EXPECT_EQ(old.Dial()->AppIndex, 1);
    EXPECT_EQ(copy.m_Dial.size() * 8, 2928u);
    EXPECT_EQ(copy.Dial()->Dial[0].Function[3].ButtonFunction, 52);
    EXPECT_NE(copy.m_Dial.data(), old.m_Dial.data());
    ASSERT_NE(copy.Hotkey(), nullptr);
    EXPECT_EQ(copy.Hotkey()->AppIndex, 4);
    EXPECT_EQ(reinterpret_cast<const HOTCELL_STRUCT*>(
                  reinterpret_cast<const std::uint8_t*>(copy.m_Hotkey.data()) + 16)[2]
                  .ButtonFunction,
              7);
    EXPECT_EQ(copy.PenButton(), nullptr);  // the old entry had none
}

// ---- texts and notifications ----

TEST(PaneText, MessagesMatchCaseInsensitively) {
    struct Case {
        platform::NotificationInfo info;
        PaneMessage kind;
        std::int64_t arg1, arg2;
    };
    // Names are compared whole and without regard to case, so addTablets is no message and its
    // TabletPtr is ignored. The place of msg among the pairs does not matter. 18446744073709551615
    // is 2^64 - 1, too large for a signed 64-bit number, and comes out as -1, which has the same
    // bits.
    const Case cases[] = {
        {{{"msg", "addTablet"}, {"TabletPtr", "1234567"}}, PaneMessage::AddTablet, 1234567, 0},
        {{{"msg", "ADDTABLET"}, {"TabletPtr", "5"}}, PaneMessage::AddTablet, 5, 0},
        {{{"msg", "RemoveTablet"}, {"TabletPtr", "18446744073709551615"}},
         PaneMessage::RemoveTablet,
         -1,
         0},
        {{{"msg", "monitorindexchange"}, {"MonitorNumber", "501"}},
         PaneMessage::MonitorIndexChange,
         501,
         0},
        {{{"MonitorNumber", "7"}, {"msg", "MONITORCONFIGCHANGE"}},
         PaneMessage::MonitorConfigChange,
         7,
         0},
        {{{"msg", "workAreaPointComing"}}, PaneMessage::WorkAreaPointComing, 0, 0},
        {{{"msg", "dialFunctionChanged"}, {"DialIndex", "1"}, {"MenuId", "52"}},
         PaneMessage::DialFunctionChanged,
         1,
         52},
        {{{"msg", "addTablets"}, {"TabletPtr", "5"}}, PaneMessage::None, 0, 0},
        {{{"message", "addTablet"}}, PaneMessage::None, 0, 0},
        {{}, PaneMessage::None, 0, 0},
    };
    for (const Case& c : cases) {
        const ParsedMessage m = ParseTabletDriverMessage(c.info);
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.arg1, c.arg1);
        EXPECT_EQ(m.arg2, c.arg2);
    }
}

TEST(PaneText, VersionAndStringTable) {
    // The last three digits are a part each and the rest is the first part: 12345 gives 12345 /
    // 1000 = 12, then 3, 4 and 5.
    EXPECT_EQ(VersionText(2003), "PELOR V2.0.0.3");
    EXPECT_EQ(VersionText(12345), "PELOR V12.3.4.5");
    EXPECT_EQ(VersionText(1000), "PELOR V1.0.0.0");
    EXPECT_EQ(getString("part..."), "Part...");
    EXPECT_EQ(getString("no such key"), "no such key");
}

}  // namespace

// ---- mapping ----

namespace {

TEST(MappingMath, ScreenAndWorkAreaIndexes) {
    const std::vector<std::uint32_t> two = {501, 502};
    struct Case {
        std::uint32_t id;
        bool pen;
        int index;
    };
    // Without pen, ids 0 and 1 have places of their own and the displays follow from 2, so 502 is
    // 2 + 1 = 3. With pen the list starts at the first display and 502 is 1. An id that fits
    // nothing gives 0 in both.
    const Case cases[] = {{0, false, 0},   {1, false, 1},  {501, false, 2}, {502, false, 3},
                          {999, false, 0}, {501, true, 0}, {502, true, 1},  {999, true, 0},
                          {0, true, 0},    {1, true, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GetScreenIndex(c.id, c.pen, two), c.index) << c.id << " pen " << c.pen;

    HARDWAREINFO hw = ZeroRecord<HARDWAREINFO>();
    hw.Width = 15200;
    hw.Height = 9500;
    USERSETTINGWORKAREAINFO a = ZeroRecord<USERSETTINGWORKAREAINFO>();
    a.WorkAreaRight = 15200;
    a.WorkAreaBottom = 9500;
    EXPECT_EQ(GetWorkareaIndex(a, hw), 0);
    for (std::uint32_t USERSETTINGWORKAREAINFO::*field :
         {&USERSETTINGWORKAREAINFO::WorkAreaLeft, &USERSETTINGWORKAREAINFO::WorkAreaTop,
          &USERSETTINGWORKAREAINFO::WorkAreaRight, &USERSETTINGWORKAREAINFO::WorkAreaBottom}) {
        USERSETTINGWORKAREAINFO b = a;
        b.*field += 1;
        EXPECT_EQ(GetWorkareaIndex(b, hw), 1);
    }
}

TEST(MappingMath, CalibrationTargetsAndCoefficients) {
    const CalibrationTargets t = GenCalibrationPoint(1000, 500);
    EXPECT_DOUBLE_EQ(t.points[1].y, 450);
    EXPECT_DOUBLE_EQ(t.points[3].x, 900);
    EXPECT_DOUBLE_EQ(t.points[4].x, 500);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(t.boxes[i].Contains(t.points[i])) << i;
    EXPECT_FALSE(t.boxes[0].Contains({200, 10}));
    EXPECT_TRUE(t.boxes[4].Contains({400, 200}));

    USERSETTINGCALIBRATIONINFO info = ZeroRecord<USERSETTINGCALIBRATIONINFO>();
    // Exact taps: scales and centre factors of 1.
    CalibrationCoefficients(t.points, t.points, info);
    EXPECT_FLOAT_EQ(info.kX, 1);
    EXPECT_FLOAT_EQ(info.kY, 1);
    EXPECT_FLOAT_EQ(info.kcLX, 1);
    EXPECT_FLOAT_EQ(info.kcLY, 1);

    // Taps spread 1.5 times in x, the centre touched at 400, 200.
    std::array<PointD, 5> c = t.points;
    for (std::size_t i = 0; i < 4; ++i)
        c[i].x = 500 + (t.points[i].x - 500) * 1.5;
    c[4] = {400, 200};
    CalibrationCoefficients(t.points, c, info);
    // The scale is tapped spread over target spread: a target at 900 was touched at 500 + 400 *
    // 1.5 = 1100. The centre factor is the other way round, target over tap: 500 / 400 and 250 /
    // 200 are both 1.25.
    EXPECT_FLOAT_EQ(info.kX, 1.5f);
    EXPECT_FLOAT_EQ(info.kY, 1);
    EXPECT_FLOAT_EQ(info.kcLX, 1.25f);
    EXPECT_FLOAT_EQ(info.kcLY, 1.25f);

    // A scale of 2.5 and a negative one are sent as 1; a centre at 0 too.
    for (std::size_t i = 0; i < 4; ++i)
        c[i].x = 500 + (t.points[i].x - 500) * 2.5;
    // x = 0 would make the centre factor 500 / 0, so 1 is used instead; y gives 250 / 500 = 0.5.
    c[4] = {0, 500};
    CalibrationCoefficients(t.points, c, info);
    EXPECT_FLOAT_EQ(info.kX, 1);
    EXPECT_FLOAT_EQ(info.kcLX, 1);
    EXPECT_FLOAT_EQ(info.kcLY, 0.5f);
    for (std::size_t i = 0; i < 4; ++i)
        c[i].y = 250 - (t.points[i].y - 250);
    CalibrationCoefficients(t.points, c, info);
    EXPECT_FLOAT_EQ(info.kY, 1);
}

}  // namespace

// ---- portion and work-area editors ----

namespace {

struct EditorCase {
    const char* what;
    int handle;
    PointD to;
    bool accepted;
    std::array<PointD, 4> after;  // the four handles after the move
};

// The work-area editor over a 15200 x 9500 tablet, showing the whole tablet: handles at
// (70, 16), (230, 16), (70, 104), (230, 104).
TEST(RectEditor, WorkAreaHandleTable) {
    // Handles run left-top, right-top, left-bottom, right-bottom. The far ones sit 10 inside the
    // frame's far edges: 70 + 170 - 10 = 230 and 16 + 98 - 10 = 104.
    const std::array<PointD, 4> whole = {PointD{70, 16}, PointD{230, 16}, PointD{70, 104},
                                         PointD{230, 104}};
    // A handle shares x with the one above or below it and y with the one beside it. Its target is
    // first clamped between the frame and the opposite handle; if no width or height is left, the
    // move is refused. So x 400 for h0 becomes 230, the x of h3, and fails.
    const EditorCase cases[] = {
        {"h0 inwards, h1.y and h2.x follow",
         0,
         {100, 40},
         true,
         {PointD{100, 40}, PointD{230, 40}, PointD{100, 104}, PointD{230, 104}}},
        {"h0 clamped to the frame's origin", 0, {0, 0}, true, whole},
        {"h0 clamped onto h3's x is refused", 0, {400, 40}, false, whole},
        {"h1 inwards",
         1,
         {150, 50},
         true,
         {PointD{70, 50}, PointD{150, 50}, PointD{70, 104}, PointD{150, 104}}},
        {"h2 clamped onto h1's y is refused", 2, {100, 0}, false, whole},
        {"h3 left of h0 (clamped to it) is refused", 3, {10, 50}, false, whole},
        {"h3 inwards",
         3,
         {200, 90},
         true,
         {PointD{70, 16}, PointD{200, 16}, PointD{70, 90}, PointD{200, 90}}},
    };
    for (const EditorCase& c : cases) {
        // Both rectangles here are origin and size, while RECT holds edges; the tablet's numbers
        // agree because it starts at 0. A new editor per case keeps drags from adding up.
        RectEditor e({0, 0, 15200, 9500}, {70, 16, 170, 98}, true);
        e.SetRect(RECT{0, 0, 15200, 9500});
        EXPECT_EQ(e.Handles()[3].x, 230) << c.what;
        EXPECT_EQ(e.Drag(c.handle, c.to), c.accepted) << c.what;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_DOUBLE_EQ(e.Handles()[i].x, c.after[i].x) << c.what << " handle " << i;
            EXPECT_DOUBLE_EQ(e.Handles()[i].y, c.after[i].y) << c.what << " handle " << i;
        }
    }
}

TEST(RectEditor, RectanglesRoundTripAndPortionStaysInItsFrame) {
    RectEditor w({0, 0, 15200, 9500}, {70, 16, 170, 98}, true);
    // A pixel here is worth about 15200 / 170 = 89 tablet units, so handle places must keep
    // fractions for an edge to come back within 1.
    for (const RECT r : {RECT{0, 0, 15200, 9500}, RECT{1520, 950, 7600, 4750}}) {
        w.SetRect(r);
        const RECT back = w.Rect();
        EXPECT_NEAR(back.left, r.left, 1);
        EXPECT_NEAR(back.top, r.top, 1);
        EXPECT_NEAR(back.right, r.right, 1);
        EXPECT_NEAR(back.bottom, r.bottom, 1);
    }
    // The portion editor over two displays side by side, one left of the origin.
    RectEditor p({-1280, 0, 3200, 1080}, {0, 0, 260, 150}, false);
    // The displays span 3200 from -1280, so x = 0 is 1280 / 3200 = 0.4 of the span and lies at 0.4
    // * 260 = 104.
    p.SetRect(RECT{0, 0, 1920, 1080});
    EXPECT_NEAR(p.Handles()[0].x, 104, 1e-4);  // 0.4 as a 32-bit float
    const RECT r = p.Rect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 1920);
    EXPECT_EQ(r.bottom, 1080);
    ASSERT_TRUE(p.Drag(3, {1000, 1000}));  // clamped to the frame's far edges
    // 260 - 10 and 150 - 10: the far handles again stop 10 short, and still stand for the span's
    // end, -1280 + 3200 = 1920.
    EXPECT_DOUBLE_EQ(p.Handles()[3].x, 250);
    EXPECT_DOUBLE_EQ(p.Handles()[3].y, 140);
    EXPECT_EQ(p.Rect().right, 1920);
}

TEST(RectEditor, FieldClampingAndTheCaptureOrder) {
    HARDWAREINFO hw = ZeroRecord<HARDWAREINFO>();
    hw.Width = 15200;
    hw.Height = 9500;
    struct Case {
        int field;
        std::int32_t in, out;
    };
    // A near edge below 0 becomes 0, but a far edge below 0 becomes the full size: -5 turns into
    // 15200 or 9500.
    const Case work[] = {{kFieldLeft, -5, 0},         {kFieldTop, -1, 0},
                         {kFieldLeft, 300, 300},      {kFieldRight, -5, 15200},
                         {kFieldRight, 20000, 15200}, {kFieldRight, 100, 100},
                         {kFieldBottom, -5, 9500},    {kFieldBottom, 9499, 9499}};
    for (const Case& c : work)
        EXPECT_EQ(ClampWorkAreaField(c.field, c.in, hw), c.out) << c.field << " " << c.in;
    const RectD all{-1280, 0, 3200, 1080};
    const Case portion[] = {{kFieldLeft, -2000, -1280},
                            {kFieldTop, -5, 0},
                            {kFieldRight, 5000, 1920},
                            {kFieldBottom, 1000, 1000}};
    for (const Case& c : portion)
        EXPECT_EQ(ClampPortionField(c.field, c.in, all), c.out) << c.field << " " << c.in;

    EXPECT_TRUE(CornersInOrder(10, 10, 20, 20));
    EXPECT_FALSE(CornersInOrder(20, 10, 10, 20));
    EXPECT_FALSE(CornersInOrder(10, 10, 10, 20));

    // Two announcements: ask for the second corner, then fetch; a third changes nothing.
    WorkAreaCapture capture;
    EXPECT_EQ(capture.PointComing(), WorkAreaCapture::Step::None);  // not capturing
    EXPECT_EQ(capture.Index(), -1);
    // Start arms the capture: before it an announcement gives None, and after the fetch a further
    // one does too.
    capture.Start();
    EXPECT_EQ(capture.PointComing(), WorkAreaCapture::Step::AskSecondCorner);
    EXPECT_EQ(capture.PointComing(), WorkAreaCapture::Step::Fetch);
    EXPECT_EQ(capture.PointComing(), WorkAreaCapture::Step::None);
}

}  // namespace
