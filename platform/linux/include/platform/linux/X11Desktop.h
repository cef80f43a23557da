// Displays, cursor and front application from the X server (Xlib + XRandR). One connection
// serves all three; its socket is a source of the main loop for screen-change events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Displays.h"
#include "platform/Environment.h"
#include "platform/RunLoop.h"

namespace ink::platform::linux_backend {

// One monitor as the X server describes it, in root-window coordinates.
struct X11Monitor {
    std::uint32_t id;  // the monitor's name atom: stable across changes
    int x, y, width, height;
    bool primary;
    std::uint32_t modelNumber;  // EDID product code of its first output, 0 without EDID
    double rotation;            // degrees
};

// Whether an X server accepts a connection (`displayName` null: $DISPLAY). Qt ends a program
// whose display it cannot open, so a process that can run without windows asks first.
bool X11ServerReachable(const char* displayName = nullptr);

// EDID product code: bytes 10-11, little-endian; 0 for a block too short.
std::uint32_t EdidProductCode(const std::uint8_t* edid, std::size_t size);
// Global display coordinates (origin at the top-left of the primary, which comes first) from
// the X monitors.
std::vector<Display> GlobalDisplays(const std::vector<X11Monitor>& monitors);

class X11Connection {
  public:
    // `displayName` null: $DISPLAY. Not connected when the server cannot be reached.
    X11Connection(RunLoop& loop, const char* displayName = nullptr);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    bool Connected() const;
    // Cached display list in global coordinates, primary first; refreshed on every change.
    const std::vector<Display>& Displays() const { return m_Displays; }
    // The whole root window in global coordinates.
    DisplayBounds Desktop() const { return m_Desktop; }
    // Runs on the main loop before (old list still in place) and after each change.
    void SetChangeCallback(std::function<void()> callback) { m_OnChange = std::move(callback); }
    // Called after each change, after the callback (the event sink's axes).
    void SetAfterChangeListener(std::function<void()> listener) {
        m_AfterChange = std::move(listener);
    }

    CursorPosition Cursor();
    std::optional<std::string> FrontApplicationName();
    // Reads the monitors again (also done on every change).
    void Refresh();

  private:
    struct State;
    void OnReadable();
    void PostPendingEvents();

    RunLoop& m_Loop;
    std::unique_ptr<State> m_State;
    std::vector<Display> m_Displays;
    DisplayBounds m_Desktop{0, 0, 0, 0};
    double m_PrimaryX = 0;  // root coordinates of the primary's top-left
    double m_PrimaryY = 0;
    std::function<void()> m_OnChange;
    std::function<void()> m_AfterChange;
    RunLoop::SourceId m_Source = 0;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};

class X11DisplayService final : public DisplayService {
  public:
    explicit X11DisplayService(std::shared_ptr<X11Connection> x) : m_X(std::move(x)) {}
    std::vector<Display> ActiveDisplays(std::size_t max) const override;
    std::uint32_t MainDisplayId() const override;
    void SetReconfigurationCallback(std::function<void()> callback) override;

  private:
    std::shared_ptr<X11Connection> m_X;
};

class X11Cursor final : public CursorService {
  public:
    explicit X11Cursor(std::shared_ptr<X11Connection> x) : m_X(std::move(x)) {}
    CursorPosition Position() const override { return m_X->Cursor(); }

  private:
    std::shared_ptr<X11Connection> m_X;
};

// The class part of the active window's WM_CLASS, else the executable of its _NET_WM_PID.
class X11FrontApplication final : public FrontApplication {
  public:
    explicit X11FrontApplication(std::shared_ptr<X11Connection> x) : m_X(std::move(x)) {}
    std::optional<std::string> Name() const override { return m_X->FrontApplicationName(); }

  private:
    std::shared_ptr<X11Connection> m_X;
};

}  // namespace ink::platform::linux_backend
