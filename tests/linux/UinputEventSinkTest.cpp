/*
 * Checks the input events that the sink writes to its virtual pen and mouse when it is given
 * tablet, click, key and scroll events. A fake /dev/uinput answers the set-up requests and records
 * each device with the events written to it. The fixture connects the sink first, then tests post
 * events and compare the recorded list in exact order, with a sync event closing each group. Other
 * tests change the desktop size, leave out /dev/uinput, or check the key table on its own.
 */
#include <gtest/gtest.h>
#include <linux/input.h>
#include <linux/uinput.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IoctlHandler.h"
#include "MockTestbed.h"
#include "platform/linux/UinputEventSink.h"

namespace {

using namespace ink::platform;
using namespace ink::platform::linux_backend;

// An input_event without its timestamp, so recorded events can be compared with fixed lists.
struct Ev {
    int type, code, value;
    bool operator==(const Ev&) const = default;
};
void PrintTo(const Ev& e, std::ostream* os) {
    *os << "{" << e.type << "," << e.code << "," << e.value << "}";
}

// /dev/uinput as libevdev drives it: version query, the UI_SET_* and UI_ABS_SETUP set-up,
// UI_DEV_SETUP with the name, UI_DEV_CREATE, UI_GET_SYSNAME (answered "input<N>", which the
// testbed holds with an event node, or libevdev gives up), then one input_event per write.
class FakeUinput {
  public:
    struct Device {
        std::string name;
        std::map<int, input_absinfo> abs;
        std::vector<int> keys;
        std::vector<Ev> events;
        bool created = false;
    };

    // Prepares input10 to input12, each with an event node below it, for the names that
    // UI_GET_SYSNAME will hand out. Three are enough for a pen, a mouse and one pen made again; a
    // test that creates more devices needs more numbers in this loop. The testbed returns each new
    // path as an allocated string, hence g_free.
    explicit FakeUinput(ink::test::MockTestbed& bed)
        : m_Handler(
              bed.Get(), "/dev/uinput", [this](UMockdevIoctlClient* c) { return OnIoctl(c); },
              [this](UMockdevIoctlClient* c) { return OnWrite(c); }) {
        for (int n : {10, 11, 12}) {
            const std::string input = "virtual/input/input" + std::to_string(n);
            g_free(umockdev_testbed_add_device(bed.Get(), "input", input.c_str(), nullptr, nullptr,
                                               nullptr));
            const std::string event = "event" + std::to_string(n);
            const std::string parent = "/sys/devices/" + input;
            g_free(umockdev_testbed_add_device(bed.Get(), "input", event.c_str(), parent.c_str(),
                                               nullptr, nullptr));
        }
        bed.MakeFileNode("uinput");
    }

    bool Attached() const { return m_Handler.Attached(); }
    // Devices by name, with everything written to them.
    // The devices by name, with everything written to them; a device made again under the
    // same name replaces the earlier one.
    std::map<std::string, Device> Devices() {
        // The handler's mutex also guards the callbacks that fill m_Devices. The caller gets
        // copies, so it can read them after the lock is released.
        std::lock_guard lock(m_Handler.Mutex());
        std::map<std::string, Device> byName;
        for (const Device& d : m_Devices)
            byName[d.name] = d;
        return byName;
    }
    int Created() {
        std::lock_guard lock(m_Handler.Mutex());
        // Counts every device ever started, also those replaced under the same name, so a pen made
        // again raises it from 2 to 3.
        return static_cast<int>(m_Devices.size());
    }
    // A name that was never set up gives an empty list and no error, so the fixture's tests for
    // silence rely on DevicesSpanTheDesktopWithFullPressure to show that both devices exist.
    std::vector<Ev> Events(const char* name) { return Devices()[name].events; }
    // Drops only the events. The devices must stay, because m_Index refers to them by position.
    void Clear() {
        std::lock_guard lock(m_Handler.Mutex());
        for (auto& d : m_Devices)
            d.events.clear();
    }

  private:
    bool OnIoctl(UMockdevIoctlClient* client) {
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        std::lock_guard lock(m_Handler.Mutex());
        // libevdev asks for the version first on every new descriptor. umockdev may reuse the
        // client object's address for the next connection, so the version query, not the
        // client, starts a new device.
        if (request == UI_GET_VERSION || !m_Index.count(client)) {
            // The size before the append is the index of the device added on the next line.
            m_Index[client] = m_Devices.size();
            m_Devices.emplace_back();
        }
        // Taken only after the append, which may move the vector's elements and leave an older
        // reference dangling.
        Device& d = m_Devices[m_Index[client]];
        if (request == UI_GET_VERSION) {
            unsigned int version = 5;
            // The request's argument is a pointer; resolving it gives the caller's memory of the
            // stated size, which the update then fills in.
            UMockdevIoctlData* out = umockdev_ioctl_data_resolve(arg, 0, sizeof version, nullptr);
            umockdev_ioctl_data_update(out, 0, reinterpret_cast<guint8*>(&version), sizeof version);
        } else if (request == UI_DEV_SETUP) {
            UMockdevIoctlData* in =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(uinput_setup), nullptr);
            uinput_setup setup;
            std::memcpy(&setup, in->data, sizeof setup);
            d.name = setup.name;
        } else if (request == UI_ABS_SETUP) {
            UMockdevIoctlData* in =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(uinput_abs_setup), nullptr);
            uinput_abs_setup abs;
            std::memcpy(&abs, in->data, sizeof abs);
            d.abs[abs.code] = abs.absinfo;
        } else if (request == UI_SET_KEYBIT) {
            // This request carries the key code as the argument itself and not a pointer to it, so
            // nothing is resolved.
            d.keys.push_back(static_cast<int>(ink::test::IoctlHandler::Argument(client)));
        } else if (request == UI_DEV_CREATE) {
            // Set only on the create request, so a device that was configured but never created
            // can be told apart.
            d.created = true;
        } else if (_IOC_TYPE(request) == UINPUT_IOCTL_BASE && _IOC_NR(request) == 44) {
            // UI_GET_SYSNAME(len)
            const std::string sysname = "input" + std::to_string(10 + m_Sysnames++);
            UMockdevIoctlData* out =
                umockdev_ioctl_data_resolve(arg, 0, _IOC_SIZE(request), nullptr);
            umockdev_ioctl_data_update(
                out, 0, reinterpret_cast<guint8*>(const_cast<char*>(sysname.c_str())),
                static_cast<gint>(sysname.size() + 1));
        }
        // UI_SET_EVBIT, UI_SET_ABSBIT, UI_SET_RELBIT, UI_SET_PROPBIT, UI_DEV_DESTROY: accepted.
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }

    bool OnWrite(UMockdevIoctlClient* client) {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        const auto size = static_cast<std::size_t>(arg->data_len);
        {
            std::lock_guard lock(m_Handler.Mutex());
            Device& d = m_Devices[m_Index[client]];
            // One write may hold several events. The bound takes whole events only, so a partial
            // one at the end is not read.
            for (std::size_t off = 0; off + sizeof(input_event) <= size;
                 off += sizeof(input_event)) {
                input_event ev;
                // Copied out, because the byte buffer need not be aligned for an input_event.
                std::memcpy(&ev, arg->data + off, sizeof ev);
                d.events.push_back({ev.type, ev.code, ev.value});
            }
        }
        // Reports the full size as written, so the writer sees no short write.
        umockdev_ioctl_client_complete(client, static_cast<glong>(size), 0);
        return true;
    }

    std::vector<Device> m_Devices;
    std::map<UMockdevIoctlClient*, std::size_t> m_Index;
    int m_Sysnames = 0;
    // Declared last, so it is built after the members that its callbacks use and destroyed before
    // them.
    ink::test::IoctlHandler m_Handler;
};

// A desktop of two monitors, 1280 wide left of the 1920-wide main display: global x -1280
// is the root window's x 0.
DisplayBounds Desktop() {
    // The width is 1280 + 1920 = 3200. Root x is global x + 1280, so the pen axis runs from 0 to
    // 3199.
    return {-1280, 0, 3200, 1080};
}

EventData Point(int x, int y, std::uint16_t pressure) {
    EventData d{};
    // Despite their names, dx and dy carry the absolute global position here: Point(110, 60, 0) is
    // expected as x 1390, whatever position is posted beside it.
    d.mouseMove.dx = x;
    d.mouseMove.dy = y;
    d.mouseMove.subType = kSubtypeTabletPoint;
    d.mouseMove.tablet.point.pressure = pressure;
    return d;
}
EventData Press(std::uint16_t pressure) {
    EventData d{};
    // Differs from the tablet pressure on purpose of the check: a press with 30000 must show up as
    // 30000 on the pen axis, not as 255.
    d.mouse.pressure = 255;
    d.mouse.subType = kSubtypeTabletPoint;
    d.mouse.tablet.point.pressure = pressure;
    return d;
}
// The tests expect pointer type 1 to become the pen tool and type 3 the rubber tool.
EventData Proximity(bool enter, std::uint8_t pointerType) {
    EventData d{};
    d.proximity.enterProximity = enter ? 1 : 0;
    d.proximity.pointerType = pointerType;
    return d;
}

// Closes a group of events; readers of the device take the changes before it as one update.
constexpr Ev Syn{EV_SYN, SYN_REPORT, 0};

class UinputEventSinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Connect needs the fake to be answering already, so this is checked first and stops the
        // test if it fails.
        ASSERT_TRUE(uinput.Attached());
        ASSERT_TRUE(sink.Connect());
    }
    void Post(std::uint32_t type, IOGPoint at, const EventData& data) {
        sink.PostHidEvent(type, at, data, kEventDataVersion, 0, kPostSetCursorPosition);
    }
    std::vector<Ev> Pen() { return uinput.Events(UinputEventSink::kPenName); }
    std::vector<Ev> Mouse() { return uinput.Events(UinputEventSink::kMouseName); }

    // The order matters: the fake is built on the testbed, and the sink, declared last, is
    // destroyed while both still exist.
    ink::test::MockTestbed bed;
    FakeUinput uinput{bed};
    // Passes the function and not its result, so the sink can ask for the bounds again later.
    UinputEventSink sink{Desktop};
};

TEST_F(UinputEventSinkTest, DevicesSpanTheDesktopWithFullPressure) {
    auto devices = uinput.Devices();
    ASSERT_EQ(devices.size(), 2u);
    const auto& pen = devices[UinputEventSink::kPenName];
    EXPECT_TRUE(pen.created);
    // The highest value is one less than the size: 3200 wide gives 3199 and 1080 high gives 1079.
    EXPECT_EQ(pen.abs.at(ABS_X).maximum, 3199);
    EXPECT_EQ(pen.abs.at(ABS_Y).maximum, 1079);
    EXPECT_EQ(pen.abs.at(ABS_PRESSURE).maximum, 65535);
    EXPECT_GT(pen.abs.at(ABS_X).resolution, 0);
    EXPECT_TRUE(devices[UinputEventSink::kMouseName].created);
    EXPECT_TRUE(sink.HasKeyboard());
}

// Follows one stroke from entering to leaving. Entering takes its position from the posted point,
// 100 + 1280 = 1380, while moves and drags take it from the event data, so -20 becomes 1260. Press
// and release send no position. Pressure comes before the touch on the way down and after it on
// the way up.
TEST_F(UinputEventSinkTest, PenStrokeBecomesToolTouchAndPressure) {
    Post(kEventTabletProximity, {100, 50}, Proximity(true, 1));
    Post(kEventMouseMoved, {100, 50}, Point(110, 60, 0));
    Post(kEventLeftMouseDown, {110, 60}, Press(30000));
    Post(kEventLeftMouseDragged, {110, 60}, Point(-20, 70, 40000));
    Post(kEventLeftMouseUp, {-20, 70}, Press(0));
    Post(kEventTabletProximity, {-20, 70}, Proximity(false, 1));
    const std::vector<Ev> expected = {
        {EV_ABS, ABS_X, 1380},
        {EV_ABS, ABS_Y, 50},
        {EV_KEY, BTN_TOOL_PEN, 1},
        Syn,
        {EV_ABS, ABS_X, 1390},
        {EV_ABS, ABS_Y, 60},
        {EV_ABS, ABS_PRESSURE, 0},
        {EV_ABS, ABS_TILT_X, 0},
        {EV_ABS, ABS_TILT_Y, 0},
        Syn,
        {EV_ABS, ABS_PRESSURE, 30000},
        {EV_KEY, BTN_TOUCH, 1},
        Syn,
        {EV_ABS, ABS_X, 1260},
        {EV_ABS, ABS_Y, 70},
        {EV_ABS, ABS_PRESSURE, 40000},
        {EV_ABS, ABS_TILT_X, 0},
        {EV_ABS, ABS_TILT_Y, 0},
        Syn,
        {EV_KEY, BTN_TOUCH, 0},
        {EV_ABS, ABS_PRESSURE, 0},
        Syn,
        {EV_ABS, ABS_PRESSURE, 0},
        {EV_KEY, BTN_TOOL_PEN, 0},
        Syn,
    };
    EXPECT_EQ(Pen(), expected);
    // In proximity the left button is the pen's touch, so the mouse device must stay silent.
    EXPECT_TRUE(Mouse().empty());
}

TEST_F(UinputEventSinkTest, ClicksOutOfProximityUseTheMouseButtons) {
    const struct {
        std::uint32_t down, up;
        int button;
    } clicks[] = {{kEventLeftMouseDown, kEventLeftMouseUp, BTN_LEFT},
                  {kEventRightMouseDown, kEventRightMouseUp, BTN_RIGHT},
                  {kEventOtherMouseDown, kEventOtherMouseUp, BTN_MIDDLE}};
    for (const auto& c : clicks) {
        // Starts each button with empty lists, so the comparison sees only this round's two
        // clicks.
        uinput.Clear();
        Post(c.down, {5, 5}, Press(0));
        Post(c.up, {5, 5}, Press(0));
        EXPECT_EQ(Mouse(),
                  (std::vector<Ev>{{EV_KEY, c.button, 1}, Syn, {EV_KEY, c.button, 0}, Syn}));
        EXPECT_TRUE(Pen().empty());
    }
}

TEST_F(UinputEventSinkTest, EraserSwitchLeavesWithThePenAndEntersWithTheRubber) {
    Post(kEventTabletProximity, {0, 0}, Proximity(true, 1));
    // Drops the events of the first entry; the list below begins with the pen leaving.
    uinput.Clear();
    Post(kEventTabletProximity, {10, 20}, Proximity(false, 1));
    // The pen tool is released in its own group before the rubber is pressed, so the two tools are
    // never down together.
    Post(kEventTabletProximity, {10, 20}, Proximity(true, 3));
    ProximityCompanionEvent companion{};
    companion.x = 11;
    companion.y = 21;
    companion.subtype = kSubtypeTabletProximity;
    companion.proximity = Proximity(true, 3).proximity;
    // The companion event repeats the entry at a slightly different point. Only the new position
    // is expected, 11 + 1280 = 1291, and no second tool press.
    sink.PostProximityCompanion(companion);
    const std::vector<Ev> expected = {
        {EV_ABS, ABS_PRESSURE, 0},
        {EV_KEY, BTN_TOOL_PEN, 0},
        Syn,
        {EV_ABS, ABS_X, 1290},
        {EV_ABS, ABS_Y, 20},
        {EV_KEY, BTN_TOOL_RUBBER, 1},
        Syn,
        {EV_ABS, ABS_X, 1291},
        {EV_ABS, ABS_Y, 21},
        Syn,
    };
    EXPECT_EQ(Pen(), expected);
}

TEST_F(UinputEventSinkTest, KeyCombinationAndScroll) {
    // Control stays down around the c, so a reader sees the combination. Each key change is closed
    // by its own sync.
    sink.PostKey(59, true);  // Control
    sink.PostKey(8, true);   // c
    sink.PostKey(8, false);
    sink.PostKey(59, false);
    sink.PostKey(0xFFFF, true);  // no key: nothing
    // The high-resolution wheel counts 120 units per step, so 10 steps appear as 10 and as 10 *
    // 120 = 1200; a negative amount keeps its sign on both axes.
    sink.PostScroll(10);
    sink.PostScroll(-10);
    const std::vector<Ev> expected = {
        {EV_KEY, KEY_LEFTCTRL, 1},
        Syn,
        {EV_KEY, KEY_C, 1},
        Syn,
        {EV_KEY, KEY_C, 0},
        Syn,
        {EV_KEY, KEY_LEFTCTRL, 0},
        Syn,
        {EV_REL, REL_WHEEL, 10},
        {EV_REL, REL_WHEEL_HI_RES, 1200},
        Syn,
        {EV_REL, REL_WHEEL, -10},
        {EV_REL, REL_WHEEL_HI_RES, -1200},
        Syn,
    };
    EXPECT_EQ(Mouse(), expected);
}

TEST(UinputEventSinkDesktop, PenAxesFollowTheDesktopSizeOutsideProximity) {
    ink::test::MockTestbed bed;
    FakeUinput uinput(bed);
    DisplayBounds desktop = Desktop();
    // Captures by reference, so the sink sees the new bounds as soon as the variable below
    // changes.
    UinputEventSink sink([&] { return desktop; });
    ASSERT_TRUE(sink.Connect());
    sink.PostHidEvent(kEventTabletProximity, {0, 0}, Proximity(true, 1), kEventDataVersion, 0, 0);

    desktop = {0, 0, 1920, 1080};  // the left monitor went away
    sink.DesktopChanged();
    EXPECT_EQ(uinput.Created(), 2) << "not made again while the pen is in proximity";
    // Leaving proximity carries out the postponed change: a third device appears, and its x axis
    // ends at 1920 - 1 = 1919.
    sink.PostHidEvent(kEventTabletProximity, {0, 0}, Proximity(false, 1), kEventDataVersion, 0, 0);
    ASSERT_EQ(uinput.Created(), 3);
    EXPECT_EQ(uinput.Devices()[UinputEventSink::kPenName].abs.at(ABS_X).maximum, 1919);

    sink.PostHidEvent(kEventMouseMoved, {0, 0}, Point(100, 10, 0), kEventDataVersion, 0, 0);
    // Lookup by name gives the newest pen, whose list starts empty, so its first event comes from
    // the move just posted.
    const auto events = uinput.Events(UinputEventSink::kPenName);
    // Must stop the test if it fails, since the next line reads the first element.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], (Ev{EV_ABS, ABS_X, 100})) << "global x 100 is now root x 100";
}

TEST(UinputEventSinkWithoutUinput, ConnectFailsAndPostsAreDropped) {
    ink::test::MockTestbed bed;  // no /dev/uinput
    UinputEventSink sink(Desktop);
    EXPECT_FALSE(sink.Connect());
    EXPECT_FALSE(sink.HasKeyboard());
    // There is no device to inspect here; the test passes if these calls return without harm after
    // the failed Connect.
    sink.PostKey(0, true);
    sink.PostScroll(10);
    sink.PostHidEvent(kEventMouseMoved, {0, 0}, Point(1, 1, 0), kEventDataVersion, 0, 0);
}

// Virtual key 0 is the letter A, so 0 cannot stand for "no key". An unmapped key gives an empty
// result instead, as the last two checks show.
TEST(LinuxKeyCode, KeystrokeKeysMapToTheirLinuxKeys) {
    const struct {
        std::uint16_t virtualKey;
        int linuxKey;
    } cases[] = {
        {0, KEY_A},           {6, KEY_Z},          {29, KEY_0},          {18, KEY_1},
        {24, KEY_EQUAL},      {27, KEY_MINUS},     {39, KEY_APOSTROPHE}, {33, KEY_LEFTBRACE},
        {30, KEY_RIGHTBRACE}, {42, KEY_BACKSLASH}, {122, KEY_F1},        {111, KEY_F12},
        {123, KEY_LEFT},      {126, KEY_UP},       {116, KEY_PAGEUP},    {121, KEY_PAGEDOWN},
        {49, KEY_SPACE},      {36, KEY_ENTER},     {53, KEY_ESC},        {51, KEY_BACKSPACE},
        {117, KEY_DELETE},    {56, KEY_LEFTSHIFT}, {59, KEY_LEFTCTRL},   {58, KEY_LEFTALT},
        {55, KEY_LEFTMETA},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxKeyCode(c.virtualKey), c.linuxKey) << c.virtualKey;
    }
    EXPECT_FALSE(LinuxKeyCode(0xFFFF));
    EXPECT_FALSE(LinuxKeyCode(10));  // the ISO section key: not in the table
}

}  // namespace
