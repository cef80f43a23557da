// Posting pen and mouse events to the system, and the connection, display list and pointer
// type that all tablets of one service share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/Displays.h"
#include "platform/EventSink.h"
#include "shared/Records.h"

namespace ink::host {

// The part of the event poster that exists once per service: the connection to the system's
// event service, the active displays (at most 10, in the platform's order) and the pointer
// type (pen or eraser) shared by every tablet.
class CHidEventSystem {
  public:
    static constexpr std::size_t kMaxActiveDisplays = 10;

    // `onDisplayChange` is the device center's refresh of every tablet (DisplayInfoChange).
    CHidEventSystem(platform::EventSink& events, platform::DisplayService& displays,
                    std::function<void()> onDisplayChange);
    ~CHidEventSystem();
    CHidEventSystem(const CHidEventSystem&) = delete;
    CHidEventSystem& operator=(const CHidEventSystem&) = delete;

    // Connects to the event service, sets the double-click space and time, registers for
    // display reconfiguration and reads the displays. False when there is no event service.
    bool ConnectHIDPort();
    // Runs before and after every display change; the arguments of the platform are not used.
    void DisplayReconfigurationCallBack();
    // Refreshes the display list, then the device center's display handling.
    void GetScreenDisplayInfo();
    void DisconnectPort();

    // Display list reply for the control channel: count, then one RECT per display.
    // Returns the record's length in bytes (4 + 16 × count).
    std::size_t GetDisplayDeviceInfo(DISPLAYDEVICEINFO& info) const;

    std::uint32_t MainDisplayId() const;

    bool m_HidSystem = false;  // connected to the event service
    std::array<platform::Display, kMaxActiveDisplays> m_ActiveDisplays{};
    std::uint32_t m_DisplayCount = 0;
    std::uint8_t m_PointerType = 1;      // last announced: 1 pen, 3 eraser
    std::uint8_t m_NextPointerType = 1;  // to announce with the next pen event

    platform::EventSink& Events() { return m_Events; }

  private:
    platform::EventSink& m_Events;
    platform::DisplayService& m_Displays;
    std::function<void()> m_OnDisplayChange;
    bool m_CallbackRegistered = false;
};

// The event poster of one tablet: its tablet point and proximity records and the screen
// points of the current and of the previous pen event.
class CHidEventHandler {
  public:
    explicit CHidEventHandler(CHidEventSystem& system);

    struct MouseModePoint {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
    };

    // Announces a pen/eraser change: leave with the old type, then enter with the new one.
    void CheckTabletPointerType(std::uint8_t newType);
    void PostTabletProximity(std::uint8_t enter, std::uint8_t pointerType);
    // The mouse-moved companion event marked as a proximity event, at m_ScreenPoint.
    void PostTabletProximityMove(std::uint8_t enter, std::uint8_t pointerType);
    void PostTabletMove();
    void PostTabletBtnDragged(std::uint32_t type);
    void PostTabletBtnDown(std::uint32_t type);
    void PostTabletBtnUp(std::uint32_t type);

    // Copies a proximity record into the companion event's proximity fields.
    static void SetFillProximinityFields(platform::ProximityCompanionEvent& event,
                                         const platform::TabletProximityData& proximity);

    platform::TabletPointData m_TabletPoint{};
    platform::TabletProximityData m_TabletProximity{};
    platform::IOGPoint m_LastScreenPoint{0, 0};
    platform::IOGPoint m_ScreenPoint{0, 0};
    MouseModePoint m_MouseModePoint{};

    CHidEventSystem& System() { return m_System; }

  private:
    void Post(std::uint32_t type, const platform::EventData& data);
    platform::TabletProximityData Proximity(std::uint8_t enter, std::uint8_t pointerType) const;
    void FillMove(platform::EventData& data) const;
    void FillButton(platform::EventData& data, std::uint8_t pressure,
                    std::uint8_t buttonNumber) const;

    CHidEventSystem& m_System;
};

}  // namespace ink::host
