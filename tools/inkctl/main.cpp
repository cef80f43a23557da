// inkctl: a scriptable command line for the tablet service's settings. Usage: inkctl --help;
// docs/inkctl.md.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>

#include "Inkctl.h"
#include "platform/qt/DBusTransport.h"

namespace {

constexpr const char* kNotificationName = "OnTabletDriverMessage";

int Watch(QCoreApplication& app, std::vector<std::string> args) {
    // Minus one means no limit: the callback counts down only from a positive value, so without
    // --count the loop runs until something else ends it.
    long long remaining = -1;
    if (args.size() == 2 && args[0] == "--count") {
        char* end = nullptr;
        remaining = std::strtoll(args[1].c_str(), &end, 10);
        // Text after the digits or a value below 1 is refused: "5x" stops at x, while "abc" and
        // "0" both give 0.
        if (*end != '\0' || remaining <= 0) {
            std::fprintf(stderr, "inkctl: bad value for --count: %s\n", args[1].c_str());
            return ink::inkctl::kExitUsage;
        }
    } else if (!args.empty()) {
        std::fprintf(stderr, "inkctl: watch takes only --count N\n");
        return ink::inkctl::kExitUsage;
    }
    ink::platform::qt::DBusNotificationCenter center;
    // The callback holds app and remaining by reference, which stays valid because exec() below
    // blocks in this same frame. With --count 2, the second notification brings remaining to 0 and
    // quits the loop.
    center.Observe(kNotificationName, [&](const std::string& name, const std::string&,
                                          const ink::platform::NotificationInfo& info) {
        std::printf("%s\n", ink::inkctl::WatchLine(name, info).c_str());
        std::fflush(stdout);
        if (remaining > 0 && --remaining == 0) {
            app.quit();
        }
    });
    // Observers are subscribed once the bus has the match rule; say so for scripts.
    std::fprintf(stderr, "inkctl: watching\n");
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Built before args because Qt removes the options it recognises from argc and argv.
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool help = !args.empty() && (args[0] == "--help" || args[0] == "-h");
    // Help as the first argument skips this check, so it works without a session bus.
    if (!help && !QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "inkctl: no session bus: the service InkHost is not reachable\n");
        return ink::inkctl::kExitFailed;
    }
    if (!args.empty() && args[0] == "watch") {
        return Watch(app, std::vector<std::string>(args.begin() + 1, args.end()));
    }
    ink::platform::qt::DBusEventClient client;
    return ink::inkctl::Run(args, client, std::cout, std::cerr);
}
