// The settings window against the real InkHost on the simulated machine, on the private bus
// of dbus-run-session: the window starts the service from its install path under a temporary
// root, follows the tablets and displays the service announces, and sends what the user
// edits. Also renders every tab into the build folder.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <signal.h>

#include "ActionDialogs.h"
#include "AreaDialogs.h"
#include "FunctionTab.h"
#include "InkPrefs.h"
#include "PaneViews.h"
#include "SimHost.h"
#include "WaitFor.h"
#include "inkprefs/PropertyListFile.h"
#include "platform/qt/DBusNames.h"
#include "platform/qt/DBusTransport.h"
#include "platform/qt/DBusTypes.h"

using namespace ink;
using namespace ink::prefs;
using ink::test::WaitFor;

namespace {

struct SimDisplay {
    quint32 id;
    qint32 x, y, w, h;
    quint32 model;
    double rotation;
};

class PaneControllerTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::qt::RegisterDBusTypes();
        static const QByteArray hostProgram = qgetenv("INK_HOST_PROGRAM");
        const char* program = hostProgram.isEmpty() ? nullptr : hostProgram.constData();
        const char* devices = std::getenv("INK_TEST_DEVICE_DIR");
        ASSERT_TRUE(program && devices) << "set by CTest";
        ASSERT_TRUE(m_Dir.isValid());
        // The service at its install path under a temporary root; the window starts it.
        const QString support =
            m_Dir.filePath(QStringLiteral("Library/Application Support/DEVadozu"));
        ASSERT_TRUE(QDir().mkpath(support));
        ASSERT_TRUE(
            QFile::link(QString::fromLocal8Bit(program), support + QStringLiteral("/InkHost")));
        // The shipped settings files, so that the tablets have their profiles.
        const char* settings = std::getenv("INK_TEST_SETTINGS_DIR");
        ASSERT_TRUE(settings) << "set by CTest";
        const QString prefs = m_Dir.filePath(QStringLiteral("Library/Preferences/DEVadozu"));
        ASSERT_TRUE(QDir().mkpath(prefs));
        for (const char* name : {"pelor.DefaultSetting.plist", "pelor.UserSetting.plist"})
            ASSERT_TRUE(QFile::copy(
                QString::fromLocal8Bit(settings) + QLatin1Char('/') + QLatin1String(name),
                prefs + QLatin1Char('/') + QLatin1String(name)));
        qputenv("INK_ROOT", m_Dir.path().toLocal8Bit());
        // INK_HOST_PROGRAM would also be the window's HOST_PROGRAM setting: the window is to
        // find the service at its install path.
        qunsetenv("INK_HOST_PROGRAM");
        qputenv("INK_PLATFORM", "sim");
        qputenv("INK_SIM_LOG", m_Dir.filePath(QStringLiteral("sim.jsonl")).toLocal8Bit());
        qputenv("INK_DEVICE_DIR", devices);
        qputenv("INK_SIM_DISPLAYS", "2,0,0,1920,1080,501,0;3,1920,0,1280,1024,502,0");
        // The window's own settings ("FirstRotate") under the temporary folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_Dir.path());
        ASSERT_FALSE(Running());
        m_Pane = std::make_unique<InkPrefs>();
        m_Pane->mainViewDidLoad();
        ASSERT_TRUE(Running());
        m_HostPid = m_Pane->m_StartedHostPid;
        ASSERT_GT(m_HostPid, 0);
        ASSERT_EQ(m_Channel.InitClientHandler(), 0);
    }
    void TearDown() override {
        m_Pane.reset();
        // The window leaves the service running, as a user's service would; the test ends it.
        if (m_Channel.HasRequestEvent()) {
            platform::EventParams reply;
            m_Client.Send("InkHost", "aevt", "quit", {}, reply);
        }
        if (!WaitFor([&] { return !Running(); }, 5000) && m_Pane == nullptr && m_HostPid > 0)
            ::kill(static_cast<pid_t>(m_HostPid), SIGKILL);
    }
    bool Running() { return test::InkHostRunning(m_Bus); }
    QDBusMessage Call(const char* method, const QList<QVariant>& args) {
        return test::CallSimulator(m_Bus, method, args);
    }
    DeviceHandle Plug(const char* file) {
        const QDBusMessage r = Call("Plug", {QString::fromLatin1(file), 0u});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        return r.arguments().value(0).toULongLong();
    }
    // The device handle of the service for a simulator device: the list's last entry.
    DeviceHandle LastHandle() { return m_Channel.GetDevicePtr(m_Channel.GetDeviceConnected() - 1); }
    void Unplug(qulonglong device) { Call("Unplug", {QVariant::fromValue(device)}); }
    // Lets the posted notifications arrive.
    void Settle() {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    bool TabsShown() const {
        return !m_Pane->m_TabViewToplevel->isHidden() && !m_Pane->m_PopupBtnTablet->isHidden() &&
               !m_Pane->m_BtnPenLabel->isHidden() && !m_Pane->m_BtnMapLabel->isHidden() &&
               !m_Pane->m_BtnFunctionLabel->isHidden();
    }
    void Post(const platform::NotificationInfo& info) {
        m_Center.Post("OnTabletDriverMessage", "", info);
    }
    // The service's copy of a fixed-size record of the current tablet.
    template <typename Record>
    Record ServiceRecord(int (CAEEventHandler::*get)(Record*)) {
        CAEEventHandler service(m_Channel);
        service.initWithTabletPtr(m_Pane->m_CurrentTablet->m_TargetTabletPtr);
        Record r = ZeroRecord<Record>();
        (service.*get)(&r);
        return r;
    }
    USERSETTINGSCREENMAPINFO ServiceMap() {
        return ServiceRecord(&CAEEventHandler::GetUserSettingScreenMapInfo);
    }
    USERSETTINGWORKAREAINFO ServiceArea() {
        return ServiceRecord(&CAEEventHandler::GetUserSettingWorkAreaInfo);
    }

    // A control list of the service for profile `app`, at its full size.
    template <typename Record, typename Request>
    std::vector<std::uint64_t> ServiceList(std::int32_t app, Request request) {
        std::vector<std::uint64_t> buffer(kMaxPayload / 8, 0);
        auto* r = reinterpret_cast<Record*>(buffer.data());
        r->AppIndex = app;
        r->Count = 16;  // room for the largest list
        const int need = request(r);
        if (need > 0) {
            EXPECT_EQ(m_Channel.receviceLastMsg(buffer.data(), buffer.size() * 8), 0);
        }
        return buffer;
    }
    // Hot cell `i` of group `group` ("HotkeyData", "DialData"…) of profile `app` in the user
    // settings file the service wrote: code, keystroke, program.
    struct FileCell {
        std::int32_t code = -1;
        std::string keys, path;
    };
    FileCell FileHotCell(std::uint16_t product, int app, const char* group, const char* entry) {
        CPropertyListFile file;
        file.SetDriverConfigFileName(
            m_Dir.filePath(QStringLiteral("Library/Preferences/DEVadozu/pelor.UserSetting.plist"))
                .toStdString());
        FileCell c;
        if (!file.Load())
            return c;
        file.SetRootDictionaryName(0x3D5B, product);
        const PlistDict cell = file.OpenSubDictionary(
            entry,
            file.OpenSubDictionary(
                group, file.OpenSubDictionary("AppID" + std::to_string(app), file.DevRootDict())));
        char text[300] = {};
        file.GetIntValue(cell, "ButtonFunction", c.code);
        if (file.GetCStringValue(cell, "KeyStroke", text, sizeof text))
            c.keys = text;
        text[0] = 0;
        if (file.GetCStringValue(cell, "AppPath", text, sizeof text))
            c.path = text;
        return c;
    }
    QByteArray UserFile() {
        QFile f(
            m_Dir.filePath(QStringLiteral("Library/Preferences/DEVadozu/pelor.UserSetting.plist")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The key code of the first key-down a press of express key 0 of the pen display posts.
    int PressExpressKey0(qulonglong device) {
        QFile file(m_Dir.filePath(QStringLiteral("sim.jsonl")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const qint64 start = file.size();
        for (const std::vector<std::uint8_t>& r :
             {std::vector<std::uint8_t>{9, 0x42, 1, 1, 0x01, 0x00, 0x00, 0, 0},
              std::vector<std::uint8_t>{9, 0x42, 1, 0, 0x01, 0x00, 0x00, 0, 0}})
            EXPECT_EQ(Call("Report", {QVariant::fromValue(device), QVariant::fromValue(0u),
                                      QByteArray(reinterpret_cast<const char*>(r.data()),
                                                 static_cast<qsizetype>(r.size()))})
                          .type(),
                      QDBusMessage::ReplyMessage);
        file.seek(start);
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QLatin1String("ev")).toString() == QLatin1String("key") &&
                o.value(QLatin1String("down")).toBool())
                return o.value(QLatin1String("key")).toInt();
        }
        return -1;
    }
    // Types text into a field key by key, as the keyboard would.
    static void Type(QLineEdit* field, const QString& text) {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(field, &press);
        }
    }
    void Shoot(QWidget& w, const char* name) {
        const QString shots = QString::fromLocal8Bit(qgetenv("INK_SCREENSHOT_DIR"));
        if (shots.isEmpty())
            return;
        QDir().mkpath(shots);
        w.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.grab().save(shots + QLatin1Char('/') + QLatin1String(name)));
    }

    QDBusConnection m_Bus = QDBusConnection::sessionBus();
    QTemporaryDir m_Dir;
    platform::qt::DBusEventClient m_Client;
    CAEEventChannel m_Channel{m_Client};
    platform::qt::DBusNotificationCenter m_Center;
    std::unique_ptr<InkPrefs> m_Pane;
    qint64 m_HostPid = 0;
};

TEST_F(PaneControllerTest, TabletsComeAndGoWithTheService) {
    // No tablet at start: only the About label.
    EXPECT_FALSE(TabsShown());
    EXPECT_TRUE(m_Pane->m_TabViewToplevel->isHidden());
    EXPECT_FALSE(m_Pane->m_BtnAboutMeLabel->isHidden());
    EXPECT_EQ(m_Pane->m_CurrentTablet, nullptr);
    EXPECT_EQ(m_Pane->m_PhysicsMonitorList.size(), 2u);
    EXPECT_EQ(m_Pane->m_SystemAllMonitor.m_DisplayRect, QRectF(0, 0, 3200, 1080));

    const qulonglong first = Plug("3d5b_0002.json");
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet != nullptr; }));
    EXPECT_TRUE(TabsShown());
    const DeviceHandle firstHandle = m_Pane->m_CurrentTablet->m_TargetTabletPtr;
    EXPECT_EQ(firstHandle, LastHandle());
    EXPECT_EQ(m_Pane->m_CurrentTablet->m_UsbOemInfo.idProduct, 0x0002);
    ASSERT_GE(m_Pane->m_CurrentTablet->m_AppListCount, 1);
    ASSERT_NE(m_Pane->m_CurrentTablet->m_AppList[0]->PenButton(), nullptr);
    EXPECT_EQ(m_Pane->m_PopupBtnTablet->count(), 1);
    EXPECT_EQ(m_Pane->m_PenPictureName, QStringLiteral("pen01"));

    // A second tablet does not change the current one; removing the current one makes the
    // first remaining current.
    const qulonglong second = Plug("3d5b_1001.json");
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_TabletDeviceList.size() == 2; }));
    EXPECT_EQ(m_Pane->m_CurrentTablet->m_TargetTabletPtr, firstHandle);
    const DeviceHandle secondHandle = m_Pane->m_TabletDeviceList[1]->m_TargetTabletPtr;
    Unplug(first);
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_TabletDeviceList.size() == 1; }));
    ASSERT_NE(m_Pane->m_CurrentTablet, nullptr);
    EXPECT_EQ(m_Pane->m_CurrentTablet->m_TargetTabletPtr, secondHandle);
    EXPECT_EQ(m_Pane->m_PopupBtnTablet->count(), 1);
    EXPECT_EQ(m_Pane->m_PenPictureName, QStringLiteral("pen_monitor"));

    // "msg" in capitals: a removal of an unknown handle changes nothing, of the tablet hides
    // the tabs.
    Post({{"msg", "REMOVETABLET"}, {"TabletPtr", "77"}});
    Settle();
    EXPECT_EQ(m_Pane->m_TabletDeviceList.size(), 1u);
    Post({{"msg", "REMOVETABLET"}, {"TabletPtr", std::to_string(secondHandle)}});
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet == nullptr; }));
    EXPECT_FALSE(TabsShown());
    // And an "addTablet" in capitals brings it back from the service.
    Post({{"msg", "ADDTABLET"}, {"TabletPtr", std::to_string(secondHandle)}});
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet != nullptr; }));
    EXPECT_EQ(m_Pane->m_CurrentTablet->m_UsbOemInfo.idProduct, 0x1001);
    EXPECT_TRUE(TabsShown());
    Unplug(second);
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet == nullptr; }));
}

TEST_F(PaneControllerTest, DisplayNotificationsUpdateAndSendTheScreenMap) {
    Plug("3d5b_0002.json");
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet != nullptr; }));
    CTablet& t = *m_Pane->m_CurrentTablet;

    // A switch to the second display: its bounds go to the service.
    Post({{"msg", "monitorIndexChange"}, {"MonitorNumber", "502"}});
    ASSERT_TRUE(WaitFor([&] { return t.m_UserSettingScreenMapInfo.MonitorId == 502; }));
    USERSETTINGSCREENMAPINFO m = ServiceMap();
    EXPECT_EQ(m.MonitorId, 502u);
    EXPECT_EQ(m.MonitorLeft, 1920);
    EXPECT_EQ(m.MonitorRight, 3200);
    EXPECT_EQ(m.MonitorBottom, 1024);
    EXPECT_EQ(m_Pane->m_PopupBtnScreenMap->currentData().toUInt(), 502u);

    // A switch to a display that does not exist keeps the selection and the record.
    Post({{"msg", "monitorIndexChange"}, {"MonitorNumber", "999"}});
    Settle();
    EXPECT_EQ(m_Pane->m_PopupBtnScreenMap->currentData().toUInt(), 502u);
    EXPECT_EQ(t.m_UserSettingScreenMapInfo.MonitorId, 502u);

    // A display change to "all" on a tablet without a screen takes the union of the displays.
    Post({{"msg", "monitorConfigChange"}, {"MonitorNumber", "0"}});
    ASSERT_TRUE(WaitFor([&] { return t.m_UserSettingScreenMapInfo.MonitorId == 0; }));
    m = ServiceMap();
    EXPECT_EQ(m.MonitorId, 0u);
    EXPECT_EQ(m.MonitorRight, 3200);
    EXPECT_EQ(m.MonitorBottom, 1080);
}

TEST_F(PaneControllerTest, CurveReleaseAndPenButtonsReachTheService) {
    Plug("3d5b_0002.json");
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet != nullptr; }));
    CTablet& t = *m_Pane->m_CurrentTablet;
    CAEEventHandler service(m_Channel);
    service.initWithTabletPtr(t.m_TargetTabletPtr);

    CBezierPressureView& view = *m_Pane->m_BezierPressureView;
    const PointD h1 = view.Curve().Points()[1];
    // A release without a handle sends nothing.
    const USERSETTINGPENINFO before = t.m_UserSettingPenInfo;
    view.MouseDown({-50, -50});
    view.MouseUp();
    EXPECT_EQ(std::memcmp(&before, &t.m_UserSettingPenInfo, sizeof before), 0);
    // Handle 1 to (60, 50) of the 200 x 200 editor.
    view.MouseDown({h1.x + 1, h1.y + 1});
    EXPECT_EQ(view.SelectedCtrlPointIndex(), 1);
    view.MouseDragged({60, 50});
    view.MouseUp();
    EXPECT_EQ(view.SelectedCtrlPointIndex(), -1);
    USERSETTINGPENINFO p = ServiceRecord(&CAEEventHandler::GetUserSettingPenInfo);
    EXPECT_FLOAT_EQ(p.PMiddleX, 0.3f);
    EXPECT_FLOAT_EQ(p.PMiddleY, 0.75f);
    EXPECT_FLOAT_EQ(p.PRight, before.PRight);
    EXPECT_FLOAT_EQ(p.PLeft, before.PLeft);

    // Pressure: a pen at half pressure shows 50, a mouse's 1.0 is ignored, a release is 0.
    m_Pane->m_PenPressureView->PressureEvent(0.5, false);
    EXPECT_EQ(m_Pane->m_ProcessIndicatorCurrentPressure->value(), 50);
    m_Pane->m_PenPressureView->PressureEvent(1.0, false);
    EXPECT_EQ(m_Pane->m_ProcessIndicatorCurrentPressure->value(), 50);
    m_Pane->m_PenPressureView->PressureEvent(0, true);
    EXPECT_EQ(m_Pane->m_ProcessIndicatorCurrentPressure->value(), 0);

    // Upper pen button to "undo": stored, sent, shown.
    m_Pane->MenuSelected(m_Pane->m_PopupBtnPenSecond, 8);
    std::vector<std::uint64_t> buffer((HotCellListSize(kMaxHotCells) + 7) / 8, 0);
    auto* rec = reinterpret_cast<USERSETTINGPENBUTTTON*>(buffer.data());
    rec->Count = static_cast<std::int32_t>(kMaxHotCells);
    const int need = service.GetUserSettingPenButton(rec);  // the reply's size, 3 buttons
    ASSERT_EQ(need, static_cast<int>(HotCellListSize(3)));
    ASSERT_EQ(m_Channel.receviceLastMsg(buffer.data(), static_cast<std::size_t>(need)), 0);
    ASSERT_GE(rec->Count, 3);
    EXPECT_EQ(rec->PenButton[2].ButtonFunction, 8);
    EXPECT_EQ(m_Pane->m_PopupBtnPenSecond->SelectedFunction(), 8);
}

TEST_F(PaneControllerTest, MappingTabPopUpsAndImmediateControls) {
    auto items = [&] {
        std::vector<std::pair<std::string, unsigned>> v;
        for (int i = 0; i < m_Pane->m_PopupBtnScreenMap->count(); ++i)
            v.emplace_back(m_Pane->m_PopupBtnScreenMap->itemText(i).toStdString(),
                           m_Pane->m_PopupBtnScreenMap->itemData(i).toUInt());
        return v;
    };
    const qulonglong pen = Plug("3d5b_1001.json");  // a pen display
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet != nullptr; }));
    using Items = std::vector<std::pair<std::string, unsigned>>;
    EXPECT_EQ(items(), (Items{{"Display0", 501}, {"Display1", 502}}));
    EXPECT_TRUE(m_Pane->m_ModeGroup->isHidden());
    EXPECT_TRUE(m_Pane->m_HandGroup->isHidden());
    EXPECT_FALSE(m_Pane->m_BtnMonitorCalibration->isHidden());
    EXPECT_TRUE(m_Pane->m_MonitorSetGroup->isHidden());
    Unplug(pen);
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet == nullptr; }));

    Plug("3d5b_0002.json");
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet != nullptr; }));
    EXPECT_EQ(items(), (Items{{"All", 0}, {"Part...", 1}, {"Display1", 501}, {"Display2", 502}}));
    EXPECT_FALSE(m_Pane->m_ModeGroup->isHidden());
    EXPECT_TRUE(m_Pane->m_BtnMonitorCalibration->isHidden());
    CTablet& t = *m_Pane->m_CurrentTablet;

    // Mouse mode shows the speed at the stored rate; the slider and the hand are sent.
    m_Pane->m_MatrixModeMouse->click();
    EXPECT_EQ(ServiceArea().TabletWorkMode, 0);
    EXPECT_FALSE(m_Pane->m_MouseRateGroup->isHidden());
    EXPECT_EQ(m_Pane->m_SliderMouseRate->value(), t.m_UserSettingWorkAreaInfo.MouseRate);
    m_Pane->m_SliderMouseRate->setValue(m_Pane->m_SliderMouseRate->value() == 7 ? 8 : 7);
    EXPECT_EQ(ServiceArea().MouseRate, m_Pane->m_SliderMouseRate->value());
    m_Pane->m_MatrixModePen->click();
    EXPECT_EQ(ServiceArea().TabletWorkMode, 1);
    EXPECT_TRUE(m_Pane->m_MouseRateGroup->isHidden());
    m_Pane->m_MatrixHandLeft->click();
    EXPECT_EQ(ServiceArea().TabletWorkOrientation, 180);
    m_Pane->m_MatrixHandRight->click();
    EXPECT_EQ(ServiceArea().TabletWorkOrientation, 0);

    // The second display, then all displays.
    m_Pane->m_PopupBtnScreenMap->setCurrentIndex(3);
    m_Pane->ScreenMapPopupBtnSelect();
    USERSETTINGSCREENMAPINFO m = ServiceMap();
    EXPECT_EQ(m.MonitorId, 502u);
    EXPECT_EQ(m.MonitorLeft, 1920);
    m_Pane->m_PopupBtnScreenMap->setCurrentIndex(0);
    m_Pane->ScreenMapPopupBtnSelect();
    m = ServiceMap();
    EXPECT_EQ(m.MonitorId, 0u);
    EXPECT_EQ(m.MonitorRight, 3200);
}

// The five-target calibration of a pen display's own screen, through the service.
TEST_F(PaneControllerTest, CalibrationWindowTakesFiveTapsOrAKey) {
    Plug("3d5b_1001.json");
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet != nullptr; }));
    USERSETTINGSCREENMAPINFO& m = m_Pane->m_CurrentTablet->m_UserSettingScreenMapInfo;

    m.TabletMonitorModeNumber = 999;  // not a display: no window
    m_Pane->MonitorCalibrationBtnClick();
    EXPECT_EQ(m_Pane->m_CalibrationViewWindow, nullptr);

    m.TabletMonitorModeNumber = 502;
    m_Pane->m_BtnMonitorCalibration->click();
    ASSERT_NE(m_Pane->m_CalibrationViewWindow, nullptr);
    CTabletMonitorCalibrationView* view = m_Pane->m_CalibrationViewWindow.get();
    EXPECT_EQ(view->size(), QSize(1280, 1024));
    view->Tap({640, 512});  // outside the first box: ignored
    EXPECT_EQ(view->CalibIndex(), 0u);
    for (const PointD& p : view->Targets().points)
        view->Tap(p);
    EXPECT_EQ(m_Pane->m_CalibrationViewWindow, nullptr);
    EXPECT_EQ(m_Pane->m_LastCalibration.bCalibrated, 1);
    EXPECT_FLOAT_EQ(m_Pane->m_LastCalibration.kX, 1);
    EXPECT_FLOAT_EQ(m_Pane->m_LastCalibration.kcLY, 1);
    Settle();

    m_Pane->MonitorCalibrationBtnClick();
    ASSERT_NE(m_Pane->m_CalibrationViewWindow, nullptr);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(m_Pane->m_CalibrationViewWindow.get(), &key);
    EXPECT_EQ(m_Pane->m_CalibrationViewWindow, nullptr);
    EXPECT_EQ(m_Pane->m_LastCalibration.bCalibrated, 0);
    Settle();
}

// Rotation of a pen display's own screen through the platform (the simulator's displays).
TEST_F(PaneControllerTest, RotationPopUpRotatesTheOwnDisplay) {
    Plug("3d5b_1001.json");
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet != nullptr; }));
    m_Pane->m_CurrentTablet->m_UserSettingScreenMapInfo.TabletMonitorModeNumber = 502;
    auto rotation = [&](quint32 model) {
        const QDBusReply<QList<platform::qt::DBusDisplay>> r = Call("GetDisplays", {});
        for (const auto& d : r.value())
            if (d.modelNumber == model)
                return d.rotation;
        return -1.0;
    };
    EXPECT_FALSE(QSettings().contains(QStringLiteral("FirstRotate")));
    m_Pane->MonitorOrientationPopupBtnSelect(0);  // the title item does nothing
    EXPECT_EQ(rotation(502), 0);
    m_Pane->m_PopupBtnMonitorOrientation->setCurrentIndex(2);
    m_Pane->MonitorOrientationPopupBtnSelect(2);
    EXPECT_EQ(rotation(502), 90);
    EXPECT_EQ(rotation(501), 0);
    EXPECT_EQ(m_Pane->m_PopupBtnMonitorOrientation->currentIndex(), 0);
    EXPECT_EQ(QSettings().value(QStringLiteral("FirstRotate")).toInt(), 100);
    m_Pane->MonitorOrientationPopupBtnSelect(4);
    EXPECT_EQ(rotation(502), 270);
    Settle();
}

// The portion and work-area dialogs, worked through a stand-in for their modal run.
TEST_F(PaneControllerTest, PortionAndWorkAreaDialogs) {
    Plug("3d5b_0002.json");
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet != nullptr; }));
    CTablet& t = *m_Pane->m_CurrentTablet;
    const std::int32_t width = static_cast<std::int32_t>(t.m_HardwareInfo.Width);
    const QString shots = QString::fromLocal8Bit(qgetenv("INK_SCREENSHOT_DIR"));
    auto shoot = [&](QWidget& w, const char* name) {
        if (shots.isEmpty())
            return;
        QDir().mkpath(shots);
        w.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.grab().save(shots + QLatin1Char('/') + QLatin1String(name)));
    };

    // Work area: the fields clamp, OK stores and sends.
    m_Pane->m_RunModal = [&](QDialog& d) {
        auto& w = dynamic_cast<CWorkAreaSettingPanel&>(d);
        w.FieldInput(kFieldLeft, QStringLiteral("-5"));
        EXPECT_EQ(w.Rect().left, 0);
        w.FieldInput(kFieldRight, QStringLiteral("-5"));
        EXPECT_EQ(w.Rect().right, width);
        w.FieldInput(kFieldRight, QStringLiteral("5000"));
        w.FieldInput(kFieldBottom, QStringLiteral("3000"));
        EXPECT_EQ(w.m_Text[kFieldBottom]->text(), QStringLiteral("3000"));
        shoot(w, "inkprefs-workarea-dialog.png");
        return int(QDialog::Accepted);
    };
    m_Pane->m_PopupBtnWorkArea->setCurrentIndex(1);
    m_Pane->WorkAreaPopupBtnSelect();
    USERSETTINGWORKAREAINFO a = ServiceArea();
    EXPECT_EQ(a.WorkAreaLeft, 0u);
    EXPECT_EQ(a.WorkAreaRight, 5000u);
    EXPECT_EQ(a.WorkAreaBottom, 3000u);

    // A pen capture without pen taps: the two announcements end it with the order error, a
    // third changes nothing; Cancel keeps the record and the pop-up follows it.
    m_Pane->m_RunModal = [&](QDialog& d) {
        auto& w = dynamic_cast<CWorkAreaSettingPanel&>(d);
        w.WorkAreaSelectBtnClick();
        EXPECT_TRUE(w.Selecting());
        Post({{"msg", "workAreaPointComing"}});
        EXPECT_TRUE(WaitFor([&] { return w.m_TooltipText->text() == "right_bottom_area"; }));
        Post({{"msg", "WORKAREAPOINTCOMING"}});
        EXPECT_TRUE(WaitFor([&] { return !w.Selecting(); }));
        EXPECT_EQ(w.m_TooltipText->text(), QStringLiteral("workarea_error_info"));
        const RECT before = w.Rect();
        Post({{"msg", "workAreaPointComing"}});
        Settle();
        EXPECT_EQ(w.m_TooltipText->text(), QStringLiteral("workarea_error_info"));
        const RECT after = w.Rect();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        return int(QDialog::Rejected);
    };
    m_Pane->m_PopupBtnWorkArea->setCurrentIndex(1);
    m_Pane->WorkAreaPopupBtnSelect();
    EXPECT_EQ(ServiceArea().WorkAreaRight, 5000u);
    EXPECT_EQ(m_Pane->m_PopupBtnWorkArea->currentIndex(), 1);
    EXPECT_EQ(m_Pane->m_WorkAreaSetting, nullptr);

    // Portion: the fields clamp to the displays, OK maps the portion (MonitorId 1).
    m_Pane->m_RunModal = [&](QDialog& d) {
        auto& p = dynamic_cast<CScreenMapSettingPanel&>(d);
        EXPECT_EQ(p.Rect().right, 3200);
        p.FieldInput(kFieldLeft, QStringLiteral("-5000"));
        EXPECT_EQ(p.Rect().left, 0);
        p.FieldInput(kFieldRight, QStringLiteral("9999"));
        EXPECT_EQ(p.Rect().right, 3200);
        p.FieldInput(kFieldRight, QStringLiteral("1000"));
        shoot(p, "inkprefs-portion-dialog.png");
        return int(CScreenMapSettingPanel::kOkay);
    };
    m_Pane->m_PopupBtnScreenMap->setCurrentIndex(1);
    m_Pane->ScreenMapPopupBtnSelect();
    USERSETTINGSCREENMAPINFO m = ServiceMap();
    EXPECT_EQ(m.MonitorId, 1u);
    EXPECT_EQ(m.MonitorLeft, 0);
    EXPECT_EQ(m.MonitorRight, 1000);
    EXPECT_EQ(m.MonitorBottom, 1080);

    // Capture on the screens: corners in the wrong order give the error, in order the portion.
    int runs = 0;
    QString prompt;
    m_Pane->m_RunModal = [&](QDialog& d) {
        auto& p = dynamic_cast<CScreenMapSettingPanel&>(d);
        ++runs;
        prompt = p.m_TooltipText->text();
        if (runs == 1 || runs == 2) {
            p.CursorViewBtnClick();
            return int(CScreenMapSettingPanel::kCapture);
        }
        EXPECT_EQ(p.Rect().left, 100);
        EXPECT_EQ(p.Rect().top, 50);
        EXPECT_EQ(p.Rect().right, 900);
        EXPECT_EQ(p.Rect().bottom, 600);
        return int(CScreenMapSettingPanel::kOkay);
    };
    m_Pane->m_PopupBtnScreenMap->setCurrentIndex(1);
    m_Pane->ScreenMapPopupBtnSelect();
    ASSERT_NE(m_Pane->m_CursorViewWindow, nullptr);
    m_Pane->m_CursorViewWindow->Click({900, 600});
    m_Pane->m_CursorViewWindow->Click({100, 50});  // reversed: the dialog shows the error
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(prompt, QStringLiteral("workarea_error_info"));
    ASSERT_NE(m_Pane->m_CursorViewWindow, nullptr);
    m_Pane->m_CursorViewWindow->Click({100, 50});
    m_Pane->m_CursorViewWindow->Click({900, 600});
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(prompt.isEmpty());
    m = ServiceMap();
    EXPECT_EQ(m.MonitorId, 1u);
    EXPECT_EQ(m.MonitorLeft, 100);
    EXPECT_EQ(m.MonitorBottom, 600);
    Settle();
}

TEST_F(PaneControllerTest, TabSwitchingAndScreenshotsOfEveryTab) {
    Plug("3d5b_0002.json");
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet != nullptr; }));
    m_Pane->show();
    EXPECT_EQ(m_Pane->SelectedTabIdentifier(), QStringLiteral("1100"));
    EXPECT_TRUE(m_Pane->m_BtnPenLabel->property("active").toBool());
    // The label of the tab shown changes nothing; the Mapping label still starts a timer.
    m_Pane->PenLabelClick();
    EXPECT_EQ(m_Pane->SelectedTabIdentifier(), QStringLiteral("1100"));
    EXPECT_FALSE(m_Pane->m_ScreenTimer->isActive());
    m_Pane->MapLabelClick();
    EXPECT_EQ(m_Pane->SelectedTabIdentifier(), QStringLiteral("1200"));
    EXPECT_TRUE(m_Pane->m_ScreenTimer->isActive());
    EXPECT_EQ(m_Pane->m_ScreenTimer->interval(), 3000);
    EXPECT_FALSE(m_Pane->m_BtnPenLabel->property("active").toBool());
    EXPECT_TRUE(m_Pane->m_BtnMapLabel->property("active").toBool());
    EXPECT_EQ(qobject_cast<CLabelButton*>(m_Pane->m_BtnMapLabel)->TitleColor(), QColor(Qt::white));
    EXPECT_EQ(qobject_cast<CLabelButton*>(m_Pane->m_BtnPenLabel)->TitleColor(), QColor(Qt::black));
    // The refresh keeps going while the Mapping tab shows and ends after leaving it.
    m_Pane->UpdateScreenImage();
    EXPECT_TRUE(m_Pane->m_ScreenTimer->isActive());
    m_Pane->AboutMeLabelClick();
    m_Pane->UpdateScreenImage();
    EXPECT_FALSE(m_Pane->m_ScreenTimer->isActive());
    EXPECT_EQ(m_Pane->m_TextSoftVersion->text(),
              QString::fromStdString(VersionText(BuiltInVersion())));
    EXPECT_TRUE(m_Pane->m_TextSoftVersion->text().startsWith(QStringLiteral("PELOR V")));

    // The diagnostic and monitor dialogs open and close with OK.
    int dialogs = 0;
    m_Pane->m_RunModal = [&](QDialog& d) {
        ++dialogs;
        d.show();
        const auto buttons = d.findChildren<QPushButton*>();
        EXPECT_EQ(buttons.size(), 1);
        if (!buttons.isEmpty())
            buttons.front()->click();
        EXPECT_EQ(d.result(), int(QDialog::Accepted));
        return d.result();
    };
    m_Pane->m_DiagnosticToolButton->click();
    m_Pane->MonitorSetBtnClick();
    EXPECT_EQ(dialogs, 2);

    // The update button opens the update dialog (the version request goes to a closed port
    // and fails unreported); Cancel ends it with 0.
    qputenv("INK_UPDATE_HOST", "127.0.0.1:9");
    QString shown;
    m_Pane->m_RunModal = [&](QDialog& d) {
        shown = QString::fromLatin1(d.metaObject()->className());
        d.reject();
        return d.result();
    };
    m_Pane->m_CheckUpdateButton->click();
    EXPECT_EQ(shown, QStringLiteral("ink::prefs::CSoftUpdate"));
    EXPECT_EQ(m_Pane->CheckUpdateBtnClick(), 0);
    qunsetenv("INK_UPDATE_HOST");

    const QString out = QString::fromLocal8Bit(qgetenv("INK_SCREENSHOT_DIR"));
    if (out.isEmpty())
        return;
    QDir().mkpath(out);
    const struct {
        void (InkPrefs::*click)();
        const char* file;
    } tabs[] = {{&InkPrefs::PenLabelClick, "inkprefs-pen.png"},
                {&InkPrefs::MapLabelClick, "inkprefs-mapping.png"},
                {&InkPrefs::FunctionLabelClick, "inkprefs-function.png"},
                {&InkPrefs::AboutMeLabelClick, "inkprefs-about.png"}};
    for (const auto& tab : tabs) {
        (m_Pane.get()->*tab.click)();
        QCoreApplication::processEvents();
        const QImage image = m_Pane->grab().toImage();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(out + QLatin1Char('/') + QLatin1String(tab.file)));
    }
}

// Express key 0 of the pen display on the Function tab: each choice reaches the service's
// record and, through the save, the settings file; a cancelled dialog sends nothing.
TEST_F(PaneControllerTest, ExpressKeyChoicesReachTheServiceAndTheSettingsFile) {
    Plug("3d5b_1001.json");
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet != nullptr; }));
    CTablet& t = *m_Pane->m_CurrentTablet;
    CAEEventHandler service(m_Channel);
    service.initWithTabletPtr(t.m_TargetTabletPtr);
    m_Pane->FunctionLabelClick();
    ASSERT_EQ(m_Pane->m_TabViewFunction->currentIndex(), 0);
    ASSERT_GT(m_Pane->m_HotkeyCtrlCount, 0) << "the panel layout lists this model's keys";
    CCustomPopupBtn* key0 = m_Pane->m_HotkeyCtrl[0];
    QLabel* detail0 = m_Pane->m_HotkeyText[0];
    auto serviceKey0 = [&] {
        const auto b = ServiceList<USERSETTINGHOTKEY>(
            0, [&](USERSETTINGHOTKEY* r) { return service.GetUserSettingHotkey(r); });
        return reinterpret_cast<const USERSETTINGHOTKEY*>(b.data())->HotKey[0];
    };

    // What the stand-in for the dialog's modal run does, and what is then stored.
    enum class Work { None, Keys, LongKeys, Program, CancelAfterTyping };
    const struct Case {
        const char* name;
        int code;
        Work work;
        int stored;  // -1: the service's default (whatever it restores)
        const char* keys;
        const char* path;
        bool detailShown;
    } cases[] = {
        {"noaction", 99, Work::None, 99, "", "", false},
        {"keystroke", 7, Work::Keys, 7, "{CTRL}v", "", true},
        {"cancel keeps the keystroke", 7, Work::CancelAfterTyping, 7, "{CTRL}v", "", true},
        {"program", 40, Work::Program, 40, "", "/usr/bin/gimp", true},
        {"keystroke of 100 bytes", 7, Work::LongKeys, 7, "", "", true},
        {"default_value", 100, Work::None, -1, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray fileBefore = UserFile();
        const HOTCELL_STRUCT serviceBefore = serviceKey0();
        const int popupBefore = key0->SelectedFunction();
        int runs = 0;
        m_Pane->m_RunModal = [&](QDialog& d) {
            ++runs;
            if (auto* k = dynamic_cast<CKeyboardSettingPanel*>(&d)) {
                // The dialog opens on the key's keystroke.
                EXPECT_EQ(k->m_KeyboardInputText->text().toStdString(),
                          std::string(serviceBefore.KeyStroke));
                k->ClearBtnClick();
                k->SpecialFunctionPopupBtnSelect(2);  // {CTRL}
                EXPECT_EQ(k->m_SpecialFunction->currentIndex(), 0);
                Type(k->m_KeyboardInputText, QStringLiteral("cx"));
                k->DeleteBtnClick();
                k->DeleteBtnClick();
                EXPECT_EQ(k->m_KeyboardInputText->text(), QStringLiteral("{CTRL}"));
                Type(k->m_KeyboardInputText, QStringLiteral("v"));
                if (c.work == Work::LongKeys)
                    Type(k->m_KeyboardInputText, QString(93, QLatin1Char('k')));  // 100 bytes
                if (c.work == Work::CancelAfterTyping) {
                    Type(k->m_KeyboardInputText, QStringLiteral("zzz"));
                    k->CancelBtnClick();
                } else {
                    k->OkayBtnClick();
                }
            } else if (auto* a = dynamic_cast<CApplicationSettingPanel*>(&d)) {
                a->m_ChooseFile = [](QWidget*) { return QStringLiteral("/usr/bin/gimp"); };
                a->BrowseBtnClick();
                a->OkayBtnClick();
            }
            return d.result();
        };
        ASSERT_TRUE(key0->Choose(c.code));
        EXPECT_EQ(runs, c.work == Work::None ? 0 : 1);
        EXPECT_EQ(m_Pane->m_ClickedPopupBtn, key0);

        const HOTCELL_STRUCT now = serviceKey0();
        if (c.work == Work::CancelAfterTyping) {
            EXPECT_EQ(std::memcmp(&now, &serviceBefore, sizeof now), 0);
            EXPECT_EQ(UserFile(), fileBefore);
            EXPECT_EQ(key0->SelectedFunction(), popupBefore);
        }
        const HOTCELL_STRUCT& pane = t.m_AppList[0]->Hotkey()->HotKey[0];
        EXPECT_EQ(std::memcmp(&now, &pane, sizeof now), 0);
        const FileCell file = FileHotCell(0x1001, 0, "HotkeyData", "KData00");
        EXPECT_EQ(file.code, now.ButtonFunction);
        EXPECT_EQ(key0->SelectedFunction(), now.ButtonFunction);
        if (c.stored < 0) {
            EXPECT_NE(now.ButtonFunction, 100);  // a code of the defaults, never 100 itself
            EXPECT_NE(key0->text(), QString());
            continue;
        }
        EXPECT_EQ(now.ButtonFunction, c.stored);
        EXPECT_STREQ(now.KeyStroke, c.keys);
        EXPECT_STREQ(now.AppPath, c.path);
        EXPECT_EQ(file.keys, c.keys);
        EXPECT_EQ(file.path, c.path);
        EXPECT_EQ(detail0->isHidden(), !c.detailShown);
        if (c.detailShown) {
            EXPECT_EQ(detail0->text(), QString::fromUtf8(*c.keys ? c.keys : c.path));
        }
        EXPECT_EQ(key0->text(), key0->SelectedItem() ? key0->SelectedItem()->text() : QString());
    }
}

// The dial page of a tablet with one dial: a group box per dial, and the two-direction
// keystroke split into its fields and joined with "&".
TEST_F(PaneControllerTest, DialKeystrokesAreSplitAndJoined) {
    Plug("3d5b_0002.json");
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet != nullptr; }));
    CTablet& t = *m_Pane->m_CurrentTablet;
    CAEEventHandler service(m_Channel);
    service.initWithTabletPtr(t.m_TargetTabletPtr);
    m_Pane->FunctionLabelClick();
    m_Pane->m_TabViewFunction->setCurrentIndex(2);
    ASSERT_EQ(m_Pane->m_DialCtrlCount, 4) << "the panel layout lists this model's dial";
    ASSERT_EQ(m_Pane->m_DialBox.size(), 1u);
    EXPECT_EQ(m_Pane->m_DialBox[0]->title(), QString::fromStdString(getString("dial")) + "0");
    // The box frames its dial's pop-ups; the lowest one's detail text, just below the box,
    // is not clipped by it.
    for (CCustomPopupBtn* b : m_Pane->m_DialCtrl)
        EXPECT_TRUE(m_Pane->m_DialBox[0]->geometry().contains(b->geometry())) << b->tag();
    EXPECT_NE(m_Pane->m_DialText[3]->parentWidget(), m_Pane->m_DialBox[0]);
    CCustomPopupBtn* dial1 = m_Pane->m_DialCtrl[1];
    auto serviceCell = [&] {
        const auto b = ServiceList<USERSETTINGDIAL>(
            0, [&](USERSETTINGDIAL* r) { return service.GetUserSettingDial(r); });
        return reinterpret_cast<const USERSETTINGDIAL*>(b.data())->Dial[0].Function[1];
    };

    // New texts typed into both fields, a token into the anticlockwise one.
    m_Pane->m_RunModal = [&](QDialog& d) {
        auto& k = dynamic_cast<CDialKeyboardSettingPanel&>(d);
        EXPECT_EQ(k.m_bAnti, 1);
        k.ClearBtnClick();
        k.SpecialFunctionPopupBtnSelect(20);  // {UP}
        Type(k.m_KeyboardInputText, QStringLiteral("{DOWN}"));
        Shoot(k, "inkprefs-dial-keystroke-dialog.png");
        k.OkayBtnClick();
        return d.result();
    };
    ASSERT_TRUE(dial1->Choose(50));
    HOTCELL_STRUCT cell = serviceCell();
    EXPECT_EQ(cell.ButtonFunction, 50);
    EXPECT_STREQ(cell.KeyStroke, "{UP}&{DOWN}");
    EXPECT_EQ(m_Pane->m_DialText[1]->text(), QStringLiteral("{UP}&{DOWN}"));
    EXPECT_FALSE(m_Pane->m_DialText[1]->isHidden());
    EXPECT_EQ(dial1->SelectedFunction(), 50);

    // Again: the fields show the two halves; once the anticlockwise edit ends the buttons work
    // on the clockwise field, whose clearing leaves a lone "&" at the end.
    m_Pane->m_RunModal = [&](QDialog& d) {
        auto& k = dynamic_cast<CDialKeyboardSettingPanel&>(d);
        EXPECT_EQ(k.m_AntiKeyboardInputText->text(), QStringLiteral("{UP}"));
        EXPECT_EQ(k.m_KeyboardInputText->text(), QStringLiteral("{DOWN}"));
        k.AntiKeyboardTextFieldInput();
        EXPECT_EQ(k.m_bAnti, 0);
        k.ClearBtnClick();
        k.OkayBtnClick();
        return d.result();
    };
    ASSERT_TRUE(dial1->Choose(50));
    cell = serviceCell();
    EXPECT_STREQ(cell.KeyStroke, "{UP}&");
    EXPECT_EQ(FileHotCell(0x0002, 0, "DialData", "DData01").keys, "{UP}&");

    // A dial code without texts hides the detail.
    ASSERT_TRUE(dial1->Choose(52));
    EXPECT_EQ(serviceCell().ButtonFunction, 52);
    EXPECT_STREQ(serviceCell().KeyStroke, "");
    EXPECT_TRUE(m_Pane->m_DialText[1]->isHidden());
    EXPECT_EQ(dial1->text(), QString::fromStdString(getString("zoom")));
}

// Adding, selecting and removing applications on the strip, and the profile that an express
// key then plays for the application in front.
TEST_F(PaneControllerTest, ApplicationListAndTheFrontApplicationsProfile) {
    const qulonglong device = Plug("3d5b_1001.json");
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet != nullptr; }));
    CTablet& t = *m_Pane->m_CurrentTablet;
    CAEEventHandler service(m_Channel);
    service.initWithTabletPtr(t.m_TargetTabletPtr);
    m_Pane->FunctionLabelClick();
    CCustomCollectView& strip = *m_Pane->m_ViewAppList;
    ASSERT_EQ(t.m_AppListCount, 1);
    EXPECT_EQ(strip.Label(0), QString::fromStdString(getString("allapp")));
    EXPECT_FALSE(m_Pane->m_AppMinus->isEnabled());

    // Express key 0 types "a" (key 0) for every application.
    auto assign = [&](const char* keys) {
        m_Pane->m_RunModal = [&](QDialog& d) {
            auto& k = dynamic_cast<CKeyboardSettingPanel&>(d);
            k.ClearBtnClick();
            Type(k.m_KeyboardInputText, QString::fromLatin1(keys));
            k.OkayBtnClick();
            return d.result();
        };
        ASSERT_GT(m_Pane->m_HotkeyCtrlCount, 0);
        ASSERT_TRUE(m_Pane->m_HotkeyCtrl[0]->Choose(7));
    };
    assign("a");

    // This test program, picked from the running processes, gets "b" (key 11).
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    m_Pane->m_RunModal = [&](QDialog& d) {
        auto& chooser = dynamic_cast<CSelectApplicationPanel&>(d);
        const int row = static_cast<int>(chooser.m_AppList.indexOf(self));
        EXPECT_GE(row, 0) << self.toStdString() << " among the running processes";
        EXPECT_EQ(chooser.m_TableView->rowCount(), chooser.m_AppList.size());
        chooser.AppListSelect(row);
        EXPECT_EQ(chooser.m_TooltipText->text(), self);
        Shoot(chooser, "inkprefs-application-chooser.png");
        chooser.OkayBtnClick();
        return d.result();
    };
    m_Pane->ApplistAddBtnClick();
    ASSERT_EQ(t.m_AppListCount, 2);
    EXPECT_EQ(t.m_ApplistCurrentIndex, 1);
    EXPECT_TRUE(m_Pane->m_AppMinus->isEnabled());
    EXPECT_EQ(strip.Label(0), QString::fromStdString(getString("others")));
    EXPECT_EQ(strip.Label(1), self);
    assign("b");

    // A second application through the file chooser, added while the first is selected: it
    // starts with entry 0's actions. Cancel first changes nothing.
    m_Pane->m_RunModal = [&](QDialog& d) {
        return dynamic_cast<CSelectApplicationPanel&>(d).result();
    };
    m_Pane->ApplistAddBtnClick();
    EXPECT_EQ(t.m_AppListCount, 2);
    m_Pane->m_RunModal = [&](QDialog& d) {
        auto& chooser = dynamic_cast<CSelectApplicationPanel&>(d);
        chooser.m_ChooseFile = [](QWidget*) { return QStringLiteral("/opt/paint/paint"); };
        chooser.BrowseBtnClick();
        chooser.OkayBtnClick();
        return d.result();
    };
    m_Pane->ApplistAddBtnClick();
    ASSERT_EQ(t.m_AppListCount, 3);
    EXPECT_EQ(strip.Label(2), QStringLiteral("/opt/paint/paint"));
    auto serviceKey0 = [&](std::int32_t app) {
        const auto b = ServiceList<USERSETTINGHOTKEY>(
            app, [&](USERSETTINGHOTKEY* r) { return service.GetUserSettingHotkey(r); });
        return std::string(
            reinterpret_cast<const USERSETTINGHOTKEY*>(b.data())->HotKey[0].KeyStroke);
    };
    EXPECT_EQ(serviceKey0(2), "a");
    EXPECT_EQ(serviceKey0(1), "b");
    EXPECT_EQ(m_Pane->m_HotkeyText[0]->text(), QStringLiteral("a"));  // the page shows entry 2

    // The service plays the profile of the application in front.
    Call("SetFrontApplication", {self});
    EXPECT_EQ(PressExpressKey0(device), 11);
    Call("SetFrontApplication", {QStringLiteral("Terminal")});
    EXPECT_EQ(PressExpressKey0(device), 0);

    // The strip's arrows stop at the ends; a click on slot 1 selects it.
    m_Pane->AppMoveRightBtnClick();
    EXPECT_EQ(t.m_ApplistCurrentIndex, 2);
    for (int i = 0; i < 3; ++i)
        m_Pane->AppMoveLeftBtnClick();
    EXPECT_EQ(t.m_ApplistCurrentIndex, 0);
    const FrameD slot1 = strip.AppRect().at(1);
    strip.MouseDown({slot1.x + 5, slot1.y + 20});
    EXPECT_EQ(t.m_ApplistCurrentIndex, 1);
    EXPECT_EQ(m_Pane->m_HotkeyText[0]->text(), QStringLiteral("b"));

    // Removing entry 1: the former entry 2 moves to index 1 in every record, entry 0 is
    // selected, and this program falls back to entry 0's action.
    m_Pane->m_AppMinus->click();
    ASSERT_EQ(t.m_AppListCount, 2);
    EXPECT_EQ(t.m_ApplistCurrentIndex, 0);
    EXPECT_FALSE(m_Pane->m_AppMinus->isEnabled());
    CAppEntry& moved = *t.m_AppList[1];
    EXPECT_STREQ(moved.m_AppName.AppPath, "/opt/paint/paint");
    for (const std::int32_t index :
         {moved.PenButton()->AppIndex, moved.Hotkey()->AppIndex, moved.Softkey()->AppIndex,
          moved.Dial()->AppIndex, moved.Touch()->AppIndex})
        EXPECT_EQ(index, 1);
    std::vector<std::uint64_t> apps(kMaxPayload / 8, 0);
    const int need =
        service.GetUserSettingAppList(reinterpret_cast<USERSETTINGAPPLIST*>(apps.data()));
    if (need > 0) {
        ASSERT_EQ(m_Channel.receviceLastMsg(apps.data(), apps.size() * 8), 0);
    }
    const auto* list = reinterpret_cast<const USERSETTINGAPPLIST*>(apps.data());
    EXPECT_EQ(list->AppCount, 2);
    EXPECT_STREQ(reinterpret_cast<const APP_ENTRY*>(
                     reinterpret_cast<const std::uint8_t*>(apps.data()) + 12 + sizeof(APP_ENTRY))
                     ->AppName,
                 "/opt/paint/paint");
    EXPECT_EQ(serviceKey0(1), "a");
    EXPECT_EQ(FileHotCell(0x1001, 1, "HotkeyData", "KData00").keys, "a");
    Call("SetFrontApplication", {self});
    EXPECT_EQ(PressExpressKey0(device), 0);
}

// A tablet without express keys, dial or touch pad shows no Function content; a model with
// every kind of control gets all four sub-pages, rendered with the three dialogs.
TEST_F(PaneControllerTest, FunctionSubPagesAndDialogScreenshots) {
    const qulonglong bare = Plug("3d5b_0001.json");
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet != nullptr; }));
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_Pane->m_ViewAppList, m_Pane->m_TabViewFunction, m_Pane->m_AppAdd, m_Pane->m_AppMinus,
             m_Pane->m_AppLeft, m_Pane->m_AppRight})
        EXPECT_TRUE(w->isHidden());
    Unplug(bare);
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet == nullptr; }));

    Plug("3d5b_1004.json");
    ASSERT_TRUE(WaitFor([&] { return m_Pane->m_CurrentTablet != nullptr; }));
    CTablet& t = *m_Pane->m_CurrentTablet;
    EXPECT_FALSE(m_Pane->m_TabViewFunction->isHidden());
    m_Pane->show();
    m_Pane->FunctionLabelClick();
    // Every page has its controls (as many as layout and record both have), names and the
    // detail texts of the codes that carry one.
    const struct {
        qint64 count;
        std::size_t layout;
        int elements;
    } pages[] = {
        {m_Pane->m_HotkeyCtrlCount, t.m_HotkeyControl.size(), t.m_AppList[0]->Hotkey()->Count},
        {m_Pane->m_SoftkeyCtrlCount, t.m_SoftkeyControl.size(), t.m_AppList[0]->Softkey()->Count},
        {m_Pane->m_DialCtrlCount, t.m_DialControl.size(), 4 * t.m_AppList[0]->Dial()->Count},
        {m_Pane->m_TouchGestureCtrlCount, t.m_TouchGestureControl.size(),
         t.m_AppList[0]->Touch()->Count},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(pages[i].count, 0);
        EXPECT_EQ(static_cast<std::size_t>(pages[i].count),
                  std::min(pages[i].layout, static_cast<std::size_t>(pages[i].elements)) /
                      (i == 2 ? 4 : 1) * (i == 2 ? 4 : 1));
    }
    ASSERT_EQ(m_Pane->m_DialBox.size(), 2u);
    EXPECT_EQ(m_Pane->m_DialBox[1]->title(), QString::fromStdString(getString("dial")) + "1");
    ASSERT_FALSE(m_Pane->m_TouchGestureTitle.empty());
    EXPECT_EQ(m_Pane->m_TouchGestureTitle[0]->text().toStdString(),
              t.m_TouchGestureControl[0].Name);
    EXPECT_FALSE(m_Pane->m_TextFieldTouchGesture->isHidden());
    for (std::size_t i = 0; i < m_Pane->m_HotkeyCtrl.size(); ++i) {
        const HOTCELL_STRUCT& h = t.m_AppList[0]->Hotkey()->HotKey[i];
        EXPECT_EQ(m_Pane->m_HotkeyCtrl[i]->SelectedFunction(),
                  m_Pane->m_HotkeyCtrl[i]->FindItem(h.ButtonFunction) ? h.ButtonFunction : 0);
        EXPECT_EQ(m_Pane->m_HotkeyText[i]->isHidden(),
                  h.ButtonFunction != 7 && h.ButtonFunction != 40 && h.ButtonFunction != 50);
    }
    // The default button restores the page from the service.
    m_Pane->m_HotkeyCtrl[0]->Choose(99);
    m_Pane->m_TabViewFunction->setCurrentIndex(0);
    m_Pane->m_HotkeyDefButton->click();
    EXPECT_NE(t.m_AppList[0]->Hotkey()->HotKey[0].ButtonFunction, 99);

    const char* files[] = {"inkprefs-function-hotkeys.png", "inkprefs-function-softkeys.png",
                           "inkprefs-function-dial.png", "inkprefs-function-touch.png"};
    for (int i = 0; i < 4; ++i) {
        m_Pane->m_TabViewFunction->setCurrentIndex(i);
        Shoot(*m_Pane, files[i]);
    }
    CKeyboardSettingPanel keys(m_Pane.get());
    HOTCELL_STRUCT h = ZeroRecord<HOTCELL_STRUCT>();
    std::strcpy(h.KeyStroke, "{CTRL}{SHIFT}s");
    keys.setHotcellStruct(h);
    keys.windowDidLoad();
    Shoot(keys, "inkprefs-keystroke-dialog.png");
    CApplicationSettingPanel program(m_Pane.get());
    std::strcpy(h.AppPath, "/usr/bin/gimp");
    program.setHotcellStruct(h);
    program.windowDidLoad();
    EXPECT_EQ(program.m_AppPathTextField->text(), QStringLiteral("/usr/bin/gimp"));
    Shoot(program, "inkprefs-program-dialog.png");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("inkdriver"));
    QApplication::setApplicationName(QStringLiteral("InkPrefs"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
