// Posting low-level events to the system: tablet/mouse events, the proximity companion,
// scrolling and single keys.
#pragma once

#include <cstdint>

#include "platform/EventTypes.h"

namespace ink::platform {

class EventSink {
  public:
    virtual ~EventSink() = default;

    // Connects to the system's event service. False when there is none; posts made while
    // not connected are dropped.
    virtual bool Connect() = 0;
    virtual void Disconnect() = 0;
    // Two clicks within `space` × `space` points and `seconds` count as a double click.
    virtual void SetDoubleClick(double space, double seconds) = 0;

    virtual void PostHidEvent(std::uint32_t type, IOGPoint location, const EventData& data,
                              std::uint32_t dataVersion, std::uint32_t flags,
                              std::uint32_t options) = 0;
    virtual void PostProximityCompanion(const ProximityCompanionEvent& event) = 0;
    // One scroll-wheel event of `lines` lines (positive: content moves down / away).
    virtual void PostScroll(std::int32_t lines) = 0;

    // Keyboard posting may be unavailable (the core then drops every keyboard action).
    virtual bool HasKeyboard() const = 0;
    // One key down or up, by platform virtual key code (modifiers are keys of their own).
    virtual void PostKey(std::uint16_t virtualKey, bool down) = 0;
};

}  // namespace ink::platform
