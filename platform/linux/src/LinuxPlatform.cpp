#include "platform/linux/LinuxPlatform.h"

#include <memory>

#include "platform/linux/HidrawAccess.h"
#include "platform/linux/HidrawNodes.h"
#include "platform/linux/LibusbAccess.h"
#include "platform/linux/ProcDesktop.h"
#include "platform/linux/UdevDeviceSource.h"
#include "platform/linux/UinputEventSink.h"
#include "platform/linux/X11Desktop.h"

namespace ink::platform::linux_backend {

void FillLinuxPlatform(Platform& p) {
    if (!p.runLoop)
        return;
    RunLoop& loop = *p.runLoop;
    auto nodes = std::make_shared<HidrawNodes>();
    p.devices = std::make_unique<UdevDeviceSource>(loop, nodes);
    p.usb = std::make_unique<LibusbAccess>(nodes);
    p.hid = std::make_unique<HidrawAccess>(loop, nodes);

    auto x = std::make_shared<X11Connection>(loop);
    auto sink = std::make_unique<UinputEventSink>([x] { return x->Desktop(); });
    UinputEventSink* sinkPtr = sink.get();
    // The connection is owned by the display service, cursor and front application, which
    // the bundle (members destroyed in reverse order) destroys before the event sink.
    x->SetAfterChangeListener([sinkPtr] { sinkPtr->DesktopChanged(); });
    p.events = std::move(sink);
    p.displays = std::make_unique<X11DisplayService>(x);
    p.cursor = std::make_unique<X11Cursor>(x);
    p.frontApplication = std::make_unique<X11FrontApplication>(x);
    p.processes = std::make_unique<ProcProcessList>();
    p.launcher = std::make_unique<ExecLauncher>();
}

}  // namespace ink::platform::linux_backend
