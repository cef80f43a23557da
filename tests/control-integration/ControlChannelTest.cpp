// The control channel between real processes: the built InkHost on the simulated machine,
// on the private bus of dbus-run-session, driven through the real client library (and, for
// malformed requests, a raw transport client), and inkctl end to end.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QJsonArray>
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

constexpr const char* kPenDisplay = "3d5b_1001.json";  // 58752 x 33048, 8 express keys
constexpr int kMouseMoved = 5;                         // event type of a hover move

// Builds a nine-byte pen report. Coordinates go low byte first, so x 45000 (0xAFC8) becomes 0xC8,
// 0xAF.
std::vector<std::uint8_t> Pen(std::uint8_t status, std::uint16_t x, std::uint16_t y) {
    return {9,
            0x41,
            status,
            static_cast<std::uint8_t>(x),
            static_cast<std::uint8_t>(x >> 8),
            static_cast<std::uint8_t>(y),
            static_cast<std::uint8_t>(y >> 8),
            0,
            0};
}

// Gives each test its own host process, temporary folder and event log, so no settings or tablets
// carry over. Input goes in through the simulator calls; results come back through the client
// channel, the notifications in m_Seen and the log file.
class ControlChannelTest : public testing::Test {
  protected:
    // The order matters: the D-Bus types are registered before any call uses them, settings files
    // are in place before the host starts, and the observer is attached before the host can send
    // anything. A fatal failure here skips the test body, but TearDown still runs.
    void SetUp() override {
        qt::RegisterDBusTypes();
        const char* program = std::getenv("INK_HOST_PROGRAM");
        const char* devices = std::getenv("INK_TEST_DEVICE_DIR");
        ASSERT_TRUE(program && devices)
            << "INK_HOST_PROGRAM and INK_TEST_DEVICE_DIR are set by CTest";
        ASSERT_TRUE(m_Dir.isValid());
        m_LogPath = m_Dir.filePath(QStringLiteral("sim.jsonl"));
        m_Env = SimHostEnvironment(m_Dir.filePath(QStringLiteral("root")),
                                   QString::fromLocal8Bit(devices), m_LogPath);
        if (m_bWithSettingsFiles) {
            InstallSettingsFiles();
        }
        // Keeps only the value of the first info entry, which is the message name that Count
        // compares. A notification without entries is stored as an empty string, so it still takes
        // a place in the list.
        m_Notifications.Observe(
            "OnTabletDriverMessage",
            [this](const std::string&, const std::string&, const NotificationInfo& info) {
                m_Seen.push_back(info.empty() ? "" : info.front().second);
            });
        ASSERT_NO_FATAL_FAILURE(
            StartSimHost(m_Host, QString::fromLocal8Bit(program), m_Env, m_Bus));
        ASSERT_EQ(m_Channel.InitClientHandler(), 0);
    }
    void TearDown() override { StopSimHost(m_Host); }

    // The shipped default and initial user settings files into the service's settings folder.
    void InstallSettingsFiles() {
        const char* data = std::getenv("INK_TEST_SETTINGS_DIR");
        ASSERT_TRUE(data) << "INK_TEST_SETTINGS_DIR is set by CTest";
        const QString folder = m_Dir.filePath(QStringLiteral("root/Library/Preferences/DEVadozu"));
        // mkpath creates the missing parent folders as well. QFile::copy never overwrites, which
        // is no obstacle here because the temporary folder starts out empty.
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const char* name : {"pelor.DefaultSetting.plist", "pelor.UserSetting.plist"}) {
            const QString from =
                QString::fromLocal8Bit(data) + QLatin1Char('/') + QLatin1String(name);
            ASSERT_TRUE(QFile::copy(from, folder + QLatin1Char('/') + QLatin1String(name)))
                << from.toStdString();
        }
    }
    bool Running() { return InkHostRunning(m_Bus); }
    QDBusMessage Call(const char* method, const QList<QVariant>& args) {
        return CallSimulator(m_Bus, method, args);
    }
    // Returns the simulator's id for the device, which Report needs; this is not the handle that
    // the client channel uses. A failed call is recorded and gives 0. EXPECT is used because the
    // ASSERT macros cannot be used in a function that returns a value.
    qulonglong Plug(const char* file, std::uint32_t location = 0) {
        const QDBusMessage r = Call("Plug", {QString::fromLatin1(file), location});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        return r.arguments().value(0).toULongLong();
    }
    bool Report(qulonglong device, const std::vector<std::uint8_t>& bytes) {
        // The variants fix the D-Bus types of the arguments: an unsigned 64-bit device id, an
        // unsigned 32-bit number and a byte array. A plain int in place of 0u would change the
        // call's signature.
        const QDBusMessage r =
            Call("Report", {QVariant::fromValue(device), QVariant::fromValue(0u),
                            QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                       static_cast<qsizetype>(bytes.size()))});
        return r.type() == QDBusMessage::ReplyMessage;
    }
    // The location of the last pointer move posted.
    std::pair<int, int> LastLocation() {
        QFile file(m_LogPath);
        // Stays at (-1, -1) when the log cannot be opened or holds no hover move.
        std::pair<int, int> loc{-1, -1};
        if (!file.open(QIODevice::ReadOnly))
            return loc;
        // Scans the whole log and lets later matches overwrite earlier ones. The empty piece after
        // the final newline parses to an empty object and is skipped.
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QLatin1String("ev")).toString() == QLatin1String("hid") &&
                o.value(QLatin1String("type")).toInt() == kMouseMoved) {
                const QJsonArray a = o.value(QLatin1String("loc")).toArray();
                loc = {a.at(0).toInt(), a.at(1).toInt()};
            }
        }
        return loc;
    }
    int Count(const std::string& msg) {
        // Notifications arrive through the Qt event loop, so pending events are handled before
        // counting. Without this, polling with WaitFor would look at a list that never grows.
        QCoreApplication::processEvents();
        int n = 0;
        for (const std::string& m : m_Seen)
            n += m == msg;
        return n;
    }
    // Sends raw parameters; the reply's parameter count, or -1 on a transport error.
    int Raw(const EventParams& request, EventParams& reply) {
        // Emptied first, so that an empty reply afterwards means the service sent nothing.
        reply.clear();
        // The value is whatever Send returns; callers compare it with 0 and look into the reply
        // for its contents.
        return m_Raw.Send("InkHost", "pelo", "dev_", request, reply);
    }

    // Read by SetUp, so a derived fixture has to set it before calling the base version.
    bool m_bWithSettingsFiles = false;
    QDBusConnection m_Bus = QDBusConnection::sessionBus();
    QTemporaryDir m_Dir;
    QString m_LogPath;
    QProcessEnvironment m_Env;
    QProcess m_Host;
    qt::DBusNotificationCenter m_Notifications;
    std::vector<std::string> m_Seen;
    qt::DBusEventClient m_Raw;
    // Built from m_Raw and therefore declared after it, since members are initialised in
    // declaration order.
    prefs::CAEEventChannel m_Channel{m_Raw};
};

// Every client operation once against the real service: sizes, the two-step fetch, empty
// answers for an unknown handle and for an ignored code.
TEST_F(ControlChannelTest, ProtocolTableThroughTheClientLibrary) {
    // A count of 0 is a real answer and comes with data. The handle query below also yields 0, but
    // with no data, and only LastReplyHasData tells the two apart.
    EXPECT_EQ(m_Channel.GetDeviceConnected(), 0);
    EXPECT_TRUE(m_Channel.LastReplyHasData());
    EXPECT_EQ(m_Channel.GetDevicePtr(0), 0u);
    EXPECT_FALSE(m_Channel.LastReplyHasData());

    Plug(kPenDisplay);
    ASSERT_EQ(m_Channel.GetDeviceConnected(), 1);
    const DeviceHandle h = m_Channel.GetDevicePtr(0);
    ASSERT_GT(h, 16u);
    prefs::CAEEventHandler tablet(m_Channel);
    tablet.initWithTabletPtr(h);

    USBOEMINFO oem = ZeroRecord<USBOEMINFO>();
    EXPECT_EQ(tablet.GetOemInfo(&oem), 0);
    EXPECT_EQ(oem.idVendor, 0x3D5B);
    EXPECT_EQ(oem.idProduct, 0x1001);
    HARDWAREINFO hw = ZeroRecord<HARDWAREINFO>();
    EXPECT_EQ(tablet.GetHardwareInfo(&hw), 0);
    EXPECT_EQ(hw.Width, 58752u);
    EXPECT_EQ(hw.HotKeyCount, 8);
    EXPECT_EQ(hw.DeviceType, 1);

    // 17 profiles (the most one payload holds), each with 8 express keys.
    std::vector<std::uint8_t> apps(AppListSize(kMaxAppEntries), 0);
    auto* list = reinterpret_cast<USERSETTINGAPPLIST*>(apps.data());
    list->AppCount = static_cast<std::int32_t>(kMaxAppEntries);
    // Entry 0 keeps an empty name. The other names are copied without a terminator and rely on the
    // zeroed buffer to end them.
    for (std::size_t p = 1; p < kMaxAppEntries; ++p) {
        const std::string name = "App" + std::to_string(p);
        std::memcpy(apps.data() + 12 + p * sizeof(APP_ENTRY), name.data(), name.size());
    }
    EXPECT_EQ(tablet.SetUserSettingAppList(list), 0);
    std::vector<std::uint8_t> keys(HotCellListSize(8), 0);
    auto* hot = reinterpret_cast<USERSETTINGHOTKEY*>(keys.data());
    // One buffer is reused for all profiles. Cells begin at offset 16, and the last of the eight
    // gets a marker of 1000 plus the profile number, so profile 16 must later read back 1016 and
    // no other profile's data can pass for it.
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(kMaxAppEntries); ++p) {
        hot->AppIndex = p;
        hot->Count = 8;
        std::int32_t marker = 1000 + p;
        std::memcpy(keys.data() + 16 + 7 * sizeof(HOTCELL_STRUCT), &marker, sizeof marker);
        EXPECT_EQ(tablet.SetUserSettingHotkey(hot), 0);
    }

    // The full app list: larger than one element, so the length first, then the bytes.
    USERSETTINGAPPLIST one = ZeroRecord<USERSETTINGAPPLIST>();
    // The record can take one entry but the answer has 17, so the call returns the needed length
    // and leaves the record alone. The caller then allocates that many bytes and collects the
    // answer with receviceLastMsg.
    const int appLength = tablet.GetUserSettingAppList(&one);
    EXPECT_EQ(appLength, static_cast<int>(AppListSize(17)));
    EXPECT_EQ(one.AppCount, 0) << "nothing copied before the second step";
    std::vector<std::uint8_t> all(static_cast<std::size_t>(appLength));
    ASSERT_EQ(m_Channel.receviceLastMsg(all.data(), all.size()), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(all.data() + 12 + 16 * sizeof(APP_ENTRY)), "App16");

    // Hotkeys of the last profile: 2932 bytes, fetched in two steps.
    USERSETTINGHOTKEY query = ZeroRecord<USERSETTINGHOTKEY>();
    // The same record carries the question and the answer: AppIndex selects the profile, and 16 is
    // the last of 17.
    query.AppIndex = 16;
    EXPECT_EQ(tablet.GetUserSettingHotkey(&query), 2932);
    std::vector<std::uint8_t> got(2932);
    ASSERT_EQ(m_Channel.receviceLastMsg(got.data(), got.size()), 0);
    std::int32_t marker = 0;
    std::memcpy(&marker, got.data() + 16 + 7 * sizeof(HOTCELL_STRUCT), sizeof marker);
    EXPECT_EQ(marker, 1016);

    // Displays: count and one rectangle.
    DISPLAYDEVICEINFO displays = ZeroRecord<DISPLAYDEVICEINFO>();
    // Display information belongs to no tablet, so the request goes straight to the channel with
    // no payload. The answer fits the record, hence 0 and no second step.
    EXPECT_EQ(
        m_Channel.SendEventRequest(prefs::kGetDisplayInfo, nullptr, 0, &displays, sizeof displays),
        0);
    EXPECT_EQ(displays.Count, 1);
    EXPECT_EQ(displays.Display[0].right, 1920);
    EXPECT_EQ(displays.Display[0].bottom, 1080);

    // An unknown handle and an ignored code: no data, the record untouched.
    prefs::CAEEventHandler stranger(m_Channel);
    stranger.initWithTabletPtr(h + 1000);
    HARDWAREINFO none = ZeroRecord<HARDWAREINFO>();
    // A value the service would not send for this tablet. With a zeroed record, an untouched one
    // could not be told from one filled with zeros.
    none.Width = 77;
    EXPECT_EQ(stranger.GetHardwareInfo(&none), 0);
    EXPECT_FALSE(m_Channel.LastReplyHasData());
    EXPECT_EQ(none.Width, 77u);
    DEVICE_PTR request{h};
    std::uint8_t reply[8] = {};
    // The call returns 0 even though the code is ignored, so the missing data is the only sign.
    // The save that follows shows that the service still accepts ordinary requests.
    EXPECT_EQ(m_Channel.SendEventRequest(0x10060000, &request, sizeof request, reply, 8), 0);
    EXPECT_FALSE(m_Channel.LastReplyHasData());
    EXPECT_EQ(tablet.SaveDeviceProperty(), 0);
}

// Malformed requests from a raw client: refused without a reply, the service answers on.
TEST_F(ControlChannelTest, MalformedRequestsFromARawClient) {
    Plug(kPenDisplay);
    const DeviceHandle h = m_Channel.GetDevicePtr(0);
    // The length is whatever the case claims and is not taken from the payload, which is how
    // header and payload can be made to disagree.
    auto header = [](std::size_t length, std::uint16_t command) {
        MSG_HEADER m{static_cast<std::uint16_t>(length), command};
        std::vector<std::uint8_t> b(4);
        std::memcpy(b.data(), &m, 4);
        return Descriptor{"prop", b};
    };
    struct Case {
        const char* name;
        EventParams request;
        int result;  // transport result
    };
    std::vector<std::uint8_t> big(6145, 0);
    // This and the next two payloads start with the real handle, so a refusal cannot be put down
    // to an unknown tablet.
    std::memcpy(big.data(), &h, 8);
    std::vector<std::uint8_t> badCount(20, 0);
    std::memcpy(badCount.data(), &h, 8);
    // The handle fills bytes 0 to 7, AppIndex 8 to 11 and Count 12 to 15, low byte first. Cells
    // start at 16, so a 20-byte record has 4 bytes where eight cells are announced.
    badCount[12] = 8;  // Count 8 in a 20-byte record
    std::vector<std::uint8_t> badProfile(384, 0);
    std::memcpy(badProfile.data(), &h, 8);
    badProfile[8] = 9;  // AppIndex 9: no such profile
    // Profile 0 exists and the tablet has eight express keys, so only Index 99 is out of range.
    DEFAULTSETTINGSTRUCT beyond{h, 0, 99};
    std::vector<std::uint8_t> restore(sizeof beyond);
    std::memcpy(restore.data(), &beyond, sizeof beyond);
    const Case cases[] = {
        {"no header", {}, -1701},
        {"oversized Length", {{"msgh", header(6145, 0x100A)}, {"parm", {"prop", big}}}, 0},
        {"short payload", {{"msgh", header(8, 0x1001)}, {"parm", {"prop", {1, 2}}}}, 0},
        {"Length shorter than the record",
         {{"msgh", header(2, 0x1002)}, {"parm", {"prop", {1, 2}}}},
         0},
        {"inconsistent Count", {{"msgh", header(20, 0x200A)}, {"parm", {"prop", badCount}}}, 0},
        {"AppIndex naming no profile",
         {{"msgh", header(384, 0x100A)}, {"parm", {"prop", badProfile}}},
         0},
        {"restore Index beyond the hot cells",
         {{"msgh", header(16, 0x2012)}, {"parm", {"prop", restore}}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventParams reply;
        const int result = Raw(c.request, reply);
        // A missing header is refused on the transport level and gives a nonzero result; the exact
        // number in the table is not compared. The other cases are delivered normally, and their
        // refusal shows only as an empty reply.
        if (c.result == 0) {
            EXPECT_EQ(result, 0);
        } else {
            EXPECT_NE(result, 0);
        }
        EXPECT_TRUE(reply.empty());
        // Asked after every case, so that a service which stopped answering is tied to the request
        // that caused it.
        EXPECT_EQ(m_Channel.GetDeviceConnected(), 1);
    }
    HARDWAREINFO hw = ZeroRecord<HARDWAREINFO>();
    prefs::CAEEventHandler tablet(m_Channel);
    tablet.initWithTabletPtr(h);
    EXPECT_EQ(tablet.GetHardwareInfo(&hw), 0);
    EXPECT_EQ(hw.Width, 58752u);
}

// Calibration: while it runs the pen is not corrected; the end applies the coefficients
// only with bCalibrated, a cancelled one keeps the earlier ones. Then the corner capture.
TEST_F(ControlChannelTest, CalibrationAndCornerCaptureThroughTheChannel) {
    const qulonglong device = Plug(kPenDisplay);
    prefs::CAEEventHandler tablet(m_Channel);
    tablet.initWithTabletPtr(m_Channel.GetDevicePtr(0));
    // The screen point of a hover at (45000, 25000), reached from a point nearer the centre.
    auto measure = [&]() {
        EXPECT_TRUE(Report(device, Pen(0x80, 30000, 16000)));
        EXPECT_TRUE(Report(device, Pen(0x80, 45000, 25000)));
        return LastLocation();
    };
    const auto raw = measure();
    // Two equal readings show that the measurement repeats; otherwise a later difference could not
    // be credited to the calibration.
    ASSERT_EQ(measure(), raw);

    USERSETTINGCALIBRATIONINFO cal = ZeroRecord<USERSETTINGCALIBRATIONINFO>();
    cal.bCalibrated = 1;
    // The exact coefficients do not matter, since the test only asks that the point moves away
    // from the raw one.
    cal.kX = 2.0f;
    cal.kY = 2.0f;
    cal.kcLX = 1.0f;
    cal.kcLY = 1.0f;
    EXPECT_EQ(tablet.StartMonitorCalibration(), 0);
    EXPECT_EQ(tablet.EndMonitorCalibration(&cal), 0);
    const auto corrected = measure();
    EXPECT_NE(corrected, raw);

    EXPECT_EQ(tablet.StartMonitorCalibration(), 0);
    // The coefficients from the first run are bypassed here, not lost: they are back once the
    // cancelled run ends.
    EXPECT_EQ(measure(), raw) << "no correction while calibrating";
    // In a zeroed record bCalibrated is 0, which is what marks the calibration as cancelled.
    USERSETTINGCALIBRATIONINFO cancel = ZeroRecord<USERSETTINGCALIBRATIONINFO>();
    EXPECT_EQ(tablet.EndMonitorCalibration(&cancel), 0);
    EXPECT_EQ(measure(), corrected) << "a cancelled calibration keeps the last";

    // Capture: three taps (pen leaving), each announced, then the fetch.
    WORKAREA_POINT point = ZeroRecord<WORKAREA_POINT>();
    // Starts the capture; the record's contents are not the point here, and the same record
    // receives the corners later.
    EXPECT_EQ(tablet.SetUserSettingWorkAreaPoint(&point), 0);
    // The second tap lies between the other two and shows up in neither corner of the result.
    const std::uint16_t taps[3][2] = {{1000, 2000}, {30000, 20000}, {50000, 30000}};
    for (const auto& t : taps) {
        EXPECT_TRUE(Report(device, Pen(0xC0, t[0], t[1])));
    }
    // The announcements travel separately from the replies to Report, so they are polled for
    // before the corners are fetched.
    EXPECT_TRUE(WaitFor([&] { return Count("workAreaPointComing") == 3; }));
    EXPECT_EQ(tablet.GetUserSettingWorkAreaPoint(&point), 0);
    EXPECT_EQ(point.TopLeft.x, 1000);
    EXPECT_EQ(point.TopLeft.y, 2000);
    EXPECT_EQ(point.BottomRight.x, 50000);
    EXPECT_EQ(point.BottomRight.y, 30000);
}

// Profiles set through the channel pick the express-key action by the front application.
TEST_F(ControlChannelTest, ExpressKeyActionFollowsTheFrontApplicationsProfile) {
    const qulonglong device = Plug(kPenDisplay);
    prefs::CAEEventHandler tablet(m_Channel);
    tablet.initWithTabletPtr(m_Channel.GetDevicePtr(0));
    std::vector<std::uint8_t> apps(AppListSize(2), 0);
    auto* list = reinterpret_cast<USERSETTINGAPPLIST*>(apps.data());
    list->AppCount = 2;
    std::memcpy(apps.data() + 12 + sizeof(APP_ENTRY), "Paint", 5);
    ASSERT_EQ(tablet.SetUserSettingAppList(list), 0);
    // Express key 0: keystroke "a" (key 0) for every other application, "b" (key 11) in Paint.
    for (std::int32_t p = 0; p < 2; ++p) {
        // A single cell fits the plain record, so no byte buffer is needed here.
        USERSETTINGHOTKEY keys = ZeroRecord<USERSETTINGHOTKEY>();
        keys.AppIndex = p;
        keys.Count = 1;
        keys.HotKey[0].ButtonFunction = 7;
        keys.HotKey[0].KeyStroke[0] = p == 0 ? 'a' : 'b';
        ASSERT_EQ(tablet.SetUserSettingHotkey(&keys), 0);
    }
    // The key event the next press of express key 0 posts.
    auto pressKey0 = [&]() {
        QFile file(m_LogPath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const qint64 start = file.size();
        EXPECT_TRUE(Report(device, {9, 0x42, 1, 1, 0x01, 0x00, 0x00, 0, 0}));
        // The release differs from the press only in the fourth byte. It is sent every time so
        // that the next call begins with the key up.
        EXPECT_TRUE(Report(device, {9, 0x42, 1, 0, 0x01, 0x00, 0x00, 0, 0}));
        file.seek(start);
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QLatin1String("ev")).toString() == QLatin1String("key") &&
                o.value(QLatin1String("down")).toBool()) {
                return o.value(QLatin1String("key")).toInt();
            }
        }
        return -1;
    };
    struct Case {
        const char* front;
        int key;
    };
    // Terminal has no profile of its own and falls back to profile 0. Paint comes up again at the
    // end to show that its profile is chosen afresh after others were in front.
    const Case cases[] = {{"Paint", 11}, {"Terminal", 0}, {"", 0}, {"Paint", 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.front);
        ASSERT_EQ(Call("SetFrontApplication", {QString::fromLatin1(c.front)}).type(),
                  QDBusMessage::ReplyMessage);
        EXPECT_EQ(pressKey0(), c.key);
    }
}

class ControlChannelWithDefaultsTest : public ControlChannelTest {
  protected:
    void SetUp() override {
        // Has to come first: the base SetUp copies the files and then starts the host.
        m_bWithSettingsFiles = true;
        ControlChannelTest::SetUp();
    }
};

// Restores against the shipped default file: a fixed record answers the factory values; a
// hotkey restore changes only its hot cell and answers every hotkey of the profile.
TEST_F(ControlChannelWithDefaultsTest, RestoresFromTheShippedDefaults) {
    Plug(kPenDisplay);
    prefs::CAEEventHandler tablet(m_Channel);
    tablet.initWithTabletPtr(m_Channel.GetDevicePtr(0));

    USERSETTINGPENINFO factory = ZeroRecord<USERSETTINGPENINFO>();
    factory.PLeft = 0.3f;  // what a missing default would keep
    EXPECT_EQ(tablet.SetDefaultSettingPenInfo(&factory), 0);
    // The call returns 0 with or without an answer. Without this check, factory could be nothing
    // but the record that was sent, and the comparisons below would prove little.
    ASSERT_TRUE(m_Channel.LastReplyHasData());
    // Moves the live settings away from the factory values, so that the second restore has
    // something to undo.
    USERSETTINGPENINFO custom{0, 0.25f, 0.25f, 0.75f, 0.75f};
    EXPECT_EQ(tablet.SetUserSettingPenInfo(&custom), 0);
    USERSETTINGPENINFO restored = ZeroRecord<USERSETTINGPENINFO>();
    EXPECT_EQ(tablet.SetDefaultSettingPenInfo(&restored), 0);
    EXPECT_EQ(restored.PMiddleX, factory.PMiddleX);
    EXPECT_EQ(restored.PRight, factory.PRight);
    // Reads the settings back separately, because the restore must change what the service holds
    // and not only answer with the defaults.
    USERSETTINGPENINFO live = ZeroRecord<USERSETTINGPENINFO>();
    EXPECT_EQ(tablet.GetUserSettingPenInfo(&live), 0);
    EXPECT_EQ(live.PMiddleY, factory.PMiddleY);

    // Two profiles; profile 1's eight express keys all get function 999.
    std::vector<std::uint8_t> apps(AppListSize(2), 0);
    auto* list = reinterpret_cast<USERSETTINGAPPLIST*>(apps.data());
    list->AppCount = 2;
    std::memcpy(apps.data() + 12 + sizeof(APP_ENTRY), "Paint", 5);
    EXPECT_EQ(tablet.SetUserSettingAppList(list), 0);
    std::vector<std::uint8_t> keys(HotCellListSize(8), 0);
    auto* hot = reinterpret_cast<USERSETTINGHOTKEY*>(keys.data());
    hot->AppIndex = 1;
    hot->Count = 8;
    // Reads the first four bytes of cell k from the shared buffer, so it shows whatever the last
    // request or reply left there.
    auto function = [&](std::size_t k) {
        std::int32_t f = 0;
        std::memcpy(&f, keys.data() + 16 + k * sizeof(HOTCELL_STRUCT), sizeof f);
        return f;
    };
    for (std::size_t k = 0; k < 8; ++k) {
        const std::int32_t f = 999;
        std::memcpy(keys.data() + 16 + k * sizeof(HOTCELL_STRUCT), &f, sizeof f);
    }
    EXPECT_EQ(tablet.SetUserSettingHotkey(hot), 0);

    // Clears the cells but keeps the 16 header bytes with AppIndex and Count. Any 999 found
    // afterwards must therefore have come back from the service.
    std::fill(keys.begin() + 16, keys.end(), 0);
    EXPECT_EQ(tablet.SetDefaultSettingHotkey(hot, 2), 0);
    ASSERT_TRUE(m_Channel.LastReplyHasData());
    EXPECT_EQ(hot->AppIndex, 1);
    EXPECT_EQ(hot->Count, 8);
    for (std::size_t k = 0; k < 8; ++k) {
        if (k == 2) {
            EXPECT_NE(function(k), 999) << "hot cell 2 has its factory action";
        } else {
            EXPECT_EQ(function(k), 999) << k;
        }
    }
    // An index beyond the profile's hot cells: no reply, nothing changed.
    EXPECT_EQ(tablet.SetDefaultSettingHotkey(hot, 8), 0);
    EXPECT_FALSE(m_Channel.LastReplyHasData());
}

// inkctl on one tablet: its output and exit statuses.
TEST_F(ControlChannelTest, InkctlEndToEnd) {
    const char* program = std::getenv("INK_INKCTL_PROGRAM");
    ASSERT_TRUE(program) << "INK_INKCTL_PROGRAM is set by CTest";
    struct Result {
        int status;
        std::string out, err;
    };
    // Runs inkctl to its end and collects the exit status and both streams. Each call is a new
    // process, so nothing carries over from one command to the next.
    auto inkctl = [&](const QStringList& args) {
        QProcess p;
        p.start(QString::fromLocal8Bit(program), args);
        EXPECT_TRUE(p.waitForFinished(20000));
        return Result{p.exitCode(), p.readAllStandardOutput().toStdString(),
                      p.readAllStandardError().toStdString()};
    };
    Result r = inkctl({QStringLiteral("show")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "inkctl: no tablet at index 0\n");

    // watch sees the arrival.
    QProcess watch;
    watch.setProcessChannelMode(QProcess::SeparateChannels);
    watch.start(QString::fromLocal8Bit(program),
                {QStringLiteral("watch"), QStringLiteral("--count"), QStringLiteral("1")});
    ASSERT_TRUE(watch.waitForStarted(10000));
    // The tablet may only be plugged in once the command says on standard error that it is
    // watching; an arrival before that could be missed and the command would never finish.
    ASSERT_TRUE(WaitFor([&] {
        watch.waitForReadyRead(20);
        return watch.readAllStandardError().contains("watching");
    }));
    Plug(kPenDisplay);
    ASSERT_TRUE(watch.waitForFinished(10000));
    const DeviceHandle h = m_Channel.GetDevicePtr(0);
    EXPECT_EQ(watch.readAllStandardOutput().toStdString(),
              "addTablet TabletPtr=" + std::to_string(h) + "\n");
    EXPECT_EQ(watch.exitCode(), 0);

    r = inkctl({QStringLiteral("list")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Searching backwards from position 0 can only match at the start, so this tests the prefix:
    // index, handle, then vendor and product. The rest of the line is left open.
    EXPECT_EQ(r.out.rfind("0\t" + std::to_string(h) + "\t0x3d5b:0x1001\t", 0), 0u) << r.out;

    r = inkctl({QStringLiteral("show"), QString::number(h), QStringLiteral("--json")});
    EXPECT_EQ(r.status, 0) << r.err;
    const QJsonObject shown = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    // The handle is a JSON string, since a 64-bit number read as a double is exact only up to 2 to
    // the power of 53. The width is an ordinary number.
    EXPECT_EQ(shown.value(QLatin1String("handle")).toString().toStdString(), std::to_string(h));
    EXPECT_EQ(
        shown.value(QLatin1String("hardware")).toObject().value(QLatin1String("width")).toInt(),
        58752);

    r = inkctl({QStringLiteral("displays")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0\t0 0 1920 1080\n");
    EXPECT_EQ(inkctl({QStringLiteral("save")}).status, 0);

    r = inkctl({QStringLiteral("show"), QStringLiteral("99999")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "inkctl: no tablet with handle 99999\n");
    // Status 2 marks a wrong command line; status 1 is for a valid command that could not be
    // carried out.
    r = inkctl({QStringLiteral("bogus")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "inkctl: unknown command: bogus (see inkctl --help)\n");
    r = inkctl({QStringLiteral("--help")});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: inkctl"), std::string::npos);

    // Without the service: the documented message and status.
    m_Host.kill();
    m_Host.waitForFinished(10000);
    // The end of the process and the loss of its name on the bus are separate events, so the test
    // waits for the second before it expects the message.
    ASSERT_TRUE(WaitFor([&] { return !Running(); }));
    r = inkctl({QStringLiteral("list")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "inkctl: the service InkHost is not running\n");
}

}  // namespace
