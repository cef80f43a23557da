// Event output through uinput (libevdev): a virtual pen tablet spanning the whole virtual
// desktop in pixels, and a virtual mouse and keyboard for clicks, the wheel and keys.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/Displays.h"
#include "platform/EventSink.h"

struct libevdev_uinput;

namespace ink::platform::linux_backend {

// Linux key code (KEY_*) for a platform virtual key code; empty for an unknown key.
std::optional<int> LinuxKeyCode(std::uint16_t virtualKey);

class UinputEventSink final : public EventSink {
  public:
    // `desktop` answers the rectangle of the whole virtual desktop (X's root window) in global
    // display coordinates; its origin is at or left of / above the main display's.
    explicit UinputEventSink(std::function<DisplayBounds()> desktop);
    ~UinputEventSink() override;
    UinputEventSink(const UinputEventSink&) = delete;
    UinputEventSink& operator=(const UinputEventSink&) = delete;

    bool Connect() override;  // false when /dev/uinput cannot be used
    void Disconnect() override;
    void SetDoubleClick(double space, double seconds) override;
    void PostHidEvent(std::uint32_t type, IOGPoint location, const EventData& data,
                      std::uint32_t dataVersion, std::uint32_t flags,
                      std::uint32_t options) override;
    void PostProximityCompanion(const ProximityCompanionEvent& event) override;
    void PostScroll(std::int32_t lines) override;
    bool HasKeyboard() const override;
    void PostKey(std::uint16_t virtualKey, bool down) override;

    // The desktop changed size: the pen device is made again with the new axis ranges
    // (only while no tool is in proximity; otherwise at the next proximity exit).
    void DesktopChanged();

    static constexpr const char* kPenName = "InkDriver Virtual Pen";
    static constexpr const char* kMouseName = "InkDriver Virtual Mouse and Keyboard";

  private:
    bool CreatePen();
    void Emit(libevdev_uinput* dev, unsigned type, unsigned code, int value);
    void PenTo(double x, double y, const TabletPointData* point);
    void EnterProximity(std::uint8_t pointerType, double x, double y);
    void LeaveProximity();
    void Button(unsigned code, bool down);

    std::function<DisplayBounds()> m_Desktop;
    DisplayBounds m_Axes{0, 0, 0, 0};  // desktop at pen creation
    libevdev_uinput* m_Pen = nullptr;
    libevdev_uinput* m_Mouse = nullptr;
    int m_Tool = 0;  // BTN_TOOL_PEN / BTN_TOOL_RUBBER while in proximity, else 0
    std::uint8_t m_LastPointerType = 1;
    bool m_Touch = false;
    bool m_PenStale = false;
    double m_DoubleClickSpace = 0;
    double m_DoubleClickSeconds = 0;
};

}  // namespace ink::platform::linux_backend
