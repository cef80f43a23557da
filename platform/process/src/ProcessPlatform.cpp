#include "platform/process/ProcessPlatform.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QLibraryInfo>

#include "NullOverlay.h"
#include "platform/common/EnglishStrings.h"
#include "platform/common/IniConfig.h"
#include "platform/common/PosixClock.h"
#include "platform/common/SyslogSystemLog.h"
#include "platform/files/PosixFileSystem.h"
#include "platform/qt/DBusTransport.h"
#include "platform/qt/QtOverlay.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/qt/SimulatorAdaptor.h"
#include "platform/sim/SimWorld.h"
#if defined(INK_HAVE_LINUX_BACKENDS)
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/X11Desktop.h"
#endif

namespace ink::platform::process {

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// INK_SIM_DISPLAYS: "id,x,y,width,height,model,rotation;…", the machine's displays at start
// (the first is the main one), so that the service starts with a screen as on a real desk.
bool ParseDisplays(const std::string& text, std::vector<Display>& out, std::string& error) {
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ';');) {
        if (item.empty())
            continue;
        Display d{};
        unsigned id = 0, model = 0;
        double x = 0, y = 0, w = 0, h = 0, rotation = 0;
        char tail = 0;
        if (std::sscanf(item.c_str(), "%u,%lf,%lf,%lf,%lf,%u,%lf%c", &id, &x, &y, &w, &h, &model,
                        &rotation, &tail) != 7 ||
            w <= 0 || h <= 0) {
            error = "INK_SIM_DISPLAYS: \"" + item + "\" is not id,x,y,width,height,model,rotation";
            return false;
        }
        d.id = id;
        d.bounds = DisplayBounds{x, y, w, h};
        d.modelNumber = model;
        d.rotation = rotation;
        out.push_back(d);
    }
    return true;
}

void AddTransport(ProcessPlatform& p) {
    p.platform.config = std::make_unique<common::IniConfig>();
    p.platform.files = std::make_unique<files::PosixFileSystem>();
    p.platform.eventServer = std::make_unique<qt::DBusEventServer>(p.processName);
    p.platform.eventClient = std::make_unique<qt::DBusEventClient>();
    p.platform.notifications = std::make_unique<qt::DBusNotificationCenter>();
}

bool MakeSim(ProcessPlatform& p, int& argc, char** argv, std::string& error) {
    p.app = std::make_unique<QCoreApplication>(argc, argv);
    if (!QDBusConnection::sessionBus().isConnected()) {
        error =
            "no session bus: the simulated machine is driven over it "
            "(run under dbus-run-session)";
        return false;
    }
    auto loop = std::make_unique<qt::QtRunLoop>();
    p.runLoop = loop.get();
    p.platform.runLoop = std::move(loop);
    // Waiting on the simulated machine only advances a virtual clock.
    p.platform.clock = std::make_unique<sim::SimClock>();
    p.simLog = std::make_unique<sim::SimLog>(Env("INK_SIM_LOG"));
    p.simWorld = std::make_unique<sim::SimWorld>(*p.runLoop, p.simLog.get());
    std::vector<Display> displays;
    if (!ParseDisplays(Env("INK_SIM_DISPLAYS"), displays, error))
        return false;
    if (!displays.empty())
        p.simWorld->SetDisplays(displays);
    p.simWorld->Fill(p.platform);
    AddTransport(p);
    auto simulator = std::make_unique<qt::SimulatorAdaptor>(*p.simWorld, *p.runLoop);
    if (!simulator->Register()) {
        error = "cannot export the simulator interface on the session bus";
        return false;
    }
    p.simulator = std::move(simulator);
    return true;
}

#if defined(INK_HAVE_LINUX_BACKENDS)
// Whether Qt can open a Wayland window here: its Wayland platform plugin is installed and a
// compositor listens on $WAYLAND_DISPLAY (a name under $XDG_RUNTIME_DIR, or a path).
bool WaylandUsable() {
    const std::string name = Env("WAYLAND_DISPLAY");
    if (name.empty())
        return false;
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                         QStringLiteral("/platforms"));
    if (platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty())
        return false;
    const std::string path = name.front() == '/' ? name : Env("XDG_RUNTIME_DIR") + "/" + name;
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool listening =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return listening;
}
#endif

bool MakeLinux(ProcessPlatform& p, int& argc, char** argv, std::string& error) {
#if defined(INK_HAVE_LINUX_BACKENDS)
    (void)error;  // the real machine always starts; missing pieces only disable features
    // Overlay windows need a display server; without one the service still runs, with
    // overlays that show nothing. A DISPLAY whose server does not answer (gone, or not up yet
    // when the session starts the service) counts as none: Qt would end the process.
    const bool x11 = !Env("DISPLAY").empty() && linux_backend::X11ServerReachable();
    p.hasWindows = x11 || WaylandUsable();
    if (p.hasWindows) {
        p.app = std::make_unique<QApplication>(argc, argv);
    } else {
        p.app = std::make_unique<QCoreApplication>(argc, argv);
        std::fprintf(stderr, "%s: no display server (%s): overlays are not shown\n",
                     p.processName.c_str(),
                     Env("DISPLAY").empty() ? "DISPLAY unset" : "DISPLAY does not answer");
    }
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "%s: no session bus: control requests cannot arrive\n",
                     p.processName.c_str());
    }
    auto loop = std::make_unique<qt::QtRunLoop>();
    p.runLoop = loop.get();
    p.platform.runLoop = std::move(loop);
    p.platform.clock = std::make_unique<common::PosixClock>();
    p.platform.systemLog = std::make_unique<common::SyslogSystemLog>(p.processName.c_str());
    p.platform.strings = std::make_unique<common::EnglishStrings>();
    if (p.hasWindows) {
        p.platform.overlays = std::make_unique<qt::QtOverlayFactory>();
    } else {
        p.platform.overlays = std::make_unique<NullOverlayFactory>();
    }
    linux_backend::FillLinuxPlatform(p.platform);
    AddTransport(p);
    return true;
#else
    (void)p;
    (void)argc;
    (void)argv;
    error =
        "this build has no Linux backends (INK_PLATFORM=linux); "
        "use INK_PLATFORM=sim for the simulated machine";
    return false;
#endif
}

}  // namespace

ProcessPlatform::ProcessPlatform() = default;

ProcessPlatform::~ProcessPlatform() {
    // Services first (they may hold on to the machine and the loop), then the simulated
    // machine and its log, then the loop, then the application object.
    simulator.reset();
    auto loop = std::move(platform.runLoop);
    platform = Platform{};
    simWorld.reset();
    simLog.reset();
    loop.reset();
    runLoop = nullptr;
    app.reset();
}

std::unique_ptr<ProcessPlatform> MakeProcessPlatform(int& argc, char** argv,
                                                     const std::string& processName,
                                                     std::string& error) {
    auto p = std::make_unique<ProcessPlatform>();
    p->processName = processName;
    p->kind = Env("INK_PLATFORM");
    if (p->kind.empty())
        p->kind = "linux";
    bool ok = false;
    if (p->kind == "sim") {
        ok = MakeSim(*p, argc, argv, error);
    } else if (p->kind == "linux") {
        ok = MakeLinux(*p, argc, argv, error);
    } else {
        error = "unknown INK_PLATFORM \"" + p->kind + "\" (linux or sim)";
    }
    if (!ok)
        return nullptr;
    return p;
}

}  // namespace ink::platform::process
