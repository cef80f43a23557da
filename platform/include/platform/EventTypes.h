// Low-level event records posted to the system: our own layouts of the 48-byte event data
// block and of the 32-byte tablet point and proximity records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ink::platform {

// Screen point in global display coordinates (origin top-left of the main display, y down).
struct IOGPoint {
    std::int16_t x;
    std::int16_t y;
};

struct TabletPointData {
    std::int32_t x;  // tablet units, re-expressed over the whole surface
    std::int32_t y;
    std::int32_t z;
    std::uint16_t buttons;
    std::uint16_t pressure;  // 0 … 65535
    struct {
        std::int16_t x;
        std::int16_t y;
    } tilt;
    std::uint16_t rotation;
    std::int16_t tangentialPressure;
    std::uint16_t deviceID;
    std::int16_t vendor1;
    std::int16_t vendor2;
    std::int16_t vendor3;
};

struct TabletProximityData {
    std::uint16_t vendorID;
    std::uint16_t tabletID;
    std::uint16_t pointerID;
    std::uint16_t deviceID;
    std::uint16_t systemTabletID;
    std::uint16_t vendorPointerType;
    std::uint32_t pointerSerialNumber;
    std::uint64_t uniqueID;
    std::uint32_t capabilityMask;
    std::uint8_t pointerType;  // 1 = pen, 3 = eraser
    std::uint8_t enterProximity;
    std::int16_t reserved1;
};

union TabletData {
    TabletPointData point;
    TabletProximityData proximity;
};

// Button press / release form.
struct MouseEventData {
    std::uint8_t subx;
    std::uint8_t suby;
    std::int16_t eventNum;
    std::int32_t click;  // click state
    std::uint8_t pressure;
    std::uint8_t buttonNumber;
    std::uint8_t subType;
    std::uint8_t reserved2;
    std::int32_t reserved3;
    TabletData tablet;
};

// Move / drag form.
struct MouseMoveEventData {
    std::int32_t dx;
    std::int32_t dy;
    std::uint8_t subx;
    std::uint8_t suby;
    std::uint8_t subType;
    std::uint8_t reserved1;
    std::int32_t reserved2;
    TabletData tablet;
};

union EventData {
    MouseEventData mouse;
    MouseMoveEventData mouseMove;
    TabletProximityData proximity;  // tablet proximity events (type 24)
    std::uint8_t bytes[48];
};

static_assert(sizeof(TabletPointData) == 32);
static_assert(sizeof(TabletProximityData) == 32);
static_assert(offsetof(TabletProximityData, uniqueID) == 16);
static_assert(offsetof(TabletProximityData, pointerType) == 28);
static_assert(sizeof(MouseEventData) == 48);
static_assert(sizeof(MouseMoveEventData) == 48);
static_assert(offsetof(MouseEventData, tablet) == 16);
static_assert(offsetof(MouseMoveEventData, tablet) == 16);
static_assert(sizeof(EventData) == 48);

// Event types.
enum : std::uint32_t {
    kEventLeftMouseDown = 1,
    kEventLeftMouseUp = 2,
    kEventRightMouseDown = 3,
    kEventRightMouseUp = 4,
    kEventMouseMoved = 5,
    kEventLeftMouseDragged = 6,
    kEventTabletProximity = 24,
    kEventOtherMouseDown = 25,
    kEventOtherMouseUp = 26,
};

enum : std::uint8_t {
    kSubtypeTabletPoint = 1,
    kSubtypeTabletProximity = 2,
};

constexpr std::uint32_t kEventDataVersion = 2;
constexpr std::uint32_t kPostSetCursorPosition = 2;  // posting option: move the cursor too

// The mouse-moved event, marked as a tablet proximity event, that accompanies every proximity
// change; delivered to applications through the session's event stream.
struct ProximityCompanionEvent {
    double x;  // location, global display coordinates
    double y;
    std::uint64_t flags;
    std::uint8_t subtype;  // kSubtypeTabletProximity
    TabletProximityData proximity;
};

}  // namespace ink::platform
