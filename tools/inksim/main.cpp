// inksim: drives the simulated machine of a running service (INK_PLATFORM=sim) through
// org.inkdriver.Simulator1, and plays recorded pen sessions. Usage: inksim --help.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QStringList>

#include "Session.h"
#include "platform/qt/DBusNames.h"
#include "platform/qt/DBusTransport.h"
#include "platform/qt/DBusTypes.h"
#include "platform/sim/SimWorld.h"

namespace {

using ink::platform::qt::DBusDisplay;
namespace qt = ink::platform::qt;

constexpr char kUsage[] =
    "usage: inksim [--service NAME] COMMAND [ARGS]\n"
    "Drives the simulated machine of a service started with INK_PLATFORM=sim.\n"
    "  wait [SECONDS]               wait until the service owns its bus name (default 10)\n"
    "  plug FILE [LOCATION]         plug a device file (name in data/devices or a path);\n"
    "                               prints the device id\n"
    "  unplug DEVICE                unplug a device by id\n"
    "  report DEVICE IFACE HEX      one input report on an interface (index from 0)\n"
    "  displays ID,X,Y,W,H,MODEL,ROTATION ...   replace the display list (first = main)\n"
    "  get-displays                 print the display list\n"
    "  front NAME                   set the front application ('' = none)\n"
    "  cursor X Y                   set the cursor position\n"
    "  play SESSION [--realtime]    plug the session's device, play its reports, unplug;\n"
    "                               --realtime waits each report's delayMs\n"
    "  quit                         send the standard quit event and wait until it is gone\n"
    "The service is org.inkdriver.NAME (default InkHost). Notifications the service posts\n"
    "meanwhile are printed as they arrive.\n";

// Holds the connection to the session bus and the name of one service on it. Simulator methods go
// through Call, which blocks until the answer is there, while Wait and Quit watch whether the bus
// name has an owner. The bare service name is kept beside the full bus name because the quit event
// is addressed with the former and method calls with the latter.
class Simulator {
  public:
    explicit Simulator(const std::string& service)
        : m_Service(service),
          m_Bus(QDBusConnection::sessionBus()),
          m_Name(QLatin1String(qt::kBusNamePrefix) + QString::fromStdString(service)) {
        // Qt D-Bus can only pack and unpack a custom type such as DBusDisplay once it is
        // registered, so this happens before any call can be made.
        qt::RegisterDBusTypes();
    }

    bool Connected() const { return m_Bus.isConnected(); }

    bool Running() const {
        // An invalid answer from the bus counts as not running. main tests Connected before it
        // gets here.
        const QDBusReply<bool> r = m_Bus.interface()->isServiceRegistered(m_Name);
        return r.isValid() && r.value();
    }

    bool Wait(double seconds) {
        QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
        // The name is tested before the deadline, so a wait of 0 seconds still succeeds when the
        // service is already there.
        while (!Running()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // processEvents returns as soon as nothing is pending; without the pause the loop
            // would spin and flood the bus with queries.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Calls one simulator method; prints the error and returns false on failure.
    bool Call(const char* method, const QList<QVariant>& args, QDBusMessage* reply = nullptr) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            m_Name, QLatin1String(qt::kSimulatorPath), QLatin1String(qt::kSimulatorInterface),
            QLatin1String(method));
        call.setArguments(args);
        // Waits up to 60 seconds without running the event loop, which is why pending events are
        // processed right after it. A timeout comes back as an error message too and is reported
        // like any other failure.
        const QDBusMessage answer = m_Bus.call(call, QDBus::Block, 60000);
        QCoreApplication::processEvents();  // notifications sent before the reply
        if (answer.type() == QDBusMessage::ErrorMessage) {
            std::fprintf(stderr, "inksim: %s: %s (%s)\n", method,
                         answer.errorMessage().toLocal8Bit().constData(),
                         answer.errorName().toLocal8Bit().constData());
            return false;
        }
        // Filled only on success, so callers look at the return value first.
        if (reply != nullptr)
            *reply = answer;
        return true;
    }

    bool Plug(const std::string& file, std::uint32_t location, std::uint64_t& device) {
        QDBusMessage reply;
        if (!Call("Plug", {QString::fromStdString(file), QVariant::fromValue(location)}, &reply)) {
            return false;
        }
        // value(0) gives an invalid variant for an answer without arguments, and the id then reads
        // as 0.
        device = reply.arguments().value(0).toULongLong();
        return true;
    }

    bool Report(std::uint64_t device, std::uint32_t iface, const std::vector<std::uint8_t>& b) {
        // The cast matters where std::uint64_t is unsigned long, a type Qt D-Bus cannot send;
        // qulonglong travels as an unsigned 64-bit number. The QByteArray makes the report a byte
        // array on the bus.
        return Call("Report", {QVariant::fromValue(static_cast<qulonglong>(device)),
                               QVariant::fromValue(iface),
                               QByteArray(reinterpret_cast<const char*>(b.data()),
                                          static_cast<qsizetype>(b.size()))});
    }

    bool SetDisplays(const QList<DBusDisplay>& displays) {
        return Call("SetDisplays", {QVariant::fromValue(displays)});
    }

    // Standard quit: the service ends without answering, so the call itself fails.
    bool Quit() {
        qt::DBusEventClient client(m_Bus, 10000);
        ink::platform::EventParams reply;
        // The status does not decide the result, as a service that ends may leave the call
        // unanswered. What counts is that the bus name disappears; the status only helps in the
        // message below.
        const int status = client.Send(m_Service, "aevt", "quit", {}, reply);
        // These ten seconds start after Send has returned, in addition to the time it took itself.
        QDeadlineTimer deadline(10000);
        while (Running()) {
            if (deadline.hasExpired()) {
                std::fprintf(stderr, "inksim: the service is still running after quit (%d)\n",
                             status);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Only installs the callback that prints; the lines appear later, when events are processed.
    // main calls it before a command is sent, because an observer installed afterwards could miss
    // what the command caused.
    void PrintNotifications() {
        m_Notifications.Observe("", [](const std::string& name, const std::string& object,
                                       const ink::platform::NotificationInfo& info) {
            std::string line = "notification " + name + " from " + object + ":";
            for (const auto& [key, value] : info)
                line += " " + key + "=" + value;
            std::printf("%s\n", line.c_str());
        });
    }

  private:
    std::string m_Service;
    QDBusConnection m_Bus;
    QString m_Name;
    qt::DBusNotificationCenter m_Notifications;
};

bool ParseNumber(const std::string& text, std::uint64_t& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    // Base 0 lets the prefix decide: "16" and "0x10" are both 16, while "010" is octal and gives
    // 8.
    out = std::strtoull(text.c_str(), &end, 0);
    // The whole text has to be used up, so "12x" fails. The minus sign is refused explicitly
    // because strtoull accepts it and would turn "-1" into the largest value.
    return end != nullptr && *end == '\0' && text[0] != '-';
}

bool ParseDisplay(const std::string& text, DBusDisplay& d) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    // getline yields no empty field after a final comma, so "1,2,3,4,5,6," counts as six parts and
    // is refused.
    for (std::string part; std::getline(in, part, ',');)
        parts.push_back(part);
    if (parts.size() != 7)
        return false;
    // The conversions throw on text that is not a number and on values out of range. `d` may be
    // partly filled by then, so callers must drop it when this returns false.
    try {
        d.id = static_cast<quint32>(std::stoul(parts[0]));
        d.x = std::stoi(parts[1]);
        d.y = std::stoi(parts[2]);
        d.width = std::stoi(parts[3]);
        d.height = std::stoi(parts[4]);
        d.modelNumber = static_cast<quint32>(std::stoul(parts[5]));
        d.rotation = std::stod(parts[6]);
    } catch (...) {
        return false;
    }
    return true;
}

// Passed to ParseSession as its layout lookup. It resolves the name the same way Play does before
// plugging, so the layout comes from the file that is plugged.
std::optional<ink::tools::PenLayout> LayoutOf(const std::string& device, std::string& error) {
    return ink::tools::LoadPenLayout(ink::platform::sim::ResolveDeviceFile(device), error);
}

int Play(Simulator& sim, const std::string& path, bool realtime) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "inksim: %s: cannot be read\n", path.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    // The session is parsed completely before the first call, so a mistake in its last step leaves
    // the simulated machine untouched.
    const auto session = ink::tools::ParseSession(text.str(), &LayoutOf, error);
    if (!session) {
        std::fprintf(stderr, "inksim: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    // A session without displays keeps the current list. Otherwise the list is replaced before the
    // device is plugged, so that it is in place for the first report, and it stays after playing.
    if (!session->displays.empty()) {
        QList<DBusDisplay> displays;
        for (const auto& d : session->displays) {
            displays.push_back({d.id, d.x, d.y, d.width, d.height, d.modelNumber, d.rotation});
        }
        if (!sim.SetDisplays(displays))
            return 1;
    }
    std::uint64_t device = 0;
    const std::string file = ink::platform::sim::ResolveDeviceFile(session->device);
    if (!sim.Plug(file, session->locationId, device))
        return 1;
    std::printf("plugged %s as device %llu\n", session->device.c_str(),
                static_cast<unsigned long long>(device));
    std::size_t sent = 0;
    for (const auto& report : session->reports) {
        // The delay comes before its report and adds to the time the calls take: three reports
        // with 8 ms each need at least 24 ms. Without --realtime the delays are ignored.
        if (realtime && report.delayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(report.delayMs));
        }
        // Each call waits for its answer before the next report is sent, which keeps them in
        // order; the first failure ends the playback.
        if (!sim.Report(device, session->interfaceIndex, report.bytes))
            return 1;
        ++sent;
    }
    std::printf("played %zu reports on interface %u\n", sent, session->interfaceIndex);
    if (session->unplugAtEnd) {
        if (!sim.Call("Unplug", {QVariant::fromValue(static_cast<qulonglong>(device))}))
            return 1;
        std::printf("unplugged device %llu\n", static_cast<unsigned long long>(device));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering lets notifications and progress through at once even when the output is a
    // pipe or a file. It has to be set before anything is written to stdout.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string service = "InkHost";
    // Recognised only in front of the command. Both words are removed, so args[0] is the command
    // from here on.
    if (args.size() >= 2 && args[0] == "--service") {
        service = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        // Asked for, the help goes to stdout with status 0; with no arguments it is an error, on
        // stderr with status 2.
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    Simulator sim(service);
    if (!sim.Connected()) {
        std::fprintf(stderr, "inksim: no session bus\n");
        return 1;
    }
    const std::string& command = args[0];
    // Status 2 stands for a wrong command line, and 1 for a command that failed.
    const auto usage = [] {
        std::fputs(kUsage, stderr);
        return 2;
    };
    // Handled before the check below, since this command is meant for a service that is not there
    // yet.
    if (command == "wait") {
        const double seconds = args.size() > 1 ? std::atof(args[1].c_str()) : 10.0;
        if (!sim.Wait(seconds)) {
            std::fprintf(stderr, "inksim: org.inkdriver.%s did not appear\n", service.c_str());
            return 1;
        }
        return 0;
    }
    if (!sim.Running()) {
        std::fprintf(stderr, "inksim: org.inkdriver.%s is not running\n", service.c_str());
        return 1;
    }
    sim.PrintNotifications();
    // Each command tests its own number of arguments; with a wrong number no branch matches, and
    // the usage text at the end is printed.
    if (command == "plug" && (args.size() == 2 || args.size() == 3)) {
        std::uint64_t location = 0, device = 0;
        // The range is tested before the value is narrowed to 32 bits; otherwise 0x100000000 would
        // silently become location 0.
        if (args.size() == 3 && (!ParseNumber(args[2], location) || location > 0xFFFFFFFFu)) {
            return usage();
        }
        if (!sim.Plug(ink::platform::sim::ResolveDeviceFile(args[1]),
                      static_cast<std::uint32_t>(location), device)) {
            return 1;
        }
        // Printed in decimal, a form that ParseNumber reads back for `unplug` and `report`.
        std::printf("%llu\n", static_cast<unsigned long long>(device));
        return 0;
    }
    if (command == "unplug" && args.size() == 2) {
        std::uint64_t device = 0;
        if (!ParseNumber(args[1], device))
            return usage();
        return sim.Call("Unplug", {QVariant::fromValue(static_cast<qulonglong>(device))}) ? 0 : 1;
    }
    if (command == "report" && args.size() == 4) {
        std::uint64_t device = 0, iface = 0;
        const auto bytes = ink::tools::ParseHex(args[3]);
        if (!ParseNumber(args[1], device) || !ParseNumber(args[2], iface) || !bytes ||
            iface > 0xFFFFFFFFu) {
            return usage();
        }
        return sim.Report(device, static_cast<std::uint32_t>(iface), *bytes) ? 0 : 1;
    }
    if (command == "displays" && args.size() >= 2) {
        QList<DBusDisplay> displays;
        // All arguments are parsed before the call, so one malformed display leaves the present
        // list unchanged.
        for (std::size_t i = 1; i < args.size(); ++i) {
            DBusDisplay d;
            if (!ParseDisplay(args[i], d))
                return usage();
            displays.push_back(d);
        }
        return sim.SetDisplays(displays) ? 0 : 1;
    }
    if (command == "get-displays" && args.size() == 1) {
        QDBusMessage reply;
        if (!sim.Call("GetDisplays", {}, &reply))
            return 1;
        // The list arrives as a QDBusArgument that is still packed, and qdbus_cast unpacks it into
        // the registered type.
        const auto displays =
            qdbus_cast<QList<DBusDisplay>>(reply.arguments().value(0).value<QDBusArgument>());
        for (const DBusDisplay& d : displays) {
            // Same field order as the `displays` command takes, so a line can be passed back to
            // it. %g keeps six significant digits of the rotation.
            std::printf("%u,%d,%d,%d,%d,%u,%g\n", d.id, d.x, d.y, d.width, d.height, d.modelNumber,
                        d.rotation);
        }
        return 0;
    }
    if (command == "front" && args.size() == 2) {
        return sim.Call("SetFrontApplication", {QString::fromStdString(args[1])}) ? 0 : 1;
    }
    if (command == "cursor" && args.size() == 3) {
        // atof returns double, so both coordinates are sent as doubles even when typed as whole
        // numbers.
        return sim.Call("SetCursor", {std::atof(args[1].c_str()), std::atof(args[2].c_str())}) ? 0
                                                                                               : 1;
    }
    if (command == "play" && (args.size() == 2 || (args.size() == 3 && args[2] == "--realtime"))) {
        // With three arguments the condition above has already established that the last one is
        // --realtime.
        return Play(sim, args[1], args.size() == 3);
    }
    if (command == "quit" && args.size() == 1) {
        return sim.Quit() ? 0 : 1;
    }
    // Reached by unknown commands and by known ones with the wrong number of arguments.
    return usage();
}
