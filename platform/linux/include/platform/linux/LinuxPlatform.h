// The Linux backends as one bundle: udev/hidraw/libusb devices, uinput events, X11 displays,
// cursor and front application, /proc processes and exec launching.
#pragma once

#include "platform/Platform.h"

namespace ink::platform::linux_backend {

// Fills devices, usb, hid, events, displays, cursor, frontApplication, processes and
// launcher. `p.runLoop` must be set: the device monitor, the HID channels and the X
// connection put their descriptors on it, and it must outlive the services filled here.
void FillLinuxPlatform(Platform& p);

}  // namespace ink::platform::linux_backend
