// Control channel round trips on the session bus, each against bare echo calls to the same
// server in the same run: one pen-record query (0x1003), and the whole fetch the settings GUI
// makes for a tablet with 17 profiles (the app list and the five control lists of every
// profile, two-step fetches included). Needs a session bus:
//   dbus-run-session -- <build>/bench/control_bench
// The program starts itself with --serve as the server: the service core on the simulated
// machine with one pen display, and a "test"/"echo" handler on the same event server.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include "inkhost/AEEventHandler.h"
#include "inkhost/TabletCenter.h"
#include "inkprefs/AEEventHandler.h"
#include "platform/process/ProcessPlatform.h"
#include "platform/qt/DBusTransport.h"
#include "platform/sim/SimWorld.h"

namespace {

using namespace ink;
namespace pf = ink::platform;
using Clock = std::chrono::steady_clock;

// Populate and FullFetch both loop over this count, so a fetch asks for exactly the profiles that
// were stored. The name BM_FullFetch17Profiles spells the number out and has to change with it.
constexpr std::size_t kProfiles = 17;

// Runs in the child process that main starts. The objects are locals built in dependency order
// (platform, event handler, tablet center), so they are destroyed in reverse and none outlives
// what it was built on. Any setup failure prints its reason and returns 1.
int Serve(int argc, char** argv) {
    ::setenv("INK_PLATFORM", "sim", 1);
    std::string error;
    auto process = pf::process::MakeProcessPlatform(argc, argv, "InkHost", error);
    if (!process) {
        std::fprintf(stderr, "control_bench: %s\n", error.c_str());
        return 1;
    }
    pf::Platform& platform = process->platform;
    host::CAEEventHandler events(platform);
    host::CTabletCenter center(platform, events);
    bool quit = false;
    // The callback only raises a flag. It captures quit by reference, which holds because the run
    // loop and Close both finish inside this function.
    events.Open(center, [&quit] { quit = true; });
    // The baseline handler: it hands the request back unchanged and returns 0, the value
    // Client::Echo takes as success, so an echo costs little beyond the transport itself.
    platform.eventServer->InstallHandler(
        "test", "echo", [](const pf::EventParams& request, pf::EventParams& reply) {
            reply = request;
            return 0;
        });
    center.Open();
    const auto device = pf::sim::LoadDeviceFile(INK_BENCH_DEVICE_FILE, error);
    if (!device) {
        std::fprintf(stderr, "control_bench: %s\n", error.c_str());
        return 1;
    }
    process->simWorld->Plug(*device);
    // Run may return for reasons other than quitting, so it is entered again until the callback
    // has set the flag.
    while (!quit) {
        platform.runLoop->Run();
    }
    events.Close();
    return 0;
}

// The client side of the channel. Member order matters: channel is built on transport and tablet
// on channel, so each must be declared after the one it refers to.
struct Client {
    pf::qt::DBusEventClient transport;
    prefs::CAEEventChannel channel{transport};
    prefs::CAEEventHandler tablet{channel};
    pf::EventParams echo;

    // Builds the echo parameters once, so the timed calls do not pay for it. The header holds 8,
    // the same as the size of the zeroed "parm" block, and 0x1003, the number of the pen-record
    // query the echo is compared with.
    Client() {
        MSG_HEADER h{8, 0x1003};
        std::vector<std::uint8_t> header(4);
        std::memcpy(header.data(), &h, 4);
        echo["msgh"] = {"prop", header};
        echo["parm"] = {"prop", std::vector<std::uint8_t>(8, 0)};
    }
    // True only when the transport returns 0. The reply is not compared with the request, and a
    // new reply object is made on every call, so its cost is part of the echo time.
    bool Echo() {
        pf::EventParams reply;
        return transport.Send("InkHost", "test", "echo", echo, reply) == 0;
    }
    // 17 profiles, each with 2 pen buttons, 8 express keys, 4 soft keys, 2 dials, 3 gestures.
    void Populate() {
        // The app list is a variable-length record, so the buffer is sized for all 17 entries and
        // not by sizeof. It is sent first; the control lists below then refer to its entries by
        // AppIndex.
        std::vector<std::uint8_t> apps(AppListSize(kProfiles), 0);
        auto* list = reinterpret_cast<USERSETTINGAPPLIST*>(apps.data());
        list->AppCount = static_cast<std::int32_t>(kProfiles);
        tablet.SetUserSettingAppList(list);
        std::vector<std::uint8_t> b(kMaxPayload, 0);
        for (std::int32_t p = 0; p < static_cast<std::int32_t>(kProfiles); ++p) {
            // One helper serves the five record types, since each has AppIndex and Count. The
            // record points into b, so the buffer has to be cleared before the two fields are
            // written. Clearing it also keeps the cells of one record type from showing up in the
            // next.
            auto set = [&](auto* record, std::int32_t count, auto method) {
                std::fill(b.begin(), b.end(), 0);
                record->AppIndex = p;
                record->Count = count;
                (tablet.*method)(record);
            };
            set(reinterpret_cast<USERSETTINGPENBUTTTON*>(b.data()), 2,
                &prefs::CAEEventHandler::SetUserSettingPenButton);
            set(reinterpret_cast<USERSETTINGHOTKEY*>(b.data()), 8,
                &prefs::CAEEventHandler::SetUserSettingHotkey);
            set(reinterpret_cast<USERSETTINGSOFTKEY*>(b.data()), 4,
                &prefs::CAEEventHandler::SetUserSettingSoftkey);
            set(reinterpret_cast<USERSETTINGDIAL*>(b.data()), 2,
                &prefs::CAEEventHandler::SetUserSettingDial);
            set(reinterpret_cast<USERSETTINGTOUCH*>(b.data()), 3,
                &prefs::CAEEventHandler::SetUserSettingTouchGesture);
        }
    }
    // The settings GUI's fetch of every record; returns the number of requests sent.
    int FullFetch(std::vector<std::uint8_t>& scratch) {
        // Ends at 3 + 1 + 5 * 17 = 89: three fixed records, the app list, and five control lists
        // for each profile. The receviceLastMsg calls add nothing to this count.
        int requests = 0;
        // The first step of a fetch: the record is zeroed, given its profile index and passed to
        // the getter. A positive result is the length of a longer reply, which the second step
        // collects into scratch. The caller's scratch must therefore hold the longest reply;
        // BM_FullFetch17Profiles gives it kMaxPayload bytes.
        auto fetch = [&](auto* record, std::size_t size, std::int32_t appIndex, auto method) {
            std::memset(record, 0, size);
            record->AppIndex = appIndex;
            ++requests;
            const int length = (tablet.*method)(record);
            if (length > 0) {
                channel.receviceLastMsg(scratch.data(), static_cast<std::size_t>(length));
            }
        };
        USERSETTINGPENINFO pen{};
        USERSETTINGWORKAREAINFO area{};
        USERSETTINGSCREENMAPINFO map{};
        tablet.GetUserSettingPenInfo(&pen);
        tablet.GetUserSettingWorkAreaInfo(&area);
        tablet.GetUserSettingScreenMapInfo(&map);
        requests += 3;
        USERSETTINGAPPLIST apps{};
        ++requests;
        // The same two steps as in fetch, written out because the app list is not asked for by
        // profile index.
        if (const int length = tablet.GetUserSettingAppList(&apps); length > 0) {
            channel.receviceLastMsg(scratch.data(), static_cast<std::size_t>(length));
        }
        // Left uninitialised on purpose: fetch zeroes each record before every use, so the five
        // can be shared by all profiles.
        USERSETTINGPENBUTTTON pb;
        USERSETTINGHOTKEY hk;
        USERSETTINGSOFTKEY sk;
        USERSETTINGDIAL dl;
        USERSETTINGTOUCH tc;
        for (std::int32_t p = 0; p < static_cast<std::int32_t>(kProfiles); ++p) {
            fetch(&pb, sizeof pb, p, &prefs::CAEEventHandler::GetUserSettingPenButton);
            fetch(&hk, sizeof hk, p, &prefs::CAEEventHandler::GetUserSettingHotkey);
            fetch(&sk, sizeof sk, p, &prefs::CAEEventHandler::GetUserSettingSoftkey);
            fetch(&dl, sizeof dl, p, &prefs::CAEEventHandler::GetUserSettingDial);
            fetch(&tc, sizeof tc, p, &prefs::CAEEventHandler::GetUserSettingTouchGesture);
        }
        return requests;
    }
};

// Points at the Client local to main, which sets it before any benchmark runs; it owns nothing.
Client* g_Client = nullptr;
double g_EchoNs = 0;  // measured by BM_Echo, which runs first

void BM_Echo(benchmark::State& state) {
    std::int64_t n = 0;
    // The loop is timed by hand because the mean is needed as a plain number for the later ratios.
    // The library may call this function several times with more iterations each time, and the
    // last call leaves its mean in g_EchoNs.
    const auto start = Clock::now();
    for (auto _ : state) {
        if (!g_Client->Echo()) {
            // SkipWithError does not leave a range-for loop by itself, so the break is needed.
            state.SkipWithError("echo failed");
            break;
        }
        ++n;
    }
    const auto ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    g_EchoNs = n ? ns / static_cast<double>(n) : 0;
    state.counters["ns_per_echo"] = g_EchoNs;
}
// The client spends much of a round trip waiting for another process. CPU time would miss that, so
// the iteration count is chosen by wall-clock time.
BENCHMARK(BM_Echo)->UseRealTime();

void BM_PenInfoRoundTrip(benchmark::State& state) {
    USERSETTINGPENINFO pen{};
    std::int64_t n = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        g_Client->tablet.GetUserSettingPenInfo(&pen);
        // Success is judged by whether the reply carried data, not by the getter's return value.
        if (!g_Client->channel.LastReplyHasData()) {
            state.SkipWithError("no reply");
            break;
        }
        ++n;
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                      static_cast<double>(n ? n : 1);
    state.counters["ns_per_request"] = ns;
    // g_EchoNs is still 0 when a filter left BM_Echo out or its first echo failed. The ratio is
    // then omitted instead of dividing by zero.
    if (g_EchoNs > 0)
        state.counters["ratio_to_echo"] = ns / g_EchoNs;
}
BENCHMARK(BM_PenInfoRoundTrip)->UseRealTime();

void BM_FullFetch17Profiles(benchmark::State& state) {
    // Allocated once before the clock starts, so the fetch time does not include it.
    std::vector<std::uint8_t> scratch(kMaxPayload);
    int requests = 0;
    std::int64_t n = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        requests = g_Client->FullFetch(scratch);
        ++n;
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                      static_cast<double>(n ? n : 1);
    state.counters["requests"] = requests;
    // Here ns is the time of one whole fetch, so it is compared with as many echoes as the fetch
    // made requests. With 50,000 ns per echo and 89 requests, a fetch of 8,900,000 ns gives
    // 8,900,000 / 4,450,000 = 2.
    if (g_EchoNs > 0)
        state.counters["ratio_to_echoes"] = ns / (g_EchoNs * requests);
}
BENCHMARK(BM_FullFetch17Profiles)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Checked before anything else, so the server process never creates the QCoreApplication below
    // and sets up its own platform in Serve.
    if (argc > 1 && std::string(argv[1]) == "--serve") {
        return Serve(argc, argv);
    }
    QCoreApplication app(argc, argv);
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "control_bench: needs a session bus (run under dbus-run-session)\n");
        return 1;
    }
    QProcess server;
    // Lets the server's own error messages reach this terminal.
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    // The server has ten seconds to register its bus name, polled every 20 ms. On this and the
    // later early returns, the QProcess destructor kills the child.
    QDeadlineTimer deadline(10000);
    auto* bus = QDBusConnection::sessionBus().interface();
    while (!bus->isServiceRegistered(QStringLiteral("org.inkdriver.InkHost")).value()) {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "control_bench: the server did not start\n");
            return 1;
        }
        QThread::msleep(20);
    }
    Client client;
    // Exactly one device is expected, the one Serve plugs in.
    if (client.channel.InitClientHandler() != 0 || client.channel.GetDeviceConnected() != 1) {
        std::fprintf(stderr, "control_bench: the server has no tablet\n");
        return 1;
    }
    // The tablet handler has to be bound to device 0 before Populate sends anything through it.
    // All of this happens outside the timed loops.
    client.tablet.initWithTabletPtr(client.channel.GetDevicePtr(0));
    client.Populate();
    g_Client = &client;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Ends the server by message and gives it ten seconds to leave; if it is still running then,
    // the QProcess destructor kills it.
    pf::EventParams none, reply;
    client.transport.Send("InkHost", "aevt", "quit", none, reply);
    server.waitForFinished(10000);
    return 0;
}
