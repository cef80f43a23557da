// Load on the control channel: 8 client processes send 2,000 mixed requests each to the real
// InkHost (each writes only its own tablet of 8 and reads any), while pen reports stream into
// the same service at 266 a second. Every reply must be what that client's own writes imply,
// every report's move must be in the log, and the service must answer afterwards.
// The program is also its own client: control_load_test --client HANDLE OTHER...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "SimHost.h"
#include "WaitFor.h"
#include "inkprefs/AEEventHandler.h"
#include "platform/qt/DBusNames.h"
#include "platform/qt/DBusTransport.h"
#include "platform/qt/DBusTypes.h"

using namespace ink;
using namespace ink::platform;
using namespace ink::test;

namespace {

// Also the number of tablets plugged in and the count every client expects back. One process per
// tablet means no two processes write the same record, so each client can predict its own reads.
constexpr int kClients = 8;
// The requests cycle through six kinds. 2,000 is 333 full rounds plus 2, so kinds 0 and 1 run 334
// times and the other four 333 times.
constexpr int kRequestsPerClient = 2000;
constexpr double kReportsPerSecond = 266.0;
const QString kHost = QStringLiteral("org.inkdriver.InkHost");

// ---- One client process -----------------------------------------------------------------

int RunClient(DeviceHandle own, const std::vector<DeviceHandle>& all) {
    qt::DBusEventClient transport;
    prefs::CAEEventChannel channel(transport);
    if (channel.InitClientHandler() != 0) {
        std::fprintf(stderr, "client: no service\n");
        return 1;
    }
    prefs::CAEEventHandler tablet(channel);
    tablet.initWithTabletPtr(own);
    // Zeroed first, so a Width still at 0 afterwards shows that no record arrived. Width and
    // Height are needed below as the bounds of the work area.
    HARDWAREINFO hw = ZeroRecord<HARDWAREINFO>();
    tablet.GetHardwareInfo(&hw);
    if (!channel.LastReplyHasData() || hw.Width == 0) {
        std::fprintf(stderr, "client: no hardware record for %llu\n",
                     static_cast<unsigned long long>(own));
        return 1;
    }
    // The last values written, empty until the first write. Kind 0 comes before kind 1 and kind 2
    // before kind 3 in each round, so a read that finds these empty means the order of the cases
    // was changed.
    std::optional<USERSETTINGPENINFO> pen;
    std::optional<USERSETTINGWORKAREAINFO> area;
    // Returns 1 so that a case can report and leave in one statement. The value becomes the
    // process's exit code, which the test expects to be 0.
    auto fail = [&](const char* what, int k) {
        std::fprintf(stderr, "client %llu: %s at request %d\n",
                     static_cast<unsigned long long>(own), what, k);
        return 1;
    };
    for (int k = 0; k < kRequestsPerClient; ++k) {
        switch (k % 6) {
            case 0: {
                // The values change with each round and stay in ascending order from PLeft to
                // PRight: k = 6 gives 0.0006 and 0.99994, the last write at k = 1998 gives 0.1998
                // and 0.98002. PMiddleY depends on the handle, so a record of a tablet with
                // another remainder modulo 97 is noticed.
                USERSETTINGPENINFO p = ZeroRecord<USERSETTINGPENINFO>();
                p.PLeft = static_cast<float>(k) * 1e-4f;
                p.PMiddleX = 0.5f;
                p.PMiddleY = static_cast<float>(own % 97) * 1e-3f;
                p.PRight = 1.0f - static_cast<float>(k) * 1e-5f;
                tablet.SetUserSettingPenInfo(&p);
                pen = p;
                break;
            }
            case 1: {
                USERSETTINGPENINFO got = ZeroRecord<USERSETTINGPENINFO>();
                tablet.GetUserSettingPenInfo(&got);
                // The floats are compared exactly, so they must come back bit for bit. The data
                // check comes first because a request without an answer leaves only the zeroed
                // record to compare.
                if (!channel.LastReplyHasData() || !pen || got.PLeft != pen->PLeft ||
                    got.PMiddleY != pen->PMiddleY || got.PRight != pen->PRight) {
                    return fail("pen record differs from the last write", k);
                }
                break;
            }
            case 2: {
                // The whole surface in pen mode, so the streamed reports all stay on screen.
                USERSETTINGWORKAREAINFO a = ZeroRecord<USERSETTINGWORKAREAINFO>();
                a.WorkAreaRight = hw.Width;
                a.WorkAreaBottom = hw.Height;
                // k / 6 is the round. k = 2 gives orientation 0 and rate 1, k = 8 gives 180 and 2,
                // k = 56 gives 180 and 10, and k = 62 starts again at 0 and 1. Two successive
                // writes therefore differ in both fields.
                a.TabletWorkOrientation = static_cast<std::uint16_t>((k / 6) % 2 ? 180 : 0);
                a.TabletWorkMode = 1;
                a.MouseRate = static_cast<std::uint8_t>(1 + (k / 6) % 10);
                tablet.SetUserSettingWorkAreaInfo(&a);
                area = a;
                break;
            }
            case 3: {
                USERSETTINGWORKAREAINFO got = ZeroRecord<USERSETTINGWORKAREAINFO>();
                tablet.GetUserSettingWorkAreaInfo(&got);
                // WorkAreaRight is the same in every round, so it is the orientation and the rate
                // that expose a reply from an earlier write.
                if (!channel.LastReplyHasData() || !area ||
                    got.WorkAreaRight != area->WorkAreaRight ||
                    got.TabletWorkOrientation != area->TabletWorkOrientation ||
                    got.MouseRate != area->MouseRate) {
                    return fail("work area differs from the last write", k);
                }
                break;
            }
            case 4: {
                prefs::CAEEventHandler other(channel);
                // Walks through the whole list, own tablet included: k = 4 asks the first, k = 46
                // the eighth, k = 52 the first again. The list must not be empty because its size
                // is the divisor.
                other.initWithTabletPtr(all[static_cast<std::size_t>(k / 6) % all.size()]);
                USBOEMINFO oem = ZeroRecord<USBOEMINFO>();
                other.GetOemInfo(&oem);
                // The channel is shared by both handlers and tells only about its latest reply, so
                // this check has to follow the request directly.
                if (!channel.LastReplyHasData() || oem.idVendor != 0x3D5B) {
                    return fail("another tablet's identity was not answered", k);
                }
                break;
            }
            default:
                // Kind 5 asks the channel itself, with no tablet involved. The count is fixed
                // because the test plugs in all tablets before it starts a client and removes
                // none.
                if (channel.GetDeviceConnected() != kClients) {
                    return fail("tablet count", k);
                }
        }
    }
    return 0;
}

// ---- The test -----------------------------------------------------------------------------

std::vector<std::uint8_t> Pen(std::uint16_t x, std::uint16_t y) {
    // A nine-byte report with the coordinates low byte first, x in bytes 3 and 4 and y in bytes 5
    // and 6. For x = 6001 (0x1771) the two bytes are 0x71 and 0x17.
    return {9,
            0x41,
            0x80,
            static_cast<std::uint8_t>(x),
            static_cast<std::uint8_t>(x >> 8),
            static_cast<std::uint8_t>(y),
            static_cast<std::uint8_t>(y >> 8),
            0,
            0};
}

TEST(ControlLoad, EightClientsWhilePenReportsStream) {
    qt::RegisterDBusTypes();
    const char* program = std::getenv("INK_HOST_PROGRAM");
    const char* devices = std::getenv("INK_TEST_DEVICE_DIR");
    // Both environment variables must be set by whoever runs the test. Without either one it fails
    // here, before a process is started.
    ASSERT_TRUE(program && devices);
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.jsonl"));
    const QProcessEnvironment env = SimHostEnvironment(dir.filePath(QStringLiteral("root")),
                                                       QString::fromLocal8Bit(devices), logPath);
    QProcess host;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_NO_FATAL_FAILURE(StartSimHost(host, QString::fromLocal8Bit(program), env, bus));
    // Calls the simulator interface of the host and blocks until the reply comes or 30 seconds
    // pass, so a caller knows the host has answered before it goes on.
    auto call = [&](const char* method, const QList<QVariant>& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(kHost, QLatin1String(qt::kSimulatorPath),
                                                        QLatin1String(qt::kSimulatorInterface),
                                                        QLatin1String(method));
        m.setArguments(args);
        return bus.call(m, QDBus::Block, 30000);
    };
    std::vector<qulonglong> devicesPlugged;
    for (int i = 0; i < kClients; ++i) {
        // Each tablet uses the same description but its own number: 0x14100000 for the first,
        // 0x14200000 for the second, up to 0x14800000 for the eighth.
        const QDBusMessage r =
            call("Plug", {QStringLiteral("3d5b_0001.json"),
                          QVariant::fromValue(0x14100000u + (static_cast<unsigned>(i) << 20))});
        ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        // Report needs this value later to name the tablet. The clients use the handles from the
        // channel instead, so the two lists must not be mixed up.
        devicesPlugged.push_back(r.arguments().value(0).toULongLong());
    }
    qt::DBusEventClient transport;
    prefs::CAEEventChannel channel(transport);
    ASSERT_EQ(channel.InitClientHandler(), 0);
    ASSERT_EQ(channel.GetDeviceConnected(), kClients);
    QStringList handles;
    for (int i = 0; i < kClients; ++i) {
        // Written in decimal because main parses the arguments with base 10.
        handles << QString::number(channel.GetDevicePtr(i));
    }

    // Held by pointer because a QProcess can be neither copied nor moved, which a vector of the
    // objects themselves would require.
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < kClients; ++i) {
        auto p = std::make_unique<QProcess>();
        // Lets the clients' error messages appear in the output of the test; otherwise only the
        // exit code would tell of a failure.
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        // The client's own handle comes first, then the full list, which contains that handle
        // again.
        QStringList args{QStringLiteral("--client"), handles[i]};
        args << handles;
        p->start(QCoreApplication::applicationFilePath(), args);
        ASSERT_TRUE(p->waitForStarted(10000));
        clients.push_back(std::move(p));
    }

    // Pen reports at 266 a second, round robin over the tablets, each at a new position.
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration<double>(1.0 / kReportsPerSecond);
    auto next = Clock::now();
    int reports = 0;
    auto running = [&] {
        for (const auto& p : clients) {
            if (p->state() != QProcess::NotRunning)
                return true;
        }
        return false;
    };
    const auto deadline = Clock::now() + std::chrono::seconds(240);
    while (running() && Clock::now() < deadline) {
        // QProcess learns of a child's exit through the event loop. Without this call running()
        // could go on reporting finished clients as alive until the deadline.
        QCoreApplication::processEvents();
        if (Clock::now() < next) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        // Advances from the planned time and not from now. After a slow call the following reports
        // go out without waiting until the schedule of about 3.76 ms apiece is caught up, which
        // keeps the average rate.
        next += std::chrono::duration_cast<Clock::duration>(period);
        const int tablet = reports % kClients;
        // Grows by one after each tablet had its turn: reports 0 to 7 have step 0, report 8 is the
        // first tablet with step 1. 240 seconds at this rate give roughly 7,980 steps, far below
        // the 16-bit limit.
        const auto step = static_cast<std::uint16_t>(reports / kClients);
        const QDBusMessage r =
            call("Report", {QVariant::fromValue(devicesPlugged[static_cast<std::size_t>(tablet)]),
                            QVariant::fromValue(0u), [&] {
                                // Step 0 gives (1000, 1000), step 1 gives (6001, 1001), step 2
                                // gives (1002, 1002). The 5,000 alternates, so two successive
                                // reports of one tablet are far apart in x and each has a move to
                                // cause.
                                const auto b = Pen(
                                    static_cast<std::uint16_t>(1000 + (step % 2) * 5000 + step % 7),
                                    static_cast<std::uint16_t>(1000 + step % 11));
                                return QByteArray(reinterpret_cast<const char*>(b.data()),
                                                  static_cast<qsizetype>(b.size()));
                            }()});
        // A report is counted only after the host has replied to it, since the count is compared
        // with the log at the end.
        ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage);
        ++reports;
    }
    for (int i = 0; i < kClients; ++i) {
        QProcess& client = *clients[static_cast<std::size_t>(i)];
        if (client.state() != QProcess::NotRunning) {
            // Asked only for a client still running, because waitForFinished also returns false
            // for a process that has already ended.
            ASSERT_TRUE(client.waitForFinished(10000)) << "client " << i << " hangs";
        }
        // The exit code means something only after a normal exit, so a crash is checked
        // separately.
        EXPECT_EQ(clients[static_cast<std::size_t>(i)]->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(clients[static_cast<std::size_t>(i)]->exitCode(), 0) << "client " << i;
    }
    // Demands more than one round over the tablets, so that the comparison with the log cannot
    // pass on an empty or tiny stream.
    EXPECT_GT(reports, kClients);

    // Every report posted its move (hover at a new position).
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    int moves = 0;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // Adds 1 for a matching line. The empty piece after the last newline parses to an empty
        // object and adds 0.
        moves += o.value(QLatin1String("ev")).toString() == QLatin1String("hid") &&
                 o.value(QLatin1String("type")).toInt() == 5;
    }
    // Equality catches a lost move as well as one posted twice.
    EXPECT_EQ(moves, reports);

    // Still answering.
    EXPECT_EQ(channel.GetDeviceConnected(), kClients);
    host.kill();
    host.waitForFinished(10000);
}

}  // namespace

int main(int argc, char** argv) {
    // Must be decided before GoogleTest starts: a child that ran the tests would start clients of
    // its own.
    if (argc >= 3 && std::string(argv[1]) == "--client") {
        QCoreApplication app(argc, argv);
        const DeviceHandle own = std::strtoull(argv[2], nullptr, 10);
        std::vector<DeviceHandle> all;
        for (int i = 3; i < argc; ++i) {
            all.push_back(std::strtoull(argv[i], nullptr, 10));
        }
        return RunClient(own, all);
    }
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
