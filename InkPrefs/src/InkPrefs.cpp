/*
 * Runs the preferences window for graphics tablets: it builds the tabs, starts the background
 * service if needed, and keeps the tablet and display lists current from the service's messages.
 * Construction only creates widgets; mainViewDidLoad must follow to load data. m_CurrentTablet is
 * null or points into m_TabletDeviceList, and CurrentTabletChange refills the pages from it. A
 * control on the Mapping tab changes that tablet's local record, sends it through
 * m_AEEventHandler, usually has it saved, and redraws the preview. Displays come from the
 * simulator over D-Bus, from X11 or from Qt, and the screen map, rotation and calibration work on
 * that one list.
 */
#include "InkPrefs.h"

#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ActionMenus.h"
#include "AreaDialogs.h"
#include "Artwork.h"
#include "FunctionTab.h"
#include "PaneViews.h"
#include "inkprefs/MappingMath.h"
#include "inkprefs/update/SoftUpdate.h"
#include "platform/common/IniConfig.h"
#include "platform/qt/DBusNames.h"
#include "platform/qt/DBusTypes.h"
#include "platform/qt/QtRunLoop.h"
#ifdef INK_PREFS_X11
#include "platform/linux/X11Desktop.h"
#include "platform/linux/XRandRRotation.h"
#endif

#include "UiText.h"

namespace ink::prefs {

namespace {

// Milliseconds between two refreshes of the screen pictures while the Mapping tab is showing.
constexpr int kScreenRefreshMs = 3000;

// Describes one tab. The id becomes the page's "identifier" property and is what SelectTab
// searches for, title is a key for the S() text lookup, and image is the base name to which
// SetLabel adds its suffix.
struct TabInfo {
    const char* id;
    const char* title;
    const char* image;
};
// The order is shared with the label array in SelectTab and with the label and page arrays in
// BuildWindow, so an entry can only be moved together with those. The ids are also repeated as
// literals in the label click handlers and in UpdateScreenImage.
constexpr TabInfo kTabs[] = {{"1100", "Pen", "label_pen"},
                             {"1200", "Mapping", "label_screen"},
                             {"1300", "Function", "label_hotkey"},
                             {"1400", "About", "label_about"}};

}  // namespace

int BuiltInVersion() {
    return INK_VERSION_MAJOR * 1000 + INK_VERSION_MINOR * 100 + INK_VERSION_PATCH * 10 +
           INK_VERSION_TWEAK;
}

// The simulator choice is made first because it decides whether an X connection is opened at all,
// and later where displays and screenshots come from. BuildWindow comes last and leaves the pages
// without tablet data.
InkPrefs::InkPrefs(QWidget* parent) : QWidget(parent) {
    m_bSimulated = qEnvironmentVariable("INK_PLATFORM") == QLatin1String("sim");
#ifdef INK_PREFS_X11
    if (!m_bSimulated) {
        // The connection is given the run loop by reference, so the loop has to exist first. A
        // connection that failed is dropped at once; from then on a non-null m_X11 means a usable
        // one, and SystemDisplays falls through to Qt's screens when it is null.
        m_X11Loop = std::make_unique<platform::qt::QtRunLoop>();
        m_X11 = std::make_shared<platform::linux_backend::X11Connection>(*m_X11Loop);
        if (!m_X11->Connected())
            m_X11.reset();
    }
#endif
    BuildWindow();
}

InkPrefs::~InkPrefs() = default;

// Opens the full-screen calibration view over the tablet's own display, found by matching
// TabletMonitorModeNumber with the model numbers in the display list. CalibrationFinish takes the
// view down again.
void InkPrefs::MonitorCalibrationBtnClick() {
    // An existing view means that a calibration is in progress, so a second click is ignored.
    if (!m_CurrentTablet || m_CalibrationViewWindow)
        return;
    m_CurrentTablet->m_AEEventHandler.StartMonitorCalibration();
    const quint32 own = m_CurrentTablet->m_UserSettingScreenMapInfo.TabletMonitorModeNumber;
    const auto it = std::find_if(m_PhysicsMonitorList.begin(), m_PhysicsMonitorList.end(),
                                 [&](const CScreen& s) { return s.m_DisplayModelNumber == own; });
    if (it == m_PhysicsMonitorList.end())
        return;
    const QRect bounds = it->m_DisplayRect.toRect();
    // The view gets the display's size and is then moved to its corner in desktop coordinates,
    // since the tablet's display need not start at 0,0. For a display at 1920,0 of 1280 by 800,
    // the view is 1280 by 800 and moves to 1920,0.
    m_CalibrationViewWindow = std::make_unique<CTabletMonitorCalibrationView>(this, bounds.size());
    m_CalibrationViewWindow->move(bounds.topLeft());
    m_CalibrationViewWindow->show();
    m_CalibrationViewWindow->raise();
    m_CalibrationViewWindow->activateWindow();
}

// Returns 0 on success and another value on failure. With X11 this is the RandR call's own result;
// -1 means that no rotation service exists, -2 that the simulator's displays could not be read,
// and -3 that they could not be written back.
int InkPrefs::RotateDisplay(const CScreen& screen, double degrees) {
    if (!m_bSimulated) {
#ifdef INK_PREFS_X11
        if (m_X11) {
            // The display id is the X monitor's name atom.
            const int error =
                platform::linux_backend::XRandRSetRotation(screen.m_DisplayID, degrees);
            // The cached desktop layout is read again whether or not the rotation succeeded,
            // before the result is passed on.
            m_X11->Refresh();
            return error;
        }
#endif
        return -1;  // no display service that can rotate
    }
    // The simulator takes the whole display list at once, so this is a read, change and write
    // back: GetDisplays fetches the list, the matching id gets the new angle, and SetDisplays
    // returns it with the other entries as they were. Each call blocks the window for up to 5
    // seconds.
    const QString host = QLatin1String(platform::qt::kBusNamePrefix) + QLatin1String("InkHost");
    QDBusMessage get = QDBusMessage::createMethodCall(
        host, QLatin1String(platform::qt::kSimulatorPath),
        QLatin1String(platform::qt::kSimulatorInterface), QStringLiteral("GetDisplays"));
    const QDBusReply<QList<platform::qt::DBusDisplay>> reply =
        QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    if (!reply.isValid())
        return -2;
    QList<platform::qt::DBusDisplay> displays = reply.value();
    for (platform::qt::DBusDisplay& d : displays)
        if (d.id == screen.m_DisplayID)
            d.rotation = degrees;
    QDBusMessage set = QDBusMessage::createMethodCall(
        host, QLatin1String(platform::qt::kSimulatorPath),
        QLatin1String(platform::qt::kSimulatorInterface), QStringLiteral("SetDisplays"));
    set.setArguments({QVariant::fromValue(displays)});
    const QDBusMessage done = QDBusConnection::sessionBus().call(set, QDBus::Block, 5000);
    return done.type() == QDBusMessage::ReplyMessage ? 0 : -3;
}

// Handles the rotation pop-up, which works as a menu of commands and not as a display of the
// current angle. Row 0 is its "Rotate" caption, and the pop-up returns to it before anything else,
// so the same angle can be picked again and an early return leaves no angle showing.
void InkPrefs::MonitorOrientationPopupBtnSelect(int index) {
    {
        const QSignalBlocker block(m_PopupBtnMonitorOrientation);
        m_PopupBtnMonitorOrientation->setCurrentIndex(0);
    }
    if (index < 1 || index > 4 || m_PhysicsMonitorList.empty() || !m_CurrentTablet)
        return;
    // Only the tablet's own display is turned, not the one the pen is mapped to. An id of
    // 0xFFFFFFFF is treated as no usable display.
    const quint32 own = m_CurrentTablet->m_UserSettingScreenMapInfo.TabletMonitorModeNumber;
    const auto it = std::find_if(m_PhysicsMonitorList.begin(), m_PhysicsMonitorList.end(),
                                 [&](const CScreen& s) { return s.m_DisplayModelNumber == own; });
    if (it == m_PhysicsMonitorList.end() || it->m_DisplayID == 0xFFFFFFFFu)
        return;
    // Rows 1 to 4 stand for 0, 90, 180 and 270 degrees; row 3 gives 90 * (3 - 1) = 180.
    const double degrees = 90.0 * (index - 1);
    const int error = RotateDisplay(*it, degrees);
    if (error != 0) {
        std::fprintf(stderr, "InkPrefs: display rotation: error %d\n", error);
        return;
    }
    // The first rotation ever is asked for twice (some displays take only the second).
    QSettings settings;
    // Only the presence of the key is tested, not its value. It is written after a first rotation
    // that succeeded, so a failed attempt leaves the double request for the next try.
    if (!settings.contains(QStringLiteral("FirstRotate"))) {
        settings.setValue(QStringLiteral("FirstRotate"), 100);
        RotateDisplay(*it, degrees);
    }
}

// Called when the calibration view is done. The result is copied into m_LastCalibration first, and
// the service call is given the address of that member instead of the caller's record.
void InkPrefs::CalibrationFinish(const USERSETTINGCALIBRATIONINFO& info) {
    m_LastCalibration = info;
    if (m_CalibrationViewWindow) {
        // Deletion waits for the event loop, so hiding is what takes the view off the screen
        // immediately. release() also empties the pointer, which lets MonitorCalibrationBtnClick
        // open a new view.
        m_CalibrationViewWindow->hide();
        // The view is still on the call stack: drop it once the event loop is back.
        m_CalibrationViewWindow.release()->deleteLater();
    }
    if (m_CurrentTablet)
        m_CurrentTablet->m_AEEventHandler.EndMonitorCalibration(&m_LastCalibration);
}

// The order matters. The service must be up before it is asked for tablets; InitClassFields loads
// the panel layout that MakeTablet passes on and the menus that the pen tab copies; and the
// display list must be filled before the first tablet is shown, because InitMapTabView makes its
// pop-up rows from it.
void InkPrefs::mainViewDidLoad() {
    DecideTouchDriverCenter();
    InitClassFields();
    InitNotificationServer();
    GetMonitorInfo();
    GetTabletDeviceInSystem();
}

// Makes sure the background service is running. Returns 1 if it was already there and 0 otherwise,
// also when the start failed, so 0 does not tell that the service is available.
int InkPrefs::DecideTouchDriverCenter() {
    if (m_EventClient.IsRunning(CAEEventChannel::kServiceName))
        return 1;
    // HOST_PROGRAM in the configuration replaces the default path below the Ink root.
    platform::common::IniConfig config;
    const QString program = QString::fromStdString(
        config.Get("HOST_PROGRAM",
                   platform::common::InkRoot() + "/Library/Application Support/DEVadozu/InkHost"));
    // The service outlives this window; its output goes nowhere rather than into a terminal
    // or pipe that the window was started from.
    QProcess host;
    host.setProgram(program);
    host.setStandardOutputFile(QProcess::nullDevice());
    host.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    // A detached process is not tied to the QProcess object, so the local variable may go out of
    // scope while the service keeps running.
    if (host.startDetached(&pid)) {
        m_StartedHostPid = pid;
        // The service answers once it owns its name; a slow start is waited for, a failed
        // one is not.
        QDeadlineTimer deadline(5000);
        // Polls every 20 ms for at most 5 seconds. This runs on the calling thread, so the window
        // does not respond during the wait; when the time is up the start-up simply goes on.
        while (!m_EventClient.IsRunning(CAEEventChannel::kServiceName) && !deadline.hasExpired())
            QThread::msleep(20);
    }
    return 0;
}

// Puts the controller into its state without tablets and gives the views their back pointer. The
// widgets from BuildWindow must already exist.
void InkPrefs::InitClassFields() {
    m_TabletDeviceList.clear();
    m_TabletDeviceList.reserve(10);
    m_CurrentTablet = nullptr;
    m_SystemAllMonitor = CScreen{};
    m_SystemAllMonitor.m_DisplayName = S("Full Monitor");
    m_PhysicsMonitorList.clear();
    m_PenPressureView->SetAppObject(this);
    m_MappingPreview->SetAppObject(this);
    SetLabel(m_BtnPenLabel, true);
    // The shared action menus; an item chosen in any pop-up's copy comes to MenuSelected.
    const auto selected = [this](QAction* item) { MenuSelected(item); };
    // Deleting a null pointer does nothing, so the first call is fine, and a repeated call
    // replaces the menus instead of piling up copies under this window.
    delete m_HotKeyMenu;
    delete m_DialMenu;
    m_HotKeyMenu = BuildActionMenu(HotKeyMenuItems(), selected, this);
    m_DialMenu = BuildActionMenu(DialMenuItems(), selected, this);
    m_HotkeyCtrlCount = m_SoftkeyCtrlCount = m_DialCtrlCount = m_TouchGestureCtrlCount = 0;
    // The layout is a resource built into the program. If it cannot be opened, m_PropertyListFile
    // is left as it was and start-up continues.
    QFile layout(QStringLiteral(":/inkprefs/layout_panel.plist"));
    if (layout.open(QIODevice::ReadOnly))
        m_PropertyListFile.LoadFromBytes(layout.readAll().toStdString());
    QPalette blue = m_CheckUpdateButton->palette();
    blue.setColor(QPalette::ButtonText, QColor::fromRgbF(0, 0, 1, 1));
    m_CheckUpdateButton->setPalette(blue);
    m_DiagnosticToolButton->setPalette(blue);
}

// Sets up the channel's notification event and routes each "OnTabletDriverMessage" to the member
// function, dropping the two string arguments. The callback captures this and therefore relies on
// the window outliving the observation.
void InkPrefs::InitNotificationServer() {
    m_Channel.InitNotificationEvent();
    m_Notifications.Observe(
        "OnTabletDriverMessage",
        [this](const std::string&, const std::string&, const platform::NotificationInfo& info) {
            OnTabletDriverMessage(info);
        });
}

// Turns a raw notification into a kind and arguments, then hands it to one handler. For tablet
// messages arg1 is the device handle, for monitor messages it is a display model number.
void InkPrefs::OnTabletDriverMessage(const platform::NotificationInfo& info) {
    const ParsedMessage m = ParseTabletDriverMessage(info);
    switch (m.kind) {
        case PaneMessage::AddTablet:
            TabletDeviceAdded(static_cast<DeviceHandle>(m.arg1));
            break;
        case PaneMessage::RemoveTablet:
            TabletDeviceRemoved(static_cast<DeviceHandle>(m.arg1));
            break;
        case PaneMessage::MonitorIndexChange:
            DisplayIndexChanged(static_cast<quint32>(m.arg1));
            break;
        case PaneMessage::MonitorConfigChange:
            DisplayConfigChanged(static_cast<quint32>(m.arg1));
            break;
        // The work-area dialog exists only while WorkAreaPopupBtnSelect is running it, so a point
        // that arrives at another time is dropped.
        case PaneMessage::WorkAreaPointComing:
            if (m_WorkAreaSetting)
                m_WorkAreaSetting->WorkAreaPointComing();
            break;
        case PaneMessage::DialFunctionChanged:  // nothing to show in the GUI
        case PaneMessage::None:
            break;
    }
}

// Creates the object for a device and applies the panel layout to it, but does not list it; the
// caller adds it to both the pop-up and m_TabletDeviceList.
std::unique_ptr<CTablet> InkPrefs::MakeTablet(DeviceHandle handle) {
    // A service that was started after this window needs its request event.
    if (!m_Channel.HasRequestEvent())
        m_Channel.InitClientHandler();
    auto tablet = std::make_unique<CTablet>(m_Channel, handle);
    tablet->GetTableSettingPanelLayout(m_PropertyListFile);
    return tablet;
}

// Rebuilds the tablet list from the service. Pop-up row i and m_TabletDeviceList[i] must stand for
// the same tablet, because TabletPopupBtnSelect uses the row as an index; both are therefore
// cleared and filled in step here.
void InkPrefs::GetTabletDeviceInSystem() {
    const std::int32_t count = m_Channel.GetDeviceConnected();
    m_PopupBtnTablet->clear();
    // Clearing destroys the tablets, so m_CurrentTablet may not be used between here and its new
    // assignment after the loop.
    m_TabletDeviceList.clear();
    for (std::int32_t i = 0; i < count; ++i) {
        auto tablet = MakeTablet(m_Channel.GetDevicePtr(i));
        m_PopupBtnTablet->addItem(QString::fromStdString(tablet->ProductName()));
        m_TabletDeviceList.push_back(std::move(tablet));
    }
    m_CurrentTablet = m_TabletDeviceList.empty() ? nullptr : m_TabletDeviceList.front().get();
    CurrentTabletChange();
}

// Appends a newly connected tablet. The one being edited stays selected; only when there was none
// does the list's first tablet become current and the tabs appear. Growing the vector moves the
// owning pointers but not the tablets, so m_CurrentTablet stays valid.
void InkPrefs::TabletDeviceAdded(DeviceHandle handle) {
    auto tablet = MakeTablet(handle);
    m_PopupBtnTablet->addItem(QString::fromStdString(tablet->ProductName()));
    m_TabletDeviceList.push_back(std::move(tablet));
    if (!m_CurrentTablet) {
        m_CurrentTablet = m_TabletDeviceList.front().get();
        CurrentTabletChange();
    }
}

// Drops a disconnected tablet by its handle; an unknown handle is ignored. If another tablet was
// being edited, its pages stay as they are.
void InkPrefs::TabletDeviceRemoved(DeviceHandle handle) {
    const auto it = std::find_if(m_TabletDeviceList.begin(), m_TabletDeviceList.end(),
                                 [&](const auto& t) { return t->m_TargetTabletPtr == handle; });
    if (it == m_TabletDeviceList.end())
        return;
    // This has to be found out before the erase, which destroys the tablet. The pop-up row is also
    // removed first, while the iterator still gives its position.
    const bool wasCurrent = it->get() == m_CurrentTablet;
    m_PopupBtnTablet->removeItem(static_cast<int>(it - m_TabletDeviceList.begin()));
    m_TabletDeviceList.erase(it);
    if (wasCurrent) {
        m_CurrentTablet = m_TabletDeviceList.empty() ? nullptr : m_TabletDeviceList.front().get();
        CurrentTabletChange();
    }
}

// Brings the window in line with m_CurrentTablet. Without a tablet the tabs are hidden and the
// function stops; otherwise all four pages are refilled, including the hidden ones, so that
// changing tabs later only has to switch pages.
void InkPrefs::CurrentTabletChange() {
    const bool shown = m_CurrentTablet != nullptr;
    m_TabViewToplevel->setVisible(shown);
    m_PopupBtnTablet->setVisible(shown);
    m_BtnPenLabel->setVisible(shown);
    m_BtnMapLabel->setVisible(shown);
    m_BtnFunctionLabel->setVisible(shown);
    if (!shown)
        return;
    const auto it = std::find_if(m_TabletDeviceList.begin(), m_TabletDeviceList.end(),
                                 [&](const auto& t) { return t.get() == m_CurrentTablet; });
    {
        const QSignalBlocker block(m_PopupBtnTablet);
        m_PopupBtnTablet->setCurrentIndex(static_cast<int>(it - m_TabletDeviceList.begin()));
    }
    InitPenTabView();
    InitMapTabView();
    InitFunctionTabView();
    InitAboutmeTabView();
}

// Makes the tablet in the chosen row current. The range check also covers -1, which a combo box
// uses for no selection.
void InkPrefs::TabletPopupBtnSelect(int index) {
    if (index < 0 || index >= static_cast<int>(m_TabletDeviceList.size()))
        return;
    m_CurrentTablet = m_TabletDeviceList[static_cast<std::size_t>(index)].get();
    CurrentTabletChange();
}

// ---- displays ----

std::vector<CScreen> InkPrefs::SystemDisplays() const {
    // Three sources are tried: the simulator alone when it is enabled, then X11 if it reports at
    // least one display, then Qt's screens. Each stops at kMaxMonitors and sets m_Index to the
    // position in the list. A simulator that does not answer gives an empty list, with no fall
    // back to the real screens.
    std::vector<CScreen> list;
    if (m_bSimulated) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QLatin1String(platform::qt::kBusNamePrefix) + QLatin1String("InkHost"),
            QLatin1String(platform::qt::kSimulatorPath),
            QLatin1String(platform::qt::kSimulatorInterface), QStringLiteral("GetDisplays"));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return list;
        // The reply is unpacked by hand as an array of structures. The fields must be read in
        // exactly this order and with these types, and every begin call needs its matching end
        // call.
        const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd() && static_cast<int>(list.size()) < kMaxMonitors) {
            quint32 id = 0, model = 0;
            qint32 x = 0, y = 0, w = 0, h = 0;
            double rotation = 0;
            arg.beginStructure();
            arg >> id >> x >> y >> w >> h >> model >> rotation;
            arg.endStructure();
            CScreen s;
            s.m_DisplayID = id;
            s.m_DisplayModelNumber = model;
            s.m_DisplayRect = QRectF(x, y, w, h);
            s.m_DisplayName = QStringLiteral("Display %1").arg(list.size() + 1);
            s.m_Index = static_cast<int>(list.size());
            list.push_back(s);
        }
        arg.endArray();
        return list;
    }
#ifdef INK_PREFS_X11
    if (m_X11) {
        // The connection caches the desktop layout, so it is read again before the displays are
        // listed.
        m_X11->Refresh();
        const platform::linux_backend::X11DisplayService service(m_X11);
        for (const platform::Display& d :
             service.ActiveDisplays(static_cast<std::size_t>(kMaxMonitors))) {
            CScreen s;
            s.m_DisplayID = d.id;
            s.m_DisplayModelNumber = d.modelNumber;
            s.m_DisplayRect = QRectF(d.bounds.x, d.bounds.y, d.bounds.width, d.bounds.height);
            // Global coordinates start at the primary's corner; the root window's at its own.
            s.m_RootRect = s.m_DisplayRect.translated(-m_X11->Desktop().x, -m_X11->Desktop().y);
            s.m_DisplayName = QStringLiteral("Display %1").arg(list.size() + 1);
            s.m_Index = static_cast<int>(list.size());
            list.push_back(s);
        }
        if (!list.empty())
            return list;
    }
#endif
    // Qt gives no model number of a display; they read 0 here.
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* q : screens) {
        if (static_cast<int>(list.size()) >= kMaxMonitors)
            break;
        CScreen s;
        // Qt offers no numeric display id, so one is made from the position: 2 for the first
        // screen, 3 for the second. It can change when screens are added or removed.
        s.m_DisplayID = static_cast<quint32>(list.size()) + 2;
        s.m_DisplayName = q->model().isEmpty() ? q->name() : q->model();
        s.m_DisplayRect = q->geometry();
        s.m_RootRect = s.m_DisplayRect;
        s.m_Index = static_cast<int>(list.size());
        list.push_back(s);
    }
    return list;
}

namespace {

// The picture of a region of the desktop, from the window system's screen that shows most of
// it. The X server's monitor list and Qt's screens need not come in the same order, so the
// screen is found by position; a region that a screen only partly covers is cut out of that
// screen's picture (whose pixels may be scaled by its device pixel ratio).
QImage GrabDesktopRegion(const QRect& region) {
    // The screen sharing the largest area with the region wins, and on a tie the first one.
    // Without any overlap the area stays 0, nothing is chosen, and the result is a null image.
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* q : QGuiApplication::screens()) {
        const QRect common = q->geometry().intersected(region);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = q;
            bestArea = area;
        }
    }
    if (!best)
        return {};
    const QImage whole = best->grabWindow(0).toImage();
    const QRect geometry = best->geometry();
    if (region == geometry || whole.isNull() || geometry.width() <= 0 || geometry.height() <= 0)
        return whole;
    // Converts desktop units to picture pixels. If a screen 1920 wide yields a picture 3840 wide,
    // sx is 2, and a region starting 100 units from the screen's left edge is cut from pixel 200.
    const double sx = double(whole.width()) / geometry.width();
    const double sy = double(whole.height()) / geometry.height();
    // The part outside the screen is cut off first, then the rest is made relative to the screen's
    // corner, because the picture starts at 0,0 wherever the screen lies on the desktop.
    const QRect local = region.intersected(geometry).translated(-geometry.topLeft());
    return whole.copy(
        QRectF(local.x() * sx, local.y() * sy, local.width() * sx, local.height() * sy).toRect());
}

}  // namespace

// Replaces the display's picture. The simulated one is drawn at an eighth of the display's size,
// so 1920 by 1080 becomes 240 by 135; a real one is grabbed by root-window coordinates, not by the
// global ones in m_DisplayRect.
void InkPrefs::TakeScreenshot(CScreen& s) const {
    if (m_bSimulated) {
        s.m_ScreenImage = SimulatedScreenshot(static_cast<int>(s.m_DisplayRect.width()) / 8,
                                              static_cast<int>(s.m_DisplayRect.height()) / 8,
                                              s.m_DisplayModelNumber, s.m_Index);
        return;
    }
    s.m_ScreenImage = GrabDesktopRegion(s.m_RootRect.toRect());
}

// Reads the displays again with fresh pictures and joins their rectangles into the "all displays"
// area. Two displays of 1920 by 1080 side by side give 3840 by 1080; with no displays the area is
// null.
void InkPrefs::GetMonitorInfo() {
    m_PhysicsMonitorList = SystemDisplays();
    QRectF all;
    for (CScreen& s : m_PhysicsMonitorList) {
        TakeScreenshot(s);
        all = all.isNull() ? s.m_DisplayRect : all.united(s.m_DisplayRect);
    }
    m_SystemAllMonitor.m_DisplayRect = all;
}

// Selects the row whose stored data equals the number. If no row has it, findData returns -1 and
// the selection is left alone.
void InkPrefs::SelectScreenMapItem(quint32 modelNumber) {
    const int i = m_PopupBtnScreenMap->findData(modelNumber);
    if (i >= 0)
        m_PopupBtnScreenMap->setCurrentIndex(i);
}

// Copies a display's rectangle into the current tablet's record, without sending it. There must be
// a current tablet. Right and bottom are the position plus the size, so a 1920 by 1080 display at
// 1920,0 is stored as left 1920, top 0, right 3840, bottom 1080.
void InkPrefs::WriteScreenMap(const CScreen& s) {
    USERSETTINGSCREENMAPINFO& r = m_CurrentTablet->m_UserSettingScreenMapInfo;
    r.MonitorId = s.m_DisplayModelNumber;
    r.MonitorLeft = static_cast<std::int32_t>(s.m_DisplayRect.x());
    r.MonitorTop = static_cast<std::int32_t>(s.m_DisplayRect.y());
    r.MonitorRight = static_cast<std::int32_t>(s.m_DisplayRect.x() + s.m_DisplayRect.width());
    r.MonitorBottom = static_cast<std::int32_t>(s.m_DisplayRect.y() + s.m_DisplayRect.height());
}

// Follows a change of the mapped display reported by the service. The new mapping is sent back
// but, unlike a choice made in the pop-up, not followed by a save.
void InkPrefs::DisplayIndexChanged(quint32 modelNumber) {
    if (!m_CurrentTablet)
        return;
    // The old row is kept because the number may match a row that is no display: 0 and 1 are the
    // data of "all" and "part..." in InitMapTabView. If no display has the number, that selection
    // is undone and the record stays unchanged.
    const int previous = m_PopupBtnScreenMap->currentIndex();
    SelectScreenMapItem(modelNumber);
    const auto it =
        std::find_if(m_PhysicsMonitorList.begin(), m_PhysicsMonitorList.end(),
                     [&](const CScreen& s) { return s.m_DisplayModelNumber == modelNumber; });
    if (it == m_PhysicsMonitorList.end()) {
        m_PopupBtnScreenMap->setCurrentIndex(previous);
        return;
    }
    WriteScreenMap(*it);
    m_CurrentTablet->m_AEEventHandler.SetUserSettingScreenMapInfo(
        &m_CurrentTablet->m_UserSettingScreenMapInfo);
    m_MappingPreview->update();
}

// Handles a changed display arrangement. The list and pictures are refreshed even without a
// tablet, so they are right when one is connected later. The pop-up must be rebuilt before a row
// is selected, since its rows come from the new list.
void InkPrefs::DisplayConfigChanged(quint32 modelNumber) {
    GetMonitorInfo();
    if (!m_CurrentTablet)
        return;
    InitMapTabView();
    SelectScreenMapItem(modelNumber);
    USERSETTINGSCREENMAPINFO& r = m_CurrentTablet->m_UserSettingScreenMapInfo;
    // Zero means the whole desktop, but only for a tablet with DeviceType 0; other devices have no
    // "all" row and go through the display search. If that search finds nothing, the record is
    // sent with its old values.
    if (modelNumber == 0 && m_CurrentTablet->m_HardwareInfo.DeviceType == 0) {
        CScreen all = m_SystemAllMonitor;
        all.m_DisplayModelNumber = 0;
        WriteScreenMap(all);
    } else {
        const auto it =
            std::find_if(m_PhysicsMonitorList.begin(), m_PhysicsMonitorList.end(),
                         [&](const CScreen& s) { return s.m_DisplayModelNumber == modelNumber; });
        if (it != m_PhysicsMonitorList.end())
            WriteScreenMap(*it);
    }
    m_CurrentTablet->m_AEEventHandler.SetUserSettingScreenMapInfo(&r);
    m_MappingPreview->update();
}

// ---- tabs ----

QString InkPrefs::SelectedTabIdentifier() const {
    const QWidget* w = m_TabViewToplevel->currentWidget();
    return w ? w->property("identifier").toString() : QString();
}

// Switches a tab label between its two looks. The "image" property must already be set:
// "label_pen" becomes "label_pen_ac.png" when active and "label_pen_va.png" otherwise. A button
// that is not a CLabelButton only gets the "active" property.
void InkPrefs::SetLabel(QPushButton* label, bool active) {
    const QString base = label->property("image").toString();
    label->setProperty("active", active);
    if (auto* l = qobject_cast<CLabelButton*>(label))
        l->SetImage(
            Picture(base + (active ? QStringLiteral("_ac.png") : QStringLiteral("_va.png"))),
            active ? Qt::white : Qt::black);
}

// Shows the page with the given identifier and moves the highlight to the clicked label. The label
// of the page being left is found first; when the clicked tab is already showing there is none,
// and nothing changes.
void InkPrefs::SelectTab(const QString& identifier, QPushButton* clicked) {
    const QString current = SelectedTabIdentifier();
    QPushButton* labels[] = {m_BtnPenLabel, m_BtnMapLabel, m_BtnFunctionLabel, m_BtnAboutMeLabel};
    QPushButton* from = nullptr;
    for (int i = 0; i < 4; ++i)
        if (current == QLatin1String(kTabs[i].id) && labels[i] != clicked)
            from = labels[i];
    if (!from)
        return;
    SetLabel(from, false);
    for (int i = 0; i < m_TabViewToplevel->count(); ++i)
        if (m_TabViewToplevel->widget(i)->property("identifier").toString() == identifier)
            m_TabViewToplevel->setCurrentIndex(i);
    SetLabel(clicked, true);
}

void InkPrefs::PenLabelClick() {
    SelectTab(QStringLiteral("1100"), m_BtnPenLabel);
}
// Starts the picture refresh as well as showing the page. A click while the tab is already open
// restarts the 3 second wait.
void InkPrefs::MapLabelClick() {
    ScheduleScreenTimer();
    SelectTab(QStringLiteral("1200"), m_BtnMapLabel);
}
void InkPrefs::FunctionLabelClick() {
    SelectTab(QStringLiteral("1300"), m_BtnFunctionLabel);
}
void InkPrefs::AboutMeLabelClick() {
    SelectTab(QStringLiteral("1400"), m_BtnAboutMeLabel);
}

void InkPrefs::ScheduleScreenTimer() {
    m_ScreenTimer->start(kScreenRefreshMs);
}

// Retakes the pictures, then arms the one-shot timer again only if the Mapping tab is still
// showing. After the user leaves the tab, a pending timer fires once more and the refreshing ends
// by itself.
void InkPrefs::UpdateScreenImage() {
    for (CScreen& s : m_PhysicsMonitorList)
        TakeScreenshot(s);
    m_MappingPreview->update();
    m_ScreenTimer->stop();
    if (SelectedTabIdentifier() == QLatin1String("1200"))
        ScheduleScreenTimer();
}

void InkPrefs::InitAboutmeTabView() {
    m_TextSoftVersion->setText(QString::fromStdString(VersionText(BuiltInVersion())));
}

namespace {

// A dialog of sliders (or of a note) that only closes with OK.
void RunPlainDialog(InkPrefs* app, const QString& title, const QStringList& sliders,
                    const QString& note) {
    QDialog dialog(app);
    dialog.setWindowTitle(title);
    auto* box = new QVBoxLayout(&dialog);
    if (!note.isEmpty())
        box->addWidget(new QLabel(note, &dialog));
    for (const QString& name : sliders) {
        box->addWidget(new QLabel(name, &dialog));
        box->addWidget(new QSlider(Qt::Horizontal, &dialog));
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    box->addWidget(ok, 0, Qt::AlignRight);
    app->m_RunModal(dialog);
}

}  // namespace

// The checker is created on the first click and kept. Its dialogs go through a lambda that looks
// up this window's m_RunModal at the time of the call, so a runner installed later is used too.
int InkPrefs::CheckUpdateBtnClick() {
    if (!m_SoftUpdateChecker) {
        m_SoftUpdateChecker = std::make_unique<SoftUpdateChecker>(this, BuiltInVersion());
        m_SoftUpdateChecker->m_RunModal = [this](QDialog& dialog) { return m_RunModal(dialog); };
    }
    return m_SoftUpdateChecker->CheckUpdateBtnClick();
}

void InkPrefs::DiagnosticToolBtnClick() {
    RunPlainDialog(this, S("Diagnostic tool"), {}, S("diagnostic_info"));
}

void InkPrefs::MonitorSetBtnClick() {
    RunPlainDialog(this, S("Monitor"), {S("Colour"), S("Brightness"), S("Contrast")}, QString());
}

// The configuration is read on every click, so a changed MAKER_URL takes effect without restarting
// the window.
void InkPrefs::CompanyLogoBtnClick() {
    platform::common::IniConfig config;
    QDesktopServices::openUrl(
        QUrl(QString::fromStdString(config.Get("MAKER_URL", "http://www.inkdriver.example"))));
}

// ---- pen tab ----

void InkPrefs::InitPenTabView() {
    if (!m_CurrentTablet)
        return;
    const std::uint16_t vendor = m_CurrentTablet->m_UsbOemInfo.idVendor;
    const std::uint16_t product = m_CurrentTablet->m_UsbOemInfo.idProduct;
    QString name;
    // The tests run from special to general, so the last one gets only what the others left. With
    // vendor 0x3D5B, product 0x1001 gives "pen_monitor", product 3 gives "pen02" and product 5
    // gives "pen01". Any other vendor except 0x5543 leaves the name empty, and both pictures are
    // cleared.
    if (vendor == 0x5543 || (vendor == 0x3D5B && (product == 0x1001 || product == 0x1004)))
        name = QStringLiteral("pen_monitor");
    else if (vendor == 0x3D5B &&
             (product == 0x1002 || product == 3 || product == 4 || product == 6))
        name = QStringLiteral("pen02");
    else if (vendor == 0x3D5B)
        name = QStringLiteral("pen01");
    m_PenPictureName = name;
    m_ImagePenButton->setPixmap(name.isEmpty() ? QPixmap() : Picture(name + QLatin1String(".png")));
    m_ImagePenPressure->setPixmap(name.isEmpty() ? QPixmap()
                                                 : Picture(name + QLatin1String("_pressure.png")));

    CAppEntry* entry =
        m_CurrentTablet->m_AppList.empty() ? nullptr : m_CurrentTablet->m_AppList[0].get();
    // Both steps may come up empty, with no application entry or an entry without pen buttons. The
    // pop-ups then still get their menus, but no item is selected and their text stays blank.
    const USERSETTINGPENBUTTTON* pen = entry ? entry->PenButton() : nullptr;
    for (CCustomPopupBtn* b : {m_PopupBtnPenFirst, m_PopupBtnPenSecond}) {
        QLabel* text = b->tag() == 1 ? m_TextFieldPenFirst : m_TextFieldPenSecond;
        // Each pop-up gets its own copy of the shared menu, which must already have been built by
        // InitClassFields. All copies report to MenuSelected.
        b->MySetMenu(CopyActionMenu(*m_HotKeyMenu, [this](QAction* a) { MenuSelected(a); }));
        text->clear();
        // The tag, 1 or 2, is used directly as the index into PenButton, so it must be less than
        // Count: with a Count of 2, tag 1 is filled in and tag 2 is skipped.
        if (!pen || b->tag() >= pen->Count)
            continue;
        const HOTCELL_STRUCT& h = pen->PenButton[b->tag()];
        b->selectItemByFunction(h.ButtonFunction);
        if (h.ButtonFunction == kFunctionKeystroke)
            text->setText(
                QString::fromUtf8(h.KeyStroke, qstrnlen(h.KeyStroke, sizeof h.KeyStroke)));
        else if (h.ButtonFunction == kFunctionProgram)
            text->setText(QString::fromUtf8(h.AppPath, qstrnlen(h.AppPath, sizeof h.AppPath)));
    }
    m_BezierPressureView->SetAppObject(this);
    m_ProcessIndicatorCurrentPressure->setValue(0);
}

// Sends the default requests for the pen and, if there are any, for the first application entry's
// buttons, which are the ones this page shows. The page is then refilled from the same records
// that were passed to the calls.
void InkPrefs::PenDefaultSettingBtnClick() {
    if (!m_CurrentTablet)
        return;
    CAEEventHandler& h = m_CurrentTablet->m_AEEventHandler;
    h.SetDefaultSettingPenInfo(&m_CurrentTablet->m_UserSettingPenInfo);
    if (!m_CurrentTablet->m_AppList.empty() && m_CurrentTablet->m_AppList[0]->PenButton())
        h.SetDefaultSettingPenButton(m_CurrentTablet->m_AppList[0]->PenButton(), -1);
    h.SaveDeviceProperty();
    InitPenTabView();
}

// ---- mapping tab ----

void InkPrefs::InitMapTabView() {
    if (!m_CurrentTablet)
        return;
    // A DeviceType other than 0 is treated as a tablet with its own display. Such a device gets
    // rotation and calibration, while mode, hand, work area and mouse speed are shown only for the
    // others.
    const bool penDisplay = m_CurrentTablet->m_HardwareInfo.DeviceType != 0;
    const USERSETTINGWORKAREAINFO& a = m_CurrentTablet->m_UserSettingWorkAreaInfo;
    m_ModeGroup->setVisible(!penDisplay);
    m_HandGroup->setVisible(!penDisplay);
    m_WorkAreaGroup->setVisible(!penDisplay);
    m_MonitorOrientationGroup->setVisible(penDisplay);
    m_BtnMonitorCalibration->setVisible(penDisplay);
    m_MonitorSetGroup->setVisible(false);
    if (penDisplay) {
        m_MouseRateGroup->setVisible(false);
    } else {
        (a.TabletWorkMode ? m_MatrixModePen : m_MatrixModeMouse)->setChecked(true);
        ShowMouseRate();
        (a.TabletWorkOrientation ? m_MatrixHandLeft : m_MatrixHandRight)->setChecked(true);
        const QSignalBlocker block(m_PopupBtnWorkArea);
        m_PopupBtnWorkArea->setCurrentIndex(GetWorkareaIndex());
    }
    // Signals stay blocked to the end of the function, because clearing and refilling a combo box
    // changes its current index several times.
    const QSignalBlocker block(m_PopupBtnScreenMap);
    m_PopupBtnScreenMap->clear();
    if (!penDisplay) {
        // Each row's data is what ScreenMapPopupBtnSelect acts on: 0 for the whole desktop, 1 for
        // a freely chosen part, and a display's model number for the rows that follow.
        m_PopupBtnScreenMap->addItem(S("all"), 0u);
        m_PopupBtnScreenMap->addItem(S("part..."), 1u);
    }
    // Displays are numbered from 0 for a tablet with its own display and from 1 otherwise, so the
    // second display in the list is called 1 or 2.
    for (const CScreen& s : m_PhysicsMonitorList)
        m_PopupBtnScreenMap->addItem(
            S("Display") + QString::number(penDisplay ? s.m_Index : s.m_Index + 1),
            s.m_DisplayModelNumber);
    m_PopupBtnScreenMap->setCurrentIndex(GetScreenIndex());
    m_MappingPreview->update();
}

// Finds the pop-up row for the stored mapping. The model numbers are passed in list order, the
// same order in which InitMapTabView adds the display rows. There must be a current tablet.
int InkPrefs::GetScreenIndex() const {
    std::vector<std::uint32_t> models;
    for (const CScreen& s : m_PhysicsMonitorList)
        models.push_back(s.m_DisplayModelNumber);
    // The namespace has to be written out, because inside the class the plain name finds this
    // member function and hides the free one.
    return prefs::GetScreenIndex(m_CurrentTablet->m_UserSettingScreenMapInfo.MonitorId,
                                 m_CurrentTablet->m_HardwareInfo.DeviceType != 0, models);
}

int InkPrefs::GetWorkareaIndex() const {
    return prefs::GetWorkareaIndex(m_CurrentTablet->m_UserSettingWorkAreaInfo,
                                   m_CurrentTablet->m_HardwareInfo);
}

// Shows the speed slider only in mouse mode, where TabletWorkMode is 0.
void InkPrefs::ShowMouseRate() {
    const USERSETTINGWORKAREAINFO& a = m_CurrentTablet->m_UserSettingWorkAreaInfo;
    m_MouseRateGroup->setVisible(a.TabletWorkMode == 0);
    if (a.TabletWorkMode == 0) {
        // The slider reports every change of value, also one made by code. Without the blocker,
        // merely showing a stored rate would run MouseSliderBtnClick and send and save the record
        // again.
        const QSignalBlocker block(m_SliderMouseRate);
        m_SliderMouseRate->setValue(a.MouseRate);
    }
}

// Sends the work-area record, then asks for the settings to be saved. It does not check for a
// current tablet; the callers do that before they change the record.
void InkPrefs::SendWorkArea() {
    m_CurrentTablet->m_AEEventHandler.SetUserSettingWorkAreaInfo(
        &m_CurrentTablet->m_UserSettingWorkAreaInfo);
    m_CurrentTablet->m_AEEventHandler.SaveDeviceProperty();
}

void InkPrefs::CoordinateModeBtnClick() {
    if (!m_CurrentTablet)
        return;
    m_CurrentTablet->m_UserSettingWorkAreaInfo.TabletWorkMode =
        m_MatrixModePen->isChecked() ? 1 : 0;
    SendWorkArea();
    ShowMouseRate();
}

// A slider reports values while it is being dragged, so one drag can send and save several times.
// The slider's range of 1 to 10 keeps the value within a byte.
void InkPrefs::MouseSliderBtnClick() {
    if (!m_CurrentTablet)
        return;
    m_CurrentTablet->m_UserSettingWorkAreaInfo.MouseRate =
        static_cast<std::uint8_t>(m_SliderMouseRate->value());
    SendWorkArea();
}

// Stores the hand as an angle: 0 for right and 180 for left. InitMapTabView reads any value other
// than 0 as left.
void InkPrefs::WorkingAreaOrientationBtnClick() {
    if (!m_CurrentTablet)
        return;
    m_CurrentTablet->m_UserSettingWorkAreaInfo.TabletWorkOrientation =
        m_MatrixHandRight->isChecked() ? 0 : 180;
    SendWorkArea();
    m_MappingPreview->update();
}

// Applies the chosen row to the mapping according to its data, not its position, since the first
// two rows are missing for a tablet with its own display.
void InkPrefs::ScreenMapPopupBtnSelect() {
    if (!m_CurrentTablet)
        return;
    const quint32 tag = m_PopupBtnScreenMap->currentData().toUInt();
    const bool penDisplay = m_CurrentTablet->m_HardwareInfo.DeviceType != 0;
    if (tag == 0 && !penDisplay) {
        // Works on a copy so that the model number can be set to 0, the id under which
        // WriteScreenMap stores the whole desktop, without changing the shared record.
        CScreen all = m_SystemAllMonitor;
        all.m_DisplayModelNumber = 0;
        WriteScreenMap(all);
    } else if (tag == 1 && !penDisplay) {
        // The dialog sends and saves its own result or restores the old row, so nothing more may
        // be sent here.
        RunPortionDialog(nullptr, nullptr);
        return;
    } else {
        const auto it =
            std::find_if(m_PhysicsMonitorList.begin(), m_PhysicsMonitorList.end(),
                         [&](const CScreen& s) { return s.m_DisplayModelNumber == tag; });
        if (it != m_PhysicsMonitorList.end())
            WriteScreenMap(*it);
    }
    m_CurrentTablet->m_AEEventHandler.SetUserSettingScreenMapInfo(
        &m_CurrentTablet->m_UserSettingScreenMapInfo);
    m_CurrentTablet->m_AEEventHandler.SaveDeviceProperty();
    m_MappingPreview->update();
}

// Lets the user choose a part of the desktop. Capturing takes several steps: the dialog closes
// with kCapture, the overlay opens, and CaptureFinish calls this function again with the two
// corners, which the new dialog starts from. Both corners must be given, or neither is used.
void InkPrefs::RunPortionDialog(const PointD* leftTop, const PointD* rightBottom) {
    CScreenMapSettingPanel dialog(this, this);
    if (leftTop && rightBottom)
        dialog.SetCaptureRect(*leftTop, *rightBottom);
    const int result = m_RunModal(dialog);
    if (result == CScreenMapSettingPanel::kCapture) {
        showCursorView();
    }
    // Covers cancelling as well as the start of a capture. In both cases nothing has been stored
    // yet, so the pop-up goes back from "part..." to the row that matches the record.
    if (result != CScreenMapSettingPanel::kOkay) {
        const QSignalBlocker block(m_PopupBtnScreenMap);
        m_PopupBtnScreenMap->setCurrentIndex(GetScreenIndex());
        return;
    }
    const RECT r = dialog.Rect();
    USERSETTINGSCREENMAPINFO& m = m_CurrentTablet->m_UserSettingScreenMapInfo;
    // An id of 1 marks a freely chosen part, matching the data of the "part..." row. The rectangle
    // is taken from the dialog and belongs to no particular display.
    m.MonitorId = 1;
    m.MonitorLeft = r.left;
    m.MonitorTop = r.top;
    m.MonitorRight = r.right;
    m.MonitorBottom = r.bottom;
    m_CurrentTablet->m_AEEventHandler.SetUserSettingScreenMapInfo(&m);
    m_CurrentTablet->m_AEEventHandler.SaveDeviceProperty();
    {
        const QSignalBlocker block(m_PopupBtnScreenMap);
        m_PopupBtnScreenMap->setCurrentIndex(GetScreenIndex());
    }
    m_MappingPreview->update();
}

// Opens the capture overlay across the rectangle that encloses all displays, so a part may stretch
// over more than one of them.
void InkPrefs::showCursorView() {
    m_CursorViewWindow =
        std::make_unique<CScreenMapCursorView>(this, m_SystemAllMonitor.m_DisplayRect.toRect());
    m_CursorViewWindow->show();
    m_CursorViewWindow->raise();
    m_CursorViewWindow->activateWindow();
}

// Takes the overlay down and returns to the dialog, with the corners if both were captured and
// without them otherwise.
void InkPrefs::CaptureFinish(bool completed, PointD leftTop, PointD rightBottom) {
    if (m_CursorViewWindow)
        m_CursorViewWindow.release()->deleteLater();  // still on the call stack
    if (!m_CurrentTablet)
        return;
    // The overlay's coordinates start at the all-displays origin.
    const QPointF origin = m_SystemAllMonitor.m_DisplayRect.topLeft();
    const PointD lt{leftTop.x + origin.x(), leftTop.y + origin.y()};
    const PointD rb{rightBottom.x + origin.x(), rightBottom.y + origin.y()};
    if (completed)
        RunPortionDialog(&lt, &rb);
    else
        RunPortionDialog(nullptr, nullptr);
}

// Row 0 takes the whole tablet surface, and the other row asks for a part of it. Choosing
// "part..." again while it is already selected opens the dialog again, because the combo box
// reports every choice the user makes, changed or not.
void InkPrefs::WorkAreaPopupBtnSelect() {
    if (!m_CurrentTablet)
        return;
    USERSETTINGWORKAREAINFO& a = m_CurrentTablet->m_UserSettingWorkAreaInfo;
    if (m_PopupBtnWorkArea->currentIndex() != 0) {
        CWorkAreaSettingPanel dialog(m_CurrentTablet, this);
        // While the dialog runs, OnTabletDriverMessage reaches it through this pointer. The dialog
        // lives on the stack, so the pointer must be cleared as soon as it returns.
        m_WorkAreaSetting = &dialog;
        const int result = m_RunModal(dialog);
        m_WorkAreaSetting = nullptr;
        if (result != QDialog::Accepted) {
            // Nothing was stored, so the pop-up returns to the row that the unchanged record
            // stands for.
            const QSignalBlocker block(m_PopupBtnWorkArea);
            m_PopupBtnWorkArea->setCurrentIndex(GetWorkareaIndex());
            return;
        }
        const RECT r = dialog.Rect();
        a.WorkAreaLeft = static_cast<std::uint32_t>(r.left);
        a.WorkAreaTop = static_cast<std::uint32_t>(r.top);
        a.WorkAreaRight = static_cast<std::uint32_t>(r.right);
        a.WorkAreaBottom = static_cast<std::uint32_t>(r.bottom);
    } else {
        a.WorkAreaLeft = 0;
        a.WorkAreaTop = 0;
        a.WorkAreaRight = m_CurrentTablet->m_HardwareInfo.Width;
        a.WorkAreaBottom = m_CurrentTablet->m_HardwareInfo.Height;
    }
    SendWorkArea();
    m_MappingPreview->update();
}

// Asks for the defaults of work area, screen map and calibration, saves, and refills the page from
// the two records kept with the tablet. The calibration record is a zeroed local that is not used
// afterwards.
void InkPrefs::MapDefaultSettingBtnClick() {
    if (!m_CurrentTablet)
        return;
    CAEEventHandler& h = m_CurrentTablet->m_AEEventHandler;
    h.SetDefaultSettingWorkAreaInfo(&m_CurrentTablet->m_UserSettingWorkAreaInfo);
    h.SetDefaultSettingScreenMapInfo(&m_CurrentTablet->m_UserSettingScreenMapInfo);
    USERSETTINGCALIBRATIONINFO calibration = ZeroRecord<USERSETTINGCALIBRATIONINFO>();
    h.SetDefaultSettingCalibrationInfo(&calibration);
    h.SaveDeviceProperty();
    InitMapTabView();
}

// ---- window ----

void InkPrefs::BuildWindow() {
    setWindowTitle(QStringLiteral("InkPrefs"));
    auto* top = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    m_PopupBtnTablet = new QComboBox(this);
    m_PopupBtnTablet->setMinimumWidth(220);
    bar->addWidget(m_PopupBtnTablet);
    bar->addStretch();
    QPushButton** labels[] = {&m_BtnPenLabel, &m_BtnMapLabel, &m_BtnFunctionLabel,
                              &m_BtnAboutMeLabel};
    for (int i = 0; i < 4; ++i) {
        auto* b = new CLabelButton(S(kTabs[i].title), this);
        // The property must be set before SetLabel, which builds the picture's name from it. The
        // first label starts active, matching the stacked widget, which shows the first page added
        // to it.
        b->setProperty("image", QString::fromLatin1(kTabs[i].image));
        *labels[i] = b;
        SetLabel(b, i == 0);
        bar->addWidget(b);
    }
    top->addLayout(bar);
    connect(m_BtnPenLabel, &QPushButton::clicked, this, &InkPrefs::PenLabelClick);
    connect(m_BtnMapLabel, &QPushButton::clicked, this, &InkPrefs::MapLabelClick);
    connect(m_BtnFunctionLabel, &QPushButton::clicked, this, &InkPrefs::FunctionLabelClick);
    connect(m_BtnAboutMeLabel, &QPushButton::clicked, this, &InkPrefs::AboutMeLabelClick);
    connect(m_PopupBtnTablet, qOverload<int>(&QComboBox::activated), this,
            &InkPrefs::TabletPopupBtnSelect);

    m_TabViewToplevel = new QStackedWidget(this);
    QWidget* pages[] = {BuildPenTab(), BuildMapTab(), BuildFunctionTab(), BuildAboutTab()};
    for (int i = 0; i < 4; ++i) {
        pages[i]->setProperty("identifier", QString::fromLatin1(kTabs[i].id));
        m_TabViewToplevel->addWidget(pages[i]);
    }
    top->addWidget(m_TabViewToplevel, 1);

    m_ScreenTimer = new QTimer(this);
    // One shot only: UpdateScreenImage decides after each refresh whether another is wanted.
    m_ScreenTimer->setSingleShot(true);
    connect(m_ScreenTimer, &QTimer::timeout, this, &InkPrefs::UpdateScreenImage);
    resize(720, 520);
}

QWidget* InkPrefs::BuildPenTab() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    m_ImagePenButton = new QLabel(page);
    m_ImagePenPressure = new QLabel(page);
    m_ImagePenButton->setFixedSize(160, 160);
    m_ImagePenPressure->setFixedSize(160, 160);
    // The number is the button's tag, which InitPenTabView uses as the index into PenButton. Tag 1
    // is placed beside the "Lower button" caption and tag 2 beside "Upper button", so the second
    // pop-up is the one higher up on the page.
    m_PopupBtnPenFirst = new CCustomPopupBtn(1, page);
    m_PopupBtnPenSecond = new CCustomPopupBtn(2, page);
    m_TextFieldPenFirst = new QLabel(page);
    m_TextFieldPenSecond = new QLabel(page);
    for (CCustomPopupBtn* b : {m_PopupBtnPenFirst, m_PopupBtnPenSecond})
        connect(b, &CCustomPopupBtn::Pressed, this, &InkPrefs::PenButtonBtnClick);
    m_ProcessIndicatorCurrentPressure = new QProgressBar(page);
    m_ProcessIndicatorCurrentPressure->setRange(0, 100);
    m_ProcessIndicatorCurrentPressure->setValue(0);
    m_PenPressureView = new CPenPressureView(page);
    m_BezierPressureView = new CBezierPressureView(QSize(200, 200), page);
    auto* reset = new QPushButton(S("Default"), page);
    connect(reset, &QPushButton::clicked, this, &InkPrefs::PenDefaultSettingBtnClick);

    grid->addWidget(m_ImagePenButton, 0, 0, 3, 1);
    grid->addWidget(new QLabel(S("Upper button"), page), 0, 1);
    grid->addWidget(m_PopupBtnPenSecond, 0, 2);
    grid->addWidget(m_TextFieldPenSecond, 1, 2);
    grid->addWidget(new QLabel(S("Lower button"), page), 2, 1);
    grid->addWidget(m_PopupBtnPenFirst, 2, 2);
    grid->addWidget(m_TextFieldPenFirst, 3, 2);
    grid->addWidget(m_ImagePenPressure, 4, 0, 3, 1);
    grid->addWidget(m_BezierPressureView, 4, 1, 2, 1);
    grid->addWidget(m_PenPressureView, 4, 2);
    grid->addWidget(m_ProcessIndicatorCurrentPressure, 5, 2);
    grid->addWidget(reset, 6, 2, Qt::AlignRight);
    return page;
}

// Creates the controls for both kinds of tablet; InitMapTabView later shows the ones that apply.
QWidget* InkPrefs::BuildMapTab() {
    auto* page = new QWidget(this);
    auto* box = new QHBoxLayout(page);
    m_MappingPreview = new CMappingPreview(page);
    box->addWidget(m_MappingPreview, 0, Qt::AlignTop);
    auto* side = new QVBoxLayout;
    box->addLayout(side, 1);
    // Wraps a control and its caption in one widget and adds it to the side column. The wrapper is
    // returned so that hiding it hides the caption too. Controls made without a parent get theirs
    // here.
    auto group = [&](const QString& title, QWidget* content) {
        auto* g = new QWidget(page);
        auto* l = new QVBoxLayout(g);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(new QLabel(title, g));
        content->setParent(g);
        l->addWidget(content);
        side->addWidget(g);
        return g;
    };
    m_PopupBtnScreenMap = new QComboBox;
    group(S("Screen"), m_PopupBtnScreenMap);
    // Uses activated, which is sent only for a choice by the user. Rows selected by code, as when
    // the service reports a new display, therefore do not come back here and get sent again.
    connect(m_PopupBtnScreenMap, qOverload<int>(&QComboBox::activated), this,
            [this](int) { ScreenMapPopupBtnSelect(); });

    // Radio buttons exclude one another among those with the same parent. Mode and hand each need
    // a container of their own, or choosing a hand would clear the mode.
    auto* modes = new QWidget;
    auto* ml = new QHBoxLayout(modes);
    ml->setContentsMargins(0, 0, 0, 0);
    m_MatrixModePen = new QRadioButton(S("Pen"), modes);
    m_MatrixModeMouse = new QRadioButton(S("Mouse"), modes);
    ml->addWidget(m_MatrixModePen);
    ml->addWidget(m_MatrixModeMouse);
    m_ModeGroup = group(S("Mode"), modes);
    // The clicked signal is not sent by setChecked, so InitMapTabView can show the stored mode
    // without this handler sending it back.
    connect(m_MatrixModePen, &QRadioButton::clicked, this, &InkPrefs::CoordinateModeBtnClick);
    connect(m_MatrixModeMouse, &QRadioButton::clicked, this, &InkPrefs::CoordinateModeBtnClick);

    m_MouseRateGroup = new QWidget(page);
    auto* rl = new QGridLayout(m_MouseRateGroup);
    rl->setContentsMargins(0, 0, 0, 0);
    m_SliderMouseRate = new QSlider(Qt::Horizontal, m_MouseRateGroup);
    m_SliderMouseRate->setRange(1, 10);
    rl->addWidget(new QLabel(S("Mouse speed"), m_MouseRateGroup), 0, 0, 1, 2);
    rl->addWidget(m_SliderMouseRate, 1, 0, 1, 2);
    rl->addWidget(new QLabel(S("Slow"), m_MouseRateGroup), 2, 0, Qt::AlignLeft);
    rl->addWidget(new QLabel(S("Fast"), m_MouseRateGroup), 2, 1, Qt::AlignRight);
    side->addWidget(m_MouseRateGroup);
    // Connected after setRange, which lifts the slider's initial 0 to 1; with nobody listening
    // yet, that does not count as a change by the user.
    connect(m_SliderMouseRate, &QSlider::valueChanged, this,
            [this](int) { MouseSliderBtnClick(); });

    auto* hands = new QWidget;
    auto* hl = new QVBoxLayout(hands);
    hl->setContentsMargins(0, 0, 0, 0);
    m_MatrixHandRight = new QRadioButton(S("Right hand"), hands);
    m_MatrixHandLeft = new QRadioButton(S("Left hand"), hands);
    hl->addWidget(m_MatrixHandRight);
    hl->addWidget(m_MatrixHandLeft);
    m_HandGroup = group(S("Hand"), hands);
    connect(m_MatrixHandRight, &QRadioButton::clicked, this,
            &InkPrefs::WorkingAreaOrientationBtnClick);
    connect(m_MatrixHandLeft, &QRadioButton::clicked, this,
            &InkPrefs::WorkingAreaOrientationBtnClick);

    m_PopupBtnWorkArea = new QComboBox;
    m_PopupBtnWorkArea->addItem(S("all"));
    m_PopupBtnWorkArea->addItem(S("part..."));
    m_WorkAreaGroup = group(S("Work area"), m_PopupBtnWorkArea);
    connect(m_PopupBtnWorkArea, qOverload<int>(&QComboBox::activated), this,
            [this](int) { WorkAreaPopupBtnSelect(); });

    m_PopupBtnMonitorOrientation = new QComboBox;
    // The row order is part of the calculation in MonitorOrientationPopupBtnSelect: caption first,
    // then the angles in steps of 90 degrees.
    for (const char* t : {"Rotate", "0°", "90°", "180°", "270°"})
        m_PopupBtnMonitorOrientation->addItem(QString::fromUtf8(t));
    m_MonitorOrientationGroup = group(S("Display rotation"), m_PopupBtnMonitorOrientation);
    connect(m_PopupBtnMonitorOrientation, qOverload<int>(&QComboBox::activated), this,
            &InkPrefs::MonitorOrientationPopupBtnSelect);
    m_BtnMonitorCalibration = new QPushButton(S("Calibrate..."), page);
    connect(m_BtnMonitorCalibration, &QPushButton::clicked, this,
            &InkPrefs::MonitorCalibrationBtnClick);
    side->addWidget(m_BtnMonitorCalibration);
    auto* monitorSet = new QPushButton(S("Set..."));
    m_MonitorSetGroup = group(S("Monitor"), monitorSet);
    connect(monitorSet, &QPushButton::clicked, this, &InkPrefs::MonitorSetBtnClick);
    m_MonitorSetGroup->setVisible(false);

    auto* reset = new QPushButton(S("Default"), page);
    connect(reset, &QPushButton::clicked, this, &InkPrefs::MapDefaultSettingBtnClick);
    side->addStretch();
    side->addWidget(reset, 0, Qt::AlignRight);
    return page;
}

// Creates the About page. It needs no tablet.
QWidget* InkPrefs::BuildAboutTab() {
    auto* page = new QWidget(this);
    auto* box = new QVBoxLayout(page);
    auto* logo = new QPushButton(QStringLiteral("PELOR"), page);
    logo->setFlat(true);
    QFont big = logo->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    logo->setFont(big);
    connect(logo, &QPushButton::clicked, this, &InkPrefs::CompanyLogoBtnClick);
    m_TextSoftVersion = new QLabel(page);
    m_CheckUpdateButton = new QPushButton(S("Check for updates"), page);
    m_DiagnosticToolButton = new QPushButton(S("Diagnostic tool"), page);
    m_CheckUpdateButton->setFlat(true);
    m_DiagnosticToolButton->setFlat(true);
    connect(m_DiagnosticToolButton, &QPushButton::clicked, this, &InkPrefs::DiagnosticToolBtnClick);
    connect(m_CheckUpdateButton, &QPushButton::clicked, this, &InkPrefs::CheckUpdateBtnClick);
    box->addWidget(logo, 0, Qt::AlignHCenter);
    box->addWidget(m_TextSoftVersion, 0, Qt::AlignHCenter);
    box->addWidget(m_CheckUpdateButton, 0, Qt::AlignHCenter);
    box->addWidget(m_DiagnosticToolButton, 0, Qt::AlignHCenter);
    box->addStretch();
    // The version is filled in right away, because CurrentTabletChange returns before its own call
    // when no tablet is connected. The label must exist by now.
    InitAboutmeTabView();
    return page;
}

}  // namespace ink::prefs
