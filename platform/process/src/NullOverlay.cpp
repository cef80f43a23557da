/*
 * Supplies overlay windows that draw nothing but remember their frame, so code that moves a window
 * and reads its position back gets the same answer as it set.
 */
#include "NullOverlay.h"

namespace ink::platform::process {

namespace {

class NullOverlayWindow final : public OverlayWindow {
  public:
    explicit NullOverlayWindow(const OverlayFrame& frame) : m_Frame(frame) {}
    void SetFrame(const OverlayFrame& frame) override { m_Frame = frame; }
    OverlayFrame Frame() const override { return m_Frame; }
    void SetText(const std::string&) override {}
    void SetVisible(bool) override {}

  private:
    OverlayFrame m_Frame;
};

}  // namespace

// Name and style are ignored; only the frame reaches the window.
std::unique_ptr<OverlayWindow> NullOverlayFactory::Create(const std::string&,
                                                          const OverlayFrame& frame,
                                                          const OverlayStyle&) {
    return std::make_unique<NullOverlayWindow>(frame);
}

}  // namespace ink::platform::process
