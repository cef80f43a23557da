#include "inkhost/Service.h"

#include <string>
#include <utility>

#include "inkhost/AEEventHandler.h"
#include "inkhost/CrashHandler.h"
#include "inkhost/TabletCenter.h"

namespace ink::host {

// Scheduling roles do not exist here; the service runs at the user's normal priority.
void SetProcessPriority() {}

int RunInkHost(platform::Platform& platform, StackProvider stack) {
    SetProcessPriority();
    const bool crashReports = platform.launcher && platform.systemLog;
    if (crashReports) {
        const std::string mail = platform.config
                                     ? platform.config->Get("SUPPORT_MAIL", kDefaultSupportMail)
                                     : std::string(kDefaultSupportMail);
        InstallUncaughtExceptionHandler(*platform.launcher, *platform.systemLog, mail,
                                        std::move(stack));
    }
    {
        CAEEventHandler events(platform);
        CTabletCenter center(platform, events);
        bool quit = false;
        events.Open(center, [&quit] { quit = true; });
        center.Open();  // without it the service still answers control requests
        while (!quit) {
            platform.runLoop->Run();
        }
        events.Close();
    }
    if (crashReports) {
        UninstallUncaughtExceptionHandler();
    }
    return 0;
}

}  // namespace ink::host
