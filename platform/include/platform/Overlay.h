// Small always-on-top overlay windows of the service (the info line, the fine-mode square).
#pragma once

#include <memory>
#include <string>

namespace ink::platform {

struct OverlayFrame {
    double x;  // global display coordinates, origin top-left, y down
    double y;
    double width;
    double height;
};

struct OverlayStyle {
    double red = 0, green = 0, blue = 0, alpha = 0;  // background
    bool drawsText = false;  // text centred in a serif font, 22 points, black
};

class OverlayWindow {
  public:
    virtual ~OverlayWindow() = default;
    virtual void SetFrame(const OverlayFrame& frame) = 0;
    virtual OverlayFrame Frame() const = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetVisible(bool visible) = 0;
};

class OverlayFactory {
  public:
    virtual ~OverlayFactory() = default;
    // `name` identifies the window in logs ("info", "finemode"). Created hidden.
    virtual std::unique_ptr<OverlayWindow> Create(const std::string& name,
                                                  const OverlayFrame& frame,
                                                  const OverlayStyle& style) = 0;
    // Frame of the main screen (0, 0, 0, 0 when there is none).
    virtual OverlayFrame MainScreenFrame() const = 0;
};

}  // namespace ink::platform
