// A small receiving process for the transport tests: owns org.inkdriver.<name> and answers
// test events, echoes notifications, and ends on the standard quit event without replying.
#include <cstdio>
#include <string>

#include <QCoreApplication>

#include "platform/qt/DBusTransport.h"
#include "platform/qt/QtRunLoop.h"

using namespace ink::platform;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ink_transport_peer <process name>\n");
        return 2;
    }
    qt::QtRunLoop loop;
    qt::DBusEventServer server(argv[1]);
    qt::DBusNotificationCenter notifications;

    server.InstallHandler("test", "echo", [](const EventParams& request, EventParams& reply) {
        reply = request;
        return 0;
    });
    server.InstallHandler("test", "fail", [](const EventParams&, EventParams& reply) {
        reply["----"] = Descriptor{"long", {1, 2, 3, 4}};  // must not reach the caller
        return -50;
    });
    server.InstallHandler("test", "note", [&](const EventParams&, EventParams&) {
        notifications.Post("TestNote", "peer", {{"msg", "hello"}, {"b", "2"}, {"a", "1"}});
        return 0;
    });
    // Closing from inside a handler: the reply still goes out, then the name is gone.
    server.InstallHandler("test", "close", [&](const EventParams&, EventParams& reply) {
        server.Close();
        reply["----"] = Descriptor{"bool", {1}};
        return 0;
    });
    server.InstallHandler("aevt", "quit", [&](const EventParams&, EventParams&) {
        loop.Stop();
        return 0;
    });
    notifications.Observe("TestPing", [&](const std::string&, const std::string& object,
                                          const NotificationInfo& info) {
        notifications.Post("TestPong", object, info);
    });
    if (!server.Open()) {
        std::fprintf(stderr, "cannot claim the bus name\n");
        return 1;
    }
    loop.Run();
    server.Close();
    return 0;
}
