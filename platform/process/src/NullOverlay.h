// Overlays that keep their state and show nothing: the real machine without a display server.
#pragma once

#include <memory>
#include <string>

#include "platform/Overlay.h"

namespace ink::platform::process {

class NullOverlayFactory final : public OverlayFactory {
  public:
    std::unique_ptr<OverlayWindow> Create(const std::string& name, const OverlayFrame& frame,
                                          const OverlayStyle& style) override;
    OverlayFrame MainScreenFrame() const override { return OverlayFrame{0, 0, 0, 0}; }
};

}  // namespace ink::platform::process
