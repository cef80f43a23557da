// Turns one display through XRandR: the CRTC that drives the output of the matching monitor.
#pragma once

#include <cstdint>

namespace ink::platform::linux_backend {

// `displayModelOrId`: a monitor's name atom (its display id) or the EDID product code of its
// first output. `degrees`: 0, 90, 180 or 270. `displayName` null: $DISPLAY.
// 0 on success; -1 no X server or no XRandR, -2 no such monitor or it has no CRTC, -3 a
// rotation the CRTC does not offer, -4 the server refused the new CRTC configuration.
int XRandRSetRotation(std::uint32_t displayModelOrId, double degrees,
                      const char* displayName = nullptr);

// One CRTC's place on the X screen, in pixels.
struct CrtcArea {
    int x, y, width, height;
};
// The X screen size that just holds every active CRTC (the screen starts at 0,0). A quarter turn
// swaps a CRTC's width and height, so the screen must grow before the turn (the server refuses a
// CRTC that reaches past the screen) and may shrink after it.
CrtcArea ScreenAreaFor(const CrtcArea* crtcs, int count);

}  // namespace ink::platform::linux_backend
