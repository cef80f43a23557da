// The built InkHost on the simulated machine (INK_PLATFORM=sim, private bus of
// dbus-run-session) with the shipped settings files under a temporary root: a tablet plugged
// and unplugged leaves its live settings in the user file, and a service without a user file
// never creates one.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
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

const QString kPrefs = QStringLiteral("root/Library/Preferences/DEVadozu");

class InkHostSettingsTest : public testing::Test {
  protected:
    void SetUp() override {
        qt::RegisterDBusTypes();
        ASSERT_TRUE(std::getenv("INK_HOST_PROGRAM") && std::getenv("INK_TEST_DEVICE_DIR") &&
                    std::getenv("INK_TEST_SETTINGS_DIR") && std::getenv("INK_DUMP_PLIST"))
            << "set by CTest";
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_TRUE(QDir(m_Dir.path()).mkpath(kPrefs));
    }
    void TearDown() override { StopSimHost(m_Host); }
    QString Prefs(const char* file) const {
        return m_Dir.filePath(kPrefs + QLatin1Char('/') + QLatin1String(file));
    }
    void Install(const char* file) {
        const QString from = QString::fromLocal8Bit(std::getenv("INK_TEST_SETTINGS_DIR")) +
                             QLatin1Char('/') + QLatin1String(file);
        ASSERT_TRUE(QFile::copy(from, Prefs(file)));
    }
    void Start() {
        ASSERT_NO_FATAL_FAILURE(StartSimHost(
            m_Host, QString::fromLocal8Bit(std::getenv("INK_HOST_PROGRAM")),
            SimHostEnvironment(m_Dir.filePath(QStringLiteral("root")),
                               QString::fromLocal8Bit(std::getenv("INK_TEST_DEVICE_DIR"))),
            m_Bus));
    }
    QDBusMessage Call(const char* method, const QList<QVariant>& args) {
        return CallSimulator(m_Bus, method, args);
    }
    // Plugs a device file, runs `between` once the service has announced it, and unplugs it;
    // returns when the removal has been announced (the save comes before the announcement).
    void PlugAndUnplug(const char* deviceFile, const std::function<void()>& between = {}) {
        m_Notifications.Observe(
            "", [this](const std::string&, const std::string&, const NotificationInfo& info) {
                for (const auto& [key, value] : info)
                    if (key == "msg")
                        m_Seen.push_back(value);
            });
        const QDBusMessage plugged = Call("Plug", {QString::fromLatin1(deviceFile), 0u});
        ASSERT_EQ(plugged.type(), QDBusMessage::ReplyMessage)
            << plugged.errorMessage().toStdString();
        const qulonglong device = plugged.arguments().value(0).toULongLong();
        ASSERT_TRUE(WaitFor([&] { return Seen("addTablet"); }));
        if (between)
            between();
        ASSERT_EQ(Call("Unplug", {QVariant::fromValue(device)}).type(), QDBusMessage::ReplyMessage);
        ASSERT_TRUE(WaitFor([&] { return Seen("removeTablet"); }));
    }
    bool Seen(const std::string& msg) const {
        for (const std::string& m : m_Seen)
            if (m == msg)
                return true;
        return false;
    }
    // The model's settings as Python's plistlib reads them, "path=type:value" per line.
    QStringList ModelLines(const char* model) {
        QProcess dump;
        dump.start(QStringLiteral("python3"),
                   {QString::fromLocal8Bit(std::getenv("INK_DUMP_PLIST")),
                    Prefs("pelor.UserSetting.plist"), QLatin1String(model)});
        if (!dump.waitForFinished(10000) || dump.exitCode() != 0)
            return {};
        return QString::fromUtf8(dump.readAllStandardOutput()).split(QLatin1Char('\n'));
    }

    QDBusConnection m_Bus = QDBusConnection::sessionBus();
    QTemporaryDir m_Dir;
    QProcess m_Host;
    qt::DBusNotificationCenter m_Notifications;
    std::vector<std::string> m_Seen;
};

TEST_F(InkHostSettingsTest, AnUnpluggedTabletLeavesItsLiveSettingsInTheUserFile) {
    Install("pelor.DefaultSetting.plist");
    Install("pelor.UserSetting.plist");
    const QStringList shipped = ModelLines("PL_3D5B_0002");
    ASSERT_TRUE(shipped.contains(QStringLiteral("ScreenMap/right=int:0")));
    Start();
    PlugAndUnplug("3d5b_0002.json", [&] {
        // Saved at arrival: the screen map of "all displays" worked out from the one
        // 1920 x 1080 display (the factory file holds zeros there).
        const QStringList arrived = ModelLines("PL_3D5B_0002");
        EXPECT_TRUE(arrived.contains(QStringLiteral("ScreenMap/right=int:1920")));
        // A new display changes the live screen map, which only the removal saves.
        const QList<qt::DBusDisplay> displays{{7, 0, 0, 2560, 1440, 0x1234, 0}};
        ASSERT_EQ(Call("SetDisplays", {QVariant::fromValue(displays)}).type(),
                  QDBusMessage::ReplyMessage);
        ASSERT_TRUE(WaitFor([&] { return Seen("monitorConfigChange"); }));
        EXPECT_EQ(ModelLines("PL_3D5B_0002"), arrived);
    });
    const QStringList saved = ModelLines("PL_3D5B_0002");
    EXPECT_TRUE(saved.contains(QStringLiteral("ScreenMap/right=int:2560")))
        << saved.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("ScreenMap/bottom=int:1440")));
    EXPECT_TRUE(saved.contains(QStringLiteral("WorkArea/right=int:50800")));
    EXPECT_TRUE(saved.contains(QStringLiteral("AppID0/HotkeyData/KData07/ButtonFunction=int:22")));
    EXPECT_EQ(saved.size(), shipped.size());
    // Other models are kept as they were.
    EXPECT_EQ(ModelLines("PL_3D5B_1004"), [&] {
        QProcess dump;
        dump.start(QStringLiteral("python3"),
                   {QString::fromLocal8Bit(std::getenv("INK_DUMP_PLIST")),
                    QString::fromLocal8Bit(std::getenv("INK_TEST_SETTINGS_DIR")) +
                        QStringLiteral("/pelor.UserSetting.plist"),
                    QStringLiteral("PL_3D5B_1004")});
        dump.waitForFinished(10000);
        return QString::fromUtf8(dump.readAllStandardOutput()).split(QLatin1Char('\n'));
    }());
}

TEST_F(InkHostSettingsTest, WithoutAUserFileTheServiceNeverCreatesOne) {
    Install("pelor.DefaultSetting.plist");
    Start();
    PlugAndUnplug("3d5b_0002.json");
    EXPECT_FALSE(QFile::exists(Prefs("pelor.UserSetting.plist")));
    EXPECT_EQ(QDir(m_Dir.filePath(kPrefs)).entryList(QDir::Files),
              QStringList{QStringLiteral("pelor.DefaultSetting.plist")});
}

}  // namespace
