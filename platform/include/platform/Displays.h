// Display inventory and cursor position.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ink::platform {

struct DisplayBounds {
    double x;  // global display coordinates, origin top-left of the main display, y down
    double y;
    double width;
    double height;
};

struct Display {
    std::uint32_t id;
    DisplayBounds bounds;
    std::uint32_t modelNumber;  // EDID product code
    double rotation;            // degrees: 0, 90, 180 or 270
};

class DisplayService {
  public:
    virtual ~DisplayService() = default;

    // Active displays in the platform's order; the main display first. At most `max`.
    virtual std::vector<Display> ActiveDisplays(std::size_t max) const = 0;
    virtual std::uint32_t MainDisplayId() const = 0;
    // Called on the main loop before and after every configuration change.
    virtual void SetReconfigurationCallback(std::function<void()> callback) = 0;
};

struct CursorPosition {
    double x;
    double y;
};

class CursorService {
  public:
    virtual ~CursorService() = default;
    virtual CursorPosition Position() const = 0;
};

}  // namespace ink::platform
