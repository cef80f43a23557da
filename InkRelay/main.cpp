// InkRelay: answers the "core" tablet events of drawing programs on org.inkdriver.InkRelay.
// Runs until it is killed or receives the standard quit event.
#include <cstdio>

#include <QCoreApplication>

#include "inkrelay/AppDelegate.h"
#include "platform/qt/DBusTransport.h"
#include "platform/qt/QtRunLoop.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ink::platform::qt::QtRunLoop loop;
    ink::platform::qt::DBusEventServer server("InkRelay");
    ink::relay::AppDelegate delegate(server, [&loop] { loop.Stop(); });
    delegate.applicationDidFinishLaunching();
    if (!server.Open()) {
        std::fprintf(stderr,
                     "InkRelay: cannot own org.inkdriver.InkRelay (no session bus, or another "
                     "InkRelay runs)\n");
        return 1;
    }
    loop.Run();
    server.Close();
    return 0;
}
