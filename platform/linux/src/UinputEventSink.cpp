/*
 * Replays pointer, pen, wheel and key events through two uinput devices: a pen tablet with
 * absolute axes the size of the desktop, and a mouse that also carries the keys. Connect creates
 * both, and the posting methods do nothing while the device they need is absent. m_Tool holds the
 * tool now in proximity, or 0, and decides whether a left button event becomes the pen tip or a
 * mouse button. Values are written one by one and take effect together at SYN_REPORT. When the
 * desktop size changes the pen is created again, which waits until the tool has left.
 */
#include "platform/linux/UinputEventSink.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ink::platform::linux_backend {

namespace {

struct KeyMapping {
    std::uint16_t virtualKey;
    int linuxKey;
};

// Platform virtual key codes (positions on the US keyboard) to Linux key codes.
constexpr KeyMapping kKeyMap[] = {
    {0, KEY_A},          {1, KEY_S},           {2, KEY_D},           {3, KEY_F},
    {4, KEY_H},          {5, KEY_G},           {6, KEY_Z},           {7, KEY_X},
    {8, KEY_C},          {9, KEY_V},           {11, KEY_B},          {12, KEY_Q},
    {13, KEY_W},         {14, KEY_E},          {15, KEY_R},          {16, KEY_Y},
    {17, KEY_T},         {18, KEY_1},          {19, KEY_2},          {20, KEY_3},
    {21, KEY_4},         {22, KEY_6},          {23, KEY_5},          {24, KEY_EQUAL},
    {25, KEY_9},         {26, KEY_7},          {27, KEY_MINUS},      {28, KEY_8},
    {29, KEY_0},         {30, KEY_RIGHTBRACE}, {31, KEY_O},          {32, KEY_U},
    {33, KEY_LEFTBRACE}, {34, KEY_I},          {35, KEY_P},          {36, KEY_ENTER},
    {37, KEY_L},         {38, KEY_J},          {39, KEY_APOSTROPHE}, {40, KEY_K},
    {41, KEY_SEMICOLON}, {42, KEY_BACKSLASH},  {43, KEY_COMMA},      {44, KEY_SLASH},
    {45, KEY_N},         {46, KEY_M},          {47, KEY_DOT},        {48, KEY_TAB},
    {49, KEY_SPACE},     {50, KEY_GRAVE},      {51, KEY_BACKSPACE},  {53, KEY_ESC},
    {55, KEY_LEFTMETA},  {56, KEY_LEFTSHIFT},  {58, KEY_LEFTALT},    {59, KEY_LEFTCTRL},
    {96, KEY_F5},        {97, KEY_F6},         {98, KEY_F7},         {99, KEY_F3},
    {100, KEY_F8},       {101, KEY_F9},        {103, KEY_F11},       {109, KEY_F10},
    {111, KEY_F12},      {115, KEY_HOME},      {116, KEY_PAGEUP},    {117, KEY_DELETE},
    {118, KEY_F4},       {119, KEY_END},       {120, KEY_F2},        {121, KEY_PAGEDOWN},
    {122, KEY_F1},       {123, KEY_LEFT},      {124, KEY_RIGHT},     {125, KEY_DOWN},
    {126, KEY_UP},
};

// Pressure of the event records: 0 ... 65535.
constexpr int kMaxPressure = 65535;
// Tilt of the event records is -32767 ... 32767 for -1 ... 1 (fully tilted); the pen device
// reports degrees, -64 ... 63, like most tablets.
constexpr int kTiltRange = 64;
// Pixels per millimetre reported as the axis resolution (about 100 dpi); libinput rejects
// tablets without a resolution.
constexpr int kPixelsPerMm = 4;

// Scales to degrees with integer division, which truncates toward zero: 16384 gives 32, -32767
// gives -64. Full positive tilt 32767 gives 64, one more than the axis allows, and is clamped to
// 63.
int Tilt(std::int16_t value) {
    return std::clamp(static_cast<int>(value) * kTiltRange / 32767, -kTiltRange, kTiltRange - 1);
}

libevdev_uinput* CreateDevice(libevdev* dev) {
    libevdev_uinput* uidev = nullptr;
    // In managed mode libevdev opens the uinput node itself and closes it in
    // libevdev_uinput_destroy, so no descriptor has to be kept here.
    const int rc = libevdev_uinput_create_from_device(dev, LIBEVDEV_UINPUT_OPEN_MANAGED, &uidev);
    if (rc != 0) {
        std::fprintf(stderr, "cannot create uinput device \"%s\" (%d)\n", libevdev_get_name(dev),
                     rc);
        return nullptr;
    }
    return uidev;
}

}  // namespace

// A plain search through the table. Codes without an entry, such as 10, give nullopt, and PostKey
// then drops the key.
std::optional<int> LinuxKeyCode(std::uint16_t virtualKey) {
    for (const auto& m : kKeyMap) {
        if (m.virtualKey == virtualKey)
            return m.linuxKey;
    }
    return std::nullopt;
}

UinputEventSink::UinputEventSink(std::function<DisplayBounds()> desktop)
    : m_Desktop(std::move(desktop)) {}

UinputEventSink::~UinputEventSink() {
    Disconnect();
}

// Takes a new snapshot of the desktop bounds in m_Axes and sizes the axes from it. PenTo converts
// with the same snapshot, so the bounds and the device must change together. An existing pen has
// to be destroyed by the caller first, since m_Pen is simply overwritten.
bool UinputEventSink::CreatePen() {
    m_Axes = m_Desktop ? m_Desktop() : DisplayBounds{0, 0, 0, 0};
    // At least 1, so that empty bounds still give an axis with a maximum of 0 instead of a
    // negative one.
    const int width = std::max(1, static_cast<int>(std::lround(m_Axes.width)));
    const int height = std::max(1, static_cast<int>(std::lround(m_Axes.height)));
    libevdev* dev = libevdev_new();
    libevdev_set_name(dev, kPenName);
    libevdev_set_id_bustype(dev, BUS_VIRTUAL);
    libevdev_enable_property(dev, INPUT_PROP_POINTER);
    // The fields are value, minimum, maximum, fuzz, flat and resolution. A desktop 1920 wide gives
    // an x axis of 0 to 1919.
    input_absinfo x{0, 0, width - 1, 0, 0, kPixelsPerMm};
    input_absinfo y{0, 0, height - 1, 0, 0, kPixelsPerMm};
    input_absinfo pressure{0, 0, kMaxPressure, 0, 0, 0};
    // A radian is about 57.3 degrees, so 57 units per radian means roughly one unit per degree,
    // which matches Tilt.
    input_absinfo tilt{0, -kTiltRange, kTiltRange - 1, 0, 0, 57};  // units per radian
    libevdev_enable_event_code(dev, EV_ABS, ABS_X, &x);
    libevdev_enable_event_code(dev, EV_ABS, ABS_Y, &y);
    libevdev_enable_event_code(dev, EV_ABS, ABS_PRESSURE, &pressure);
    libevdev_enable_event_code(dev, EV_ABS, ABS_TILT_X, &tilt);
    libevdev_enable_event_code(dev, EV_ABS, ABS_TILT_Y, &tilt);
    for (unsigned code : {BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOUCH, BTN_STYLUS, BTN_STYLUS2}) {
        libevdev_enable_event_code(dev, EV_KEY, code, nullptr);
    }
    // The uinput device does not depend on the libevdev description once it is created, so dev can
    // be freed whether or not this succeeds.
    m_Pen = CreateDevice(dev);
    libevdev_free(dev);
    m_PenStale = false;
    return m_Pen != nullptr;
}

// Works as all or nothing: if the mouse cannot be created, the pen made just before is destroyed
// again. Old devices are removed first, so a second call does not leak them.
bool UinputEventSink::Connect() {
    Disconnect();
    if (!CreatePen())
        return false;
    libevdev* dev = libevdev_new();
    libevdev_set_name(dev, kMouseName);
    libevdev_set_id_bustype(dev, BUS_VIRTUAL);
    for (unsigned code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}) {
        libevdev_enable_event_code(dev, EV_KEY, code, nullptr);
    }
    libevdev_enable_event_code(dev, EV_REL, REL_X, nullptr);
    libevdev_enable_event_code(dev, EV_REL, REL_Y, nullptr);
    libevdev_enable_event_code(dev, EV_REL, REL_WHEEL, nullptr);
    // Both wheel codes are declared because PostScroll writes both.
    libevdev_enable_event_code(dev, EV_REL, REL_WHEEL_HI_RES, nullptr);
    // The kernel drops events whose code was not declared at creation, so each key that
    // LinuxKeyCode can return is enabled here from the same table.
    for (const auto& m : kKeyMap) {
        libevdev_enable_event_code(dev, EV_KEY, static_cast<unsigned>(m.linuxKey), nullptr);
    }
    m_Mouse = CreateDevice(dev);
    libevdev_free(dev);
    if (!m_Mouse) {
        Disconnect();
        return false;
    }
    return true;
}

// Also forgets the tool and the tip, since no release can be sent to a device that no longer
// exists. Handles are cleared, so calling it again does nothing.
void UinputEventSink::Disconnect() {
    if (m_Pen)
        libevdev_uinput_destroy(m_Pen);
    if (m_Mouse)
        libevdev_uinput_destroy(m_Mouse);
    m_Pen = nullptr;
    m_Mouse = nullptr;
    m_Tool = 0;
    m_Touch = false;
}

void UinputEventSink::SetDoubleClick(double space, double seconds) {
    // The desktop's input stack counts double clicks by its own settings; kept for reference.
    m_DoubleClickSpace = space;
    m_DoubleClickSeconds = seconds;
}

// The axis range of a uinput device is fixed when it is created, so only a new size needs a new
// pen. A moved origin is handled by the subtraction in PenTo.
void UinputEventSink::DesktopChanged() {
    if (!m_Pen)
        return;
    const DisplayBounds now = m_Desktop ? m_Desktop() : DisplayBounds{0, 0, 0, 0};
    if (now.width == m_Axes.width && now.height == m_Axes.height) {
        m_Axes = now;  // same size, origin may have moved
        return;
    }
    // Destroying the pen now would cut off a stroke in progress, so LeaveProximity does it later.
    // Until then PenTo goes on with the old bounds.
    if (m_Tool) {
        m_PenStale = true;
        return;
    }
    libevdev_uinput_destroy(m_Pen);
    m_Pen = nullptr;
    CreatePen();
}

void UinputEventSink::Emit(libevdev_uinput* dev, unsigned type, unsigned code, int value) {
    if (dev)
        libevdev_uinput_write_event(dev, type, code, value);
}

// Writes axis values without SYN_REPORT, so the caller can add buttons to the same frame and must
// end it. A null point leaves pressure and tilt as they were.
void UinputEventSink::PenTo(double x, double y, const TabletPointData* point) {
    const int maxX = std::max(0, static_cast<int>(std::lround(m_Axes.width)) - 1);
    const int maxY = std::max(0, static_cast<int>(std::lround(m_Axes.height)) - 1);
    // Screen points are relative to an origin that may be negative, while the axis starts at 0.
    // With bounds starting at -1920 and 3840 wide, x = 100 becomes 2020; points outside are
    // clamped to 0 or 3839.
    Emit(m_Pen, EV_ABS, ABS_X, std::clamp(static_cast<int>(std::lround(x - m_Axes.x)), 0, maxX));
    Emit(m_Pen, EV_ABS, ABS_Y, std::clamp(static_cast<int>(std::lround(y - m_Axes.y)), 0, maxY));
    if (point) {
        Emit(m_Pen, EV_ABS, ABS_PRESSURE, point->pressure);
        Emit(m_Pen, EV_ABS, ABS_TILT_X, Tilt(point->tilt.x));
        Emit(m_Pen, EV_ABS, ABS_TILT_Y, Tilt(point->tilt.y));
    }
}

// Pointer type 3 selects the rubber and other values the pen. Nothing is sent if that tool is
// already in proximity.
void UinputEventSink::EnterProximity(std::uint8_t pointerType, double x, double y) {
    const int tool = pointerType == 3 ? BTN_TOOL_RUBBER : BTN_TOOL_PEN;
    // Remembered even when the tool does not change, because a later move without a proximity
    // event brings this type back.
    m_LastPointerType = pointerType == 3 ? 3 : 1;
    if (m_Tool == tool)
        return;
    // Two tools must not be in proximity at once. The old one leaves before PenTo runs, because
    // leaving may create the pen again and change m_Axes.
    if (m_Tool)
        LeaveProximity();
    // The position goes into the same frame as the tool, so the tool does not first show up at its
    // previous place.
    PenTo(x, y, nullptr);
    Emit(m_Pen, EV_KEY, static_cast<unsigned>(tool), 1);
    Emit(m_Pen, EV_SYN, SYN_REPORT, 0);
    m_Tool = tool;
}

// Lifts the tip, clears the pressure and removes the tool in one frame, so an interrupted stroke
// does not leave the tip pressed.
void UinputEventSink::LeaveProximity() {
    if (!m_Tool)
        return;
    if (m_Touch)
        Emit(m_Pen, EV_KEY, BTN_TOUCH, 0);
    Emit(m_Pen, EV_ABS, ABS_PRESSURE, 0);
    Emit(m_Pen, EV_KEY, static_cast<unsigned>(m_Tool), 0);
    Emit(m_Pen, EV_SYN, SYN_REPORT, 0);
    m_Tool = 0;
    m_Touch = false;
    // With no tool in proximity, the change put off by DesktopChanged can be made now.
    if (m_PenStale) {
        libevdev_uinput_destroy(m_Pen);
        m_Pen = nullptr;
        CreatePen();
    }
}

void UinputEventSink::Button(unsigned code, bool down) {
    Emit(m_Mouse, EV_KEY, code, down ? 1 : 0);
    Emit(m_Mouse, EV_SYN, SYN_REPORT, 0);
}

void UinputEventSink::PostHidEvent(std::uint32_t type, IOGPoint location, const EventData& data,
                                   std::uint32_t /*dataVersion*/, std::uint32_t /*flags*/,
                                   std::uint32_t /*options*/) {
    if (!m_Pen || !m_Mouse)
        return;
    switch (type) {
        case kEventMouseMoved:
        case kEventLeftMouseDragged: {
            // Moves and drags carry the new absolute screen point in dx / dy.
            const auto& move = data.mouseMove;
            // Tablet positions count only while a tool is in proximity, so a move that arrives
            // without one first brings in the last known type.
            if (!m_Tool)
                EnterProximity(m_LastPointerType, move.dx, move.dy);
            PenTo(move.dx, move.dy, &move.tablet.point);
            Emit(m_Pen, EV_SYN, SYN_REPORT, 0);
            break;
        }
        case kEventLeftMouseDown:
        case kEventLeftMouseUp: {
            const bool down = type == kEventLeftMouseDown;
            // Pressure and BTN_TOUCH go out in one frame, so the contact starts with its real
            // pressure and ends with 0.
            if (m_Tool) {
                // The pen is over the tablet: the left button is the tip.
                if (down)
                    Emit(m_Pen, EV_ABS, ABS_PRESSURE, data.mouse.tablet.point.pressure);
                Emit(m_Pen, EV_KEY, BTN_TOUCH, down ? 1 : 0);
                if (!down)
                    Emit(m_Pen, EV_ABS, ABS_PRESSURE, 0);
                Emit(m_Pen, EV_SYN, SYN_REPORT, 0);
                // Kept so that LeaveProximity knows whether the tip still has to be released.
                m_Touch = down;
            } else {
                Button(BTN_LEFT, down);
            }
            break;
        }
        case kEventRightMouseDown:
        case kEventRightMouseUp:
            Button(BTN_RIGHT, type == kEventRightMouseDown);
            break;
        case kEventOtherMouseDown:
        case kEventOtherMouseUp:
            Button(BTN_MIDDLE, type == kEventOtherMouseDown);
            break;
        case kEventTabletProximity:
            if (data.proximity.enterProximity) {
                EnterProximity(data.proximity.pointerType, location.x, location.y);
            } else {
                LeaveProximity();
            }
            break;
        default:
            break;
    }
}

void UinputEventSink::PostProximityCompanion(const ProximityCompanionEvent& event) {
    // Entering: the tool comes into proximity at the companion's location (if the tablet
    // proximity event has not done so yet) and the pen moves there. Leaving is done by the
    // tablet proximity event itself.
    if (!m_Pen || !event.proximity.enterProximity)
        return;
    // Must choose the tool as EnterProximity does, or the comparison with m_Tool would go wrong.
    // If the tool is already there, just the position is sent.
    const int tool = event.proximity.pointerType == 3 ? BTN_TOOL_RUBBER : BTN_TOOL_PEN;
    if (m_Tool != tool) {
        EnterProximity(event.proximity.pointerType, event.x, event.y);
        return;
    }
    PenTo(event.x, event.y, nullptr);
    Emit(m_Pen, EV_SYN, SYN_REPORT, 0);
}

void UinputEventSink::PostScroll(std::int32_t lines) {
    if (!m_Mouse || lines == 0)
        return;
    // One wheel detent per line; positive is the wheel turned away from the user.
    Emit(m_Mouse, EV_REL, REL_WHEEL, lines);
    // The high resolution wheel counts 120 units per detent, so 3 lines are sent as 3 and 360, and
    // -2 lines as -2 and -240. Both codes describe the same turn and must agree.
    Emit(m_Mouse, EV_REL, REL_WHEEL_HI_RES, lines * 120);
    Emit(m_Mouse, EV_SYN, SYN_REPORT, 0);
}

// The keys are part of the mouse device, so there is a keyboard exactly while that device exists.
bool UinputEventSink::HasKeyboard() const {
    return m_Mouse != nullptr;
}

void UinputEventSink::PostKey(std::uint16_t virtualKey, bool down) {
    const auto key = LinuxKeyCode(virtualKey);
    if (!m_Mouse || !key)
        return;
    Emit(m_Mouse, EV_KEY, static_cast<unsigned>(*key), down ? 1 : 0);
    Emit(m_Mouse, EV_SYN, SYN_REPORT, 0);
}

}  // namespace ink::platform::linux_backend
