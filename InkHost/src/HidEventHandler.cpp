/*
 * Builds tablet proximity, move and button events and posts them to the platform's event sink. The
 * event system owns the connection to that sink, a snapshot of the active displays and the current
 * pointer type; each handler refers to one system and adds its own screen positions, tablet point
 * and proximity template. The pointer type lives in the system, so handlers sharing a system also
 * share it. Connect the system before posting, and set the position and tablet point fields before
 * the call that sends them.
 */
#include "inkhost/HidEventHandler.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "inkhost/TabletEvent.h"

namespace ink::host {

namespace pf = ink::platform;

namespace {

constexpr double kDoubleClickSpace = 20.0;  // points, both directions
constexpr double kDoubleClickSeconds = 0.5;

// Capability bits: device ID, absolute X, Y and Z, buttons, tilt X and Y, pressure and
// orientation information.
constexpr std::uint32_t kCapabilityMask = 0x17C7;
// Tablet ID of the leave event that announces a pointer-type change.
constexpr std::uint16_t kPointerChangeTabletId = 0x056A;

// Clears the whole storage, so bytes that the chosen event kind does not fill go out as zero
// rather than as stack leftovers.
pf::EventData ZeroEventData() {
    pf::EventData data;
    std::memset(&data, 0, sizeof data);
    return data;
}

}  // namespace

// ---- CHidEventSystem ------------------------------------------------------------------

CHidEventSystem::CHidEventSystem(pf::EventSink& events, pf::DisplayService& displays,
                                 std::function<void()> onDisplayChange)
    : m_Events(events), m_Displays(displays), m_OnDisplayChange(std::move(onDisplayChange)) {}

CHidEventSystem::~CHidEventSystem() {
    DisconnectPort();
}

bool CHidEventSystem::ConnectHIDPort() {
    // A failed connect returns before anything is registered, so there is nothing to undo.
    if (!m_Events.Connect()) {
        return false;
    }
    m_HidSystem = true;
    m_Events.SetDoubleClick(kDoubleClickSpace, kDoubleClickSeconds);
    // The callback captures this, so it has to be removed before the object goes away;
    // DisconnectPort does that from the destructor.
    m_Displays.SetReconfigurationCallback([this] { DisplayReconfigurationCallBack(); });
    m_CallbackRegistered = true;
    // Takes the first snapshot without waiting for a reconfiguration, so the display listener
    // already runs once during the connect.
    GetScreenDisplayInfo();
    return true;
}

void CHidEventSystem::DisplayReconfigurationCallBack() {
    GetScreenDisplayInfo();
}

void CHidEventSystem::GetScreenDisplayInfo() {
    const std::vector<pf::Display> displays = m_Displays.ActiveDisplays(kMaxActiveDisplays);
    const std::size_t count = std::min(displays.size(), kMaxActiveDisplays);
    // Clearing the array first keeps a display that was unplugged from lingering behind the new
    // entries.
    m_ActiveDisplays = {};
    std::copy_n(displays.begin(), count, m_ActiveDisplays.begin());
    m_DisplayCount = static_cast<std::uint32_t>(count);
    // The listener runs last, so it can call GetDisplayDeviceInfo and see the new snapshot.
    if (m_OnDisplayChange) {
        m_OnDisplayChange();
    }
}

// Each step has its own flag, so repeated calls, or a call without a successful connect, do
// nothing.
void CHidEventSystem::DisconnectPort() {
    if (m_HidSystem) {
        m_Events.Disconnect();
        m_HidSystem = false;
    }
    if (m_CallbackRegistered) {
        m_Displays.SetReconfigurationCallback(nullptr);
        m_CallbackRegistered = false;
    }
}

// Converts origin and size into edges: x 1920, y 0, width 1280 and height 800 become RECT{1920, 0,
// 3200, 800}. The sum is formed before the conversion, so fractions of origin and width are not
// cut off separately. The returned size depends on the display count.
std::size_t CHidEventSystem::GetDisplayDeviceInfo(DISPLAYDEVICEINFO& info) const {
    info = ZeroRecord<DISPLAYDEVICEINFO>();
    info.Count = static_cast<std::int32_t>(m_DisplayCount);
    for (std::uint32_t i = 0; i < m_DisplayCount; ++i) {
        const pf::DisplayBounds& b = m_ActiveDisplays[i].bounds;
        info.Display[i] =
            RECT{TruncClamp<std::int32_t>(b.x), TruncClamp<std::int32_t>(b.y),
                 TruncClamp<std::int32_t>(b.x + b.width), TruncClamp<std::int32_t>(b.y + b.height)};
    }
    return DisplayInfoSize(m_DisplayCount);
}

std::uint32_t CHidEventSystem::MainDisplayId() const {
    return m_Displays.MainDisplayId();
}

// ---- CHidEventHandler -----------------------------------------------------------------

CHidEventHandler::CHidEventHandler(CHidEventSystem& system) : m_System(system) {
    m_TabletProximity.vendorID = 0x3D5B;
    m_TabletProximity.tabletID = 2;
    m_TabletProximity.pointerID = 0;
    m_TabletProximity.deviceID = 0;
    m_TabletProximity.systemTabletID = 1;
    m_TabletProximity.vendorPointerType = 0;
    m_TabletProximity.pointerSerialNumber = 0;
    m_TabletProximity.uniqueID = 0;
    m_TabletProximity.capabilityMask = kCapabilityMask;
    // Point data and proximity data must carry the same device ID so that a receiver can match
    // them.
    m_TabletPoint.deviceID = m_TabletProximity.deviceID;
}

// The event location is m_LastScreenPoint, not the m_ScreenPoint that goes into the move data.
void CHidEventHandler::Post(std::uint32_t type, const pf::EventData& data) {
    m_System.Events().PostHidEvent(type, m_LastScreenPoint, data, pf::kEventDataVersion, 0,
                                   pf::kPostSetCursorPosition);
}

pf::TabletProximityData CHidEventHandler::Proximity(std::uint8_t enter,
                                                    std::uint8_t pointerType) const {
    pf::TabletProximityData proximity = m_TabletProximity;
    proximity.enterProximity = enter;
    proximity.pointerType = pointerType;
    return proximity;
}

// Changes tools by leaving with the old type and entering with the new one. From 1 to 3, it posts
// a leave with pointer type 1 and the special tablet ID, then an enter with type 3 and the usual
// tablet ID 2. An unchanged type posts nothing.
void CHidEventHandler::CheckTabletPointerType(std::uint8_t newType) {
    if (newType == m_System.m_PointerType) {
        return;
    }
    pf::EventData leave = ZeroEventData();
    leave.proximity = Proximity(0, m_System.m_PointerType);
    leave.proximity.tabletID = kPointerChangeTabletId;
    Post(pf::kEventTabletProximity, leave);

    // Must stay between the two posts: the leave still needs the old type, the enter the new one.
    m_System.m_PointerType = newType;

    pf::EventData enter = ZeroEventData();
    enter.proximity = Proximity(1, m_System.m_PointerType);
    Post(pf::kEventTabletProximity, enter);
}

void CHidEventHandler::PostTabletProximity(std::uint8_t enter, std::uint8_t pointerType) {
    pf::EventData data = ZeroEventData();
    data.proximity = Proximity(enter, pointerType);
    Post(pf::kEventTabletProximity, data);
}

void CHidEventHandler::SetFillProximinityFields(pf::ProximityCompanionEvent& event,
                                                const pf::TabletProximityData& proximity) {
    event.proximity = proximity;
}

// Sends the proximity change as a companion event through a separate sink call, with its position
// taken from m_ScreenPoint.
void CHidEventHandler::PostTabletProximityMove(std::uint8_t enter, std::uint8_t pointerType) {
    pf::ProximityCompanionEvent event{};
    event.x = static_cast<double>(m_ScreenPoint.x);
    event.y = static_cast<double>(m_ScreenPoint.y);
    event.flags = 0;
    event.subtype = pf::kSubtypeTabletProximity;
    SetFillProximinityFields(event, Proximity(enter, pointerType));
    m_System.Events().PostProximityCompanion(event);
}

void CHidEventHandler::FillMove(pf::EventData& data) const {
    data.mouseMove.dx = m_ScreenPoint.x;
    data.mouseMove.dy = m_ScreenPoint.y;
    data.mouseMove.subType = pf::kSubtypeTabletPoint;
    data.mouseMove.tablet.point = m_TabletPoint;
}

void CHidEventHandler::PostTabletMove() {
    pf::EventData data = ZeroEventData();
    FillMove(data);
    Post(pf::kEventMouseMoved, data);
}

// Differs from a plain move only in the event type, by which the caller says which button is held.
void CHidEventHandler::PostTabletBtnDragged(std::uint32_t type) {
    pf::EventData data = ZeroEventData();
    FillMove(data);
    Post(type, data);
}

void CHidEventHandler::FillButton(pf::EventData& data, std::uint8_t pressure,
                                  std::uint8_t buttonNumber) const {
    data.mouse.pressure = pressure;
    data.mouse.subType = pf::kSubtypeTabletPoint;
    data.mouse.buttonNumber = buttonNumber;
    data.mouse.click = 0;
    data.mouse.eventNum = 0;
    data.mouse.tablet.point = m_TabletPoint;
}

void CHidEventHandler::PostTabletBtnDown(std::uint32_t type) {
    pf::EventData data = ZeroEventData();
    // A press reports full pressure, 255, and a release 0. Button number 2 goes with the
    // other-button events; left and right are told apart by the event type and both carry 0.
    FillButton(data, 255, type == pf::kEventOtherMouseDown ? 2 : 0);
    Post(type, data);
}

void CHidEventHandler::PostTabletBtnUp(std::uint32_t type) {
    pf::EventData data = ZeroEventData();
    FillButton(data, 0, type == pf::kEventOtherMouseUp ? 2 : 0);
    Post(type, data);
}

}  // namespace ink::host
