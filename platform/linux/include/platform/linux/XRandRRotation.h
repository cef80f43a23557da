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

}  // namespace ink::platform::linux_backend
