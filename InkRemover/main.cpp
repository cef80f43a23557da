// InkRemover: removes the suite. "-hide" as the first argument removes silently; otherwise a
// window asks first. "-privileged <root> <unit folder>" is the helper that pkexec starts.
#include <cstdio>
#include <cstring>

#include <QApplication>

#include "inkremover/AppDelegate.h"
#include "inkremover/PosixServices.h"
#include "inkremover/RemoverWindow.h"
#include "platform/common/IniConfig.h"

using namespace ink::remover;

namespace {

// The helper runs as root with a cleared environment: the locations come from its arguments,
// the remove program from the installed configuration file only.
int RunPrivilegedHelper(int argc, char** argv) {
    if (argc != 4 || argv[2][0] != '/' || argv[3][0] != '/') {
        std::fprintf(stderr, "usage: InkRemover -privileged <root> <unit folder>\n");
        return 2;
    }
    PolkitRights rights("", "");
    if (!rights.IsAdministrator()) {
        std::fprintf(stderr, "InkRemover: the removal helper needs administrator rights\n");
        return 2;
    }
    const Locations locations{argv[2], argv[3]};
    const ink::platform::common::IniConfig config(locations.root + "/etc/inkdriver.conf");
    ProcProcessStopper stopper;
    SpawnFileRemover remover(config.Get("REMOVE_PROGRAM", "/bin/rm"));
    SyslogLog log;
    AppDelegate delegate(locations, rights, stopper, remover, log);
    return delegate.RemoveSuite() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kPrivilegedArgument) == 0)
        return RunPrivilegedHelper(argc, argv);
    const bool g_bRunHide = RunHide(argc, argv);

    const ink::platform::common::IniConfig config;
    const Locations locations{
        ink::platform::common::InkRoot(),
        config.Get("SYSTEMD_USER_DIR", INK_DEFAULT_SYSTEMD_USER_DIR),
    };
    PolkitRights rights(config.Get("PKEXEC_PROGRAM", "/usr/bin/pkexec"),
                        SelfProgram().value_or(""));
    ProcProcessStopper stopper;
    SpawnFileRemover remover(config.Get("REMOVE_PROGRAM", "/bin/rm"));
    SyslogLog log;
    AppDelegate delegate(locations, rights, stopper, remover, log);

    // Silent removal needs no display.
    if (g_bRunHide) {
        delegate.UninstallDriver();
        return 0;
    }
    QApplication app(argc, argv);
    RemoverWindow window([&] { delegate.UninstallDriver(); }, [] { QApplication::exit(0); });
    window.show();
    return app.exec();
}
