// The platform bundle of one process of the suite, chosen once at start by INK_PLATFORM:
//   linux (default)  the real machine: Linux device/event/display backends, the real clock,
//                    syslog, Qt overlays (a QApplication; without a display server the
//                    overlays are inert), the session bus;
//   sim              the simulated machine (SimWorld, logged to INK_SIM_LOG) with a virtual
//                    clock, the session bus, and org.inkdriver.Simulator1 to drive it.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"

class QCoreApplication;
class QObject;

namespace ink::platform {
namespace sim {
class SimLog;
class SimWorld;
}  // namespace sim
namespace qt {
class QtRunLoop;
}
}  // namespace ink::platform

namespace ink::platform::process {

struct ProcessPlatform {
    ProcessPlatform();
    ~ProcessPlatform();  // tears the services down before the machine and the loop
    ProcessPlatform(const ProcessPlatform&) = delete;
    ProcessPlatform& operator=(const ProcessPlatform&) = delete;

    std::string kind;         // "linux" or "sim"
    std::string processName;  // kept alive for the system log's ident
    std::unique_ptr<QCoreApplication> app;
    Platform platform;
    qt::QtRunLoop* runLoop = nullptr;  // owned by `platform`
    bool hasWindows = false;           // overlays reach a display server

    // Simulated machine only.
    std::unique_ptr<sim::SimLog> simLog;
    std::unique_ptr<sim::SimWorld> simWorld;
    std::unique_ptr<QObject> simulator;  // the org.inkdriver.Simulator1 object
};

// Null and a message in `error` when the platform cannot be built (unknown INK_PLATFORM,
// no Linux backends in this build, no session bus for the simulator).
std::unique_ptr<ProcessPlatform> MakeProcessPlatform(int& argc, char** argv,
                                                     const std::string& processName,
                                                     std::string& error);

}  // namespace ink::platform::process
