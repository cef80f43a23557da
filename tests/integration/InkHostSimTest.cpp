// The built InkHost on the simulated machine (INK_PLATFORM=sim), on the private bus of
// dbus-run-session, driven through org.inkdriver.Simulator1 as a test or the demo would:
// a pen session from plug to unplug, bad simulator input, and the standard quit.
#include <cstdlib>
#include <string>
#include <vector>

#include <QDBusArgument>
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
#include "platform/qt/DBusNames.h"
#include "platform/qt/DBusTransport.h"
#include "platform/qt/DBusTypes.h"

using namespace ink::platform;
using namespace ink::test;

namespace {

struct Notification {
    std::string name, object;
    NotificationInfo info;
    // The first pair with the key wins. A missing key gives an empty string, the same as a pair
    // with an empty value.
    std::string Get(const std::string& key) const {
        for (const auto& [k, v] : info) {
            if (k == key)
                return v;
        }
        return {};
    }
};

// A test drives a real InkHost process through Call and watches two ways back: the log of posted
// events and the notifications gathered in m_Seen. The observer is in place before the host
// starts, so that early notifications are not missed, and the start-up log lines are read away so
// that a test sees its own.
class InkHostSimTest : public testing::Test {
  protected:
    void SetUp() override {
        qt::RegisterDBusTypes();
        const char* program = std::getenv("INK_HOST_PROGRAM");
        const char* devices = std::getenv("INK_TEST_DEVICE_DIR");
        ASSERT_TRUE(program && devices)
            << "INK_HOST_PROGRAM and INK_TEST_DEVICE_DIR are set by CTest";
        ASSERT_TRUE(m_Dir.isValid());
        m_Log.SetPath(m_Dir.filePath(QStringLiteral("sim.jsonl")));
        const QProcessEnvironment env = SimHostEnvironment(
            m_Dir.filePath(QStringLiteral("root")), QString::fromLocal8Bit(devices), m_Log.Path());
        m_Notifications.Observe("", [this](const std::string& name, const std::string& object,
                                           const NotificationInfo& info) {
            m_Seen.push_back({name, object, info});
        });
        // A failed ASSERT inside a helper leaves just that helper; the macro makes SetUp stop too.
        ASSERT_NO_FATAL_FAILURE(StartSimHost(m_Host, QString::fromLocal8Bit(program), env, m_Bus));
        // The service starts with one main display, so that pen positions map onto a screen.
        const auto displays = Displays();
        ASSERT_EQ(displays.size(), 1);
        EXPECT_EQ(displays[0].width, 1920);
        EXPECT_EQ(displays[0].height, 1080);
        NewLogLines();  // start-up lines (overlays) are not part of the tests
    }
    void TearDown() override { StopSimHost(m_Host); }

    bool Running() { return InkHostRunning(m_Bus); }
    QDBusMessage Call(const char* method, const QList<QVariant>& args) {
        return CallSimulator(m_Bus, method, args);
    }
    // Gives an empty list if the call fails, which the size checks of the callers then report.
    QList<qt::DBusDisplay> Displays() {
        const QDBusMessage r = Call("GetDisplays", {});
        if (r.type() != QDBusMessage::ReplyMessage)
            return {};
        return qdbus_cast<QList<qt::DBusDisplay>>(r.arguments().value(0).value<QDBusArgument>());
    }
    QDBusMessage Report(qulonglong device, const std::vector<std::uint8_t>& bytes) {
        // D-Bus matches arguments by type, so the numbers are wrapped with their exact types,
        // 64-bit and 32-bit unsigned, and the bytes go as one byte array.
        return Call("Report", {QVariant::fromValue(device), QVariant::fromValue(0u),
                               QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<qsizetype>(bytes.size()))});
    }
    // Log lines written since the last call, parsed.
    std::vector<QJsonObject> NewLogLines() { return m_Log.NewLines(); }
    // "hid:24", "cg:proximityMove", "overlay" … for each posted event.
    static std::vector<std::string> Kinds(const std::vector<QJsonObject>& lines) {
        // Turns log lines into short names in their order, so that a step can be compared with a
        // list in one go. A hid line adds its type number, a cg line its kind, and other lines
        // give their plain ev.
        std::vector<std::string> out;
        for (const QJsonObject& o : lines) {
            const std::string ev = o.value(QLatin1String("ev")).toString().toStdString();
            if (ev == "hid") {
                out.push_back("hid:" + std::to_string(o.value(QLatin1String("type")).toInt()));
            } else if (ev == "cg") {
                out.push_back("cg:" + o.value(QLatin1String("kind")).toString().toStdString());
            } else {
                out.push_back(ev);
            }
        }
        return out;
    }
    // Waits until a notification with this msg is in m_Seen and returns the latest one, or nullptr
    // when the time runs out. The pointer goes into the vector, so it is good until the next
    // notification is added.
    const Notification* WaitForNotification(const std::string& msg) {
        const Notification* found = nullptr;
        WaitFor([&] {
            for (const Notification& n : m_Seen) {
                if (n.Get("msg") == msg)
                    found = &n;
            }
            return found != nullptr;
        });
        return found;
    }

    QDBusConnection m_Bus = QDBusConnection::sessionBus();
    QTemporaryDir m_Dir;
    SimLogReader m_Log;
    QProcess m_Host;
    qt::DBusNotificationCenter m_Notifications;
    std::vector<Notification> m_Seen;
};

// 0x3D5B pen report, narrow layout: id 9, 0x41, status, X, Y, pressure (16-bit LE each).
std::vector<std::uint8_t> Pen(std::uint8_t status, std::uint16_t x, std::uint16_t y,
                              std::uint16_t pressure) {
    // Low byte first: x 4000 is 0x0FA0 and goes out as A0 0F, pressure 2000 is 0x07D0 and goes out
    // as D0 07. The casts cut off the upper bits.
    return {9,
            0x41,
            status,
            static_cast<std::uint8_t>(x),
            static_cast<std::uint8_t>(x >> 8),
            static_cast<std::uint8_t>(y),
            static_cast<std::uint8_t>(y >> 8),
            static_cast<std::uint8_t>(pressure),
            static_cast<std::uint8_t>(pressure >> 8)};
}

TEST_F(InkHostSimTest, PenSessionFromPlugToUnplugReachesTheSystemInOrder) {
    const QDBusMessage plugged = Call("Plug", {QStringLiteral("3d5b_0001.json"), 0u});
    ASSERT_EQ(plugged.type(), QDBusMessage::ReplyMessage) << plugged.errorMessage().toStdString();
    const qulonglong device = plugged.arguments().value(0).toULongLong();
    ASSERT_NE(device, 0u);

    // Plug returns only after the tablet was identified and announced: the notification,
    // sent before the reply, is already queued here.
    QCoreApplication::processEvents();
    ASSERT_EQ(m_Seen.size(), 1u) << "Plug returned before addTablet was posted";
    const Notification* added = WaitForNotification("addTablet");
    ASSERT_NE(added, nullptr) << "no addTablet after Plug";
    EXPECT_EQ(added->name, "OnTabletDriverMessage");
    EXPECT_EQ(added->object, "InkHost");
    // Copied out of m_Seen, because the unplug notification may move the vector's contents and the
    // handle is compared after it.
    const std::string handle = added->Get("TabletPtr");
    ASSERT_FALSE(handle.empty());
    EXPECT_EQ(handle.find_first_not_of("0123456789"), std::string::npos) << handle;
    EXPECT_NE(handle[0], '0') << "a non-zero handle without leading zeros: " << handle;
    NewLogLines();

    // Device 3d5b_0001: 15240 x 9525 units, pressure up to 8191; status bit 7 = pen report,
    // bit 6 set = out of range, bit 0 = tip.
    struct Step {
        const char* what;
        std::vector<std::uint8_t> report;
        std::vector<std::string> posted;
    };
    // Status 0x80 is a pen in range, 0x81 adds the tip and 0xC0 is out of range. Leaving mirrors
    // entering: hid:24, the proximity move and hid:5 on the way in come in reverse order on the
    // way out.
    const std::vector<Step> steps = {
        {"hover in", Pen(0x80, 4000, 3000, 0), {"hid:24", "cg:proximityMove", "hid:5"}},
        {"tip down", Pen(0x81, 4000, 3000, 2000), {"hid:1", "hid:5"}},
        {"drag", Pen(0x81, 6000, 3500, 6000), {"hid:6"}},
        {"tip up", Pen(0x80, 6000, 3500, 0), {"hid:2", "hid:5"}},
        {"leave", Pen(0xC0, 6000, 3500, 0), {"hid:5", "cg:proximityMove", "hid:24"}},
    };
    std::vector<QJsonObject> all;
    for (const Step& step : steps) {
        const QDBusMessage r = Report(device, step.report);
        ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << step.what;
        const auto lines = NewLogLines();  // written before Report returned
        EXPECT_EQ(Kinds(lines), step.posted) << step.what;
        all.insert(all.end(), lines.begin(), lines.end());
    }
    // 3 + 2 + 1 + 2 + 3 = 11 lines. The fixed indexes below rest on this: 0 and 10 are the hid:24
    // of entering and leaving, 2 the hover move, 3 the tip going down, 5 the drag.
    ASSERT_EQ(all.size(), 11u);
    const auto prox = [](const QJsonObject& o) {
        return o.value(QLatin1String("prox"))
            .toObject()
            .value(QLatin1String("enterProximity"))
            .toInt();
    };
    EXPECT_EQ(prox(all[0]), 1);
    EXPECT_EQ(prox(all[10]), 0);
    const QJsonObject press = all[3].value(QLatin1String("point")).toObject();
    EXPECT_EQ(press.value(QLatin1String("buttons")).toInt(), 1);
    EXPECT_GT(press.value(QLatin1String("pressure")).toInt(), 0);
    // The hover was at (4000, 3000) and the drag at (6000, 3500), further right and further down,
    // so both dx and dy must be larger.
    const QJsonObject hoverMove = all[2].value(QLatin1String("mouse")).toObject();
    const QJsonObject drag = all[5].value(QLatin1String("mouse")).toObject();
    EXPECT_GT(drag.value(QLatin1String("dx")).toInt(), hoverMove.value(QLatin1String("dx")).toInt())
        << "the drag moved right on the tablet";
    EXPECT_GT(drag.value(QLatin1String("dy")).toInt(),
              hoverMove.value(QLatin1String("dy")).toInt());

    ASSERT_EQ(Call("Unplug", {QVariant::fromValue(device)}).type(), QDBusMessage::ReplyMessage);
    const Notification* removed = WaitForNotification("removeTablet");
    ASSERT_NE(removed, nullptr) << "no removeTablet after Unplug";
    EXPECT_EQ(removed->Get("TabletPtr"), handle);
}

TEST_F(InkHostSimTest, BadSimulatorInputIsRefusedAndTheServiceKeepsRunning) {
    const QDBusMessage missing = Call("Plug", {QStringLiteral("no_such_device.json"), 0u});
    ASSERT_EQ(missing.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(missing.errorName(), QLatin1String(qt::kSimulatorErrorDeviceFile));
    // No device has the id 777 here, so both calls must come back as errors.
    EXPECT_EQ(Report(777, Pen(0x80, 1, 1, 0)).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(Call("Unplug", {QVariant::fromValue(qulonglong{777})}).type(),
              QDBusMessage::ErrorMessage);

    const QDBusMessage plugged = Call("Plug", {QStringLiteral("3d5b_0001.json"), 0u});
    ASSERT_EQ(plugged.type(), QDBusMessage::ReplyMessage);
    const qulonglong device = plugged.arguments().value(0).toULongLong();
    // The lines from plugging in are read away, so that the log check below sees what the bad
    // reports caused.
    NewLogLines();
    // Short, empty and foreign reports are ignored by the service.
    for (const std::vector<std::uint8_t>& bad : std::vector<std::vector<std::uint8_t>>{
             {9, 0x41, 0x80}, {}, {9, 0x41, 0x80, 1, 2, 3, 4}, {3, 0x41, 0x80, 0, 0, 0, 0, 0, 0}}) {
        // A full report has 9 bytes. Three of these have 3, 0 and 7, and the last has 9 but starts
        // with 3 instead of 9. The simulator accepts them, hence the normal reply; it is the
        // service that must post nothing.
        EXPECT_EQ(Report(device, bad).type(), QDBusMessage::ReplyMessage);
    }
    EXPECT_TRUE(NewLogLines().empty());
    EXPECT_TRUE(Running());
    EXPECT_EQ(m_Host.state(), QProcess::Running);
}

TEST_F(InkHostSimTest, DisplaysSetThroughTheSimulatorAreTheMachinesDisplays) {
    // The second display has a negative x and a rotation, so a lost sign or a swapped field would
    // show. Its right edge, -1024 + 1024 = 0, touches the first.
    const QList<qt::DBusDisplay> set{{7, 0, 0, 2560, 1440, 0x1234, 0},
                                     {9, -1024, 200, 1024, 768, 0x0042, 90}};
    ASSERT_EQ(Call("SetDisplays", {QVariant::fromValue(set)}).type(), QDBusMessage::ReplyMessage);
    const auto got = Displays();
    // Two and not three: the new list replaces the start-up display. The loop below indexes both
    // lists by this size.
    ASSERT_EQ(got.size(), set.size());
    for (qsizetype i = 0; i < set.size(); ++i) {
        EXPECT_EQ(got[i].id, set[i].id);
        EXPECT_EQ(got[i].x, set[i].x);
        EXPECT_EQ(got[i].y, set[i].y);
        EXPECT_EQ(got[i].width, set[i].width);
        EXPECT_EQ(got[i].height, set[i].height);
        EXPECT_EQ(got[i].modelNumber, set[i].modelNumber);
        EXPECT_EQ(got[i].rotation, set[i].rotation);
    }
}

TEST_F(InkHostSimTest, StandardQuitEndsTheServiceWithoutAReply) {
    qt::DBusEventClient client(m_Bus, 10000);
    // With the name known to be on the bus, the error from Send below cannot come from a process
    // that was never there.
    ASSERT_TRUE(client.IsRunning("InkHost"));
    EventParams reply;
    EXPECT_NE(client.Send("InkHost", "aevt", "quit", {}, reply), 0) << "quit must not be answered";
    ASSERT_TRUE(m_Host.waitForFinished(10000));
    EXPECT_EQ(m_Host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_Host.exitCode(), 0);
    // The name can outlast the process for a moment on the bus, so its disappearance is awaited.
    EXPECT_TRUE(WaitFor([&] { return !Running(); }));
}

}  // namespace
