// The bundle of platform services handed to the core once, at start.
#pragma once

#include <memory>
#include <string>

#include "platform/Devices.h"
#include "platform/Displays.h"
#include "platform/Environment.h"
#include "platform/EventSink.h"
#include "platform/Files.h"
#include "platform/Overlay.h"
#include "platform/RunLoop.h"
#include "platform/Transport.h"

namespace ink::platform {

// Move-only, as each member is a unique_ptr; all start null.
struct Platform {
    // Declared first so that it is destroyed last: members go in reverse order, and HidrawAccess
    // keeps a reference to the loop.
    std::unique_ptr<RunLoop> runLoop;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<DeviceNotifier> devices;
    // `Open` here and in `hid` takes an id from `devices`, so the three must share one backend.
    std::unique_ptr<UsbAccess> usb;
    std::unique_ptr<HidAccess> hid;
    std::unique_ptr<EventSink> events;
    std::unique_ptr<DisplayService> displays;
    std::unique_ptr<CursorService> cursor;
    std::unique_ptr<FrontApplication> frontApplication;
    std::unique_ptr<ProcessList> processes;
    std::unique_ptr<Launcher> launcher;
    // FillLinuxPlatform covers `devices` to `launcher`; this and the later members are set
    // separately.
    std::unique_ptr<SystemLog> systemLog;
    std::unique_ptr<LocalizedStrings> strings;
    std::unique_ptr<Config> config;
    std::unique_ptr<FileSystem> files;
    std::unique_ptr<EventServer> eventServer;
    std::unique_ptr<EventClient> eventClient;
    std::unique_ptr<NotificationCenter> notifications;
    std::unique_ptr<OverlayFactory> overlays;
};

}  // namespace ink::platform
