// Overlay windows on the real desktop: frameless, translucent, always on top, never taking
// focus or input. Frames are global display coordinates (origin top-left, y down).
#pragma once

#include <memory>
#include <string>

#include "platform/Overlay.h"

namespace ink::platform::qt {

// Needs a QApplication.
class QtOverlayFactory final : public OverlayFactory {
  public:
    std::unique_ptr<OverlayWindow> Create(const std::string& name, const OverlayFrame& frame,
                                          const OverlayStyle& style) override;
    OverlayFrame MainScreenFrame() const override;
};

}  // namespace ink::platform::qt
