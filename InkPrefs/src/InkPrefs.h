// The settings GUI's window and controller: the tablet pop-up, the four tab labels over a tab
// view without a tab strip, the device and display bookkeeping, and the reactions to the
// service's notifications. All settings come from and go to InkHost over the control channel.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "inkprefs/AEEventHandler.h"
#include "inkprefs/ActionModel.h"
#include "inkprefs/BezierCurve.h"
#include "inkprefs/PaneModel.h"
#include "inkprefs/PaneText.h"
#include "platform/qt/DBusTransport.h"

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QTabWidget;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QSlider;
class QStackedWidget;

namespace ink::platform {
class RunLoop;
namespace linux_backend {
class X11Connection;
}
}  // namespace ink::platform

namespace ink::prefs {

class CBezierPressureView;
class SoftUpdateChecker;
class CWorkAreaSettingPanel;
class CTabletMonitorCalibrationView;
class CScreenMapCursorView;
class CCustomCollectView;
class CCustomPopupBtn;
class CMappingPreview;
class CPenPressureView;

// One display: identifier, name, model number, bounds and its latest screenshot.
struct CScreen {
    quint32 m_DisplayID = 0;  // 0: all displays, 1: a portion
    QString m_DisplayName;
    quint32 m_DisplayModelNumber = 0;
    QRectF m_DisplayRect;
    // The same display in the window system's own coordinates (X: the root window's), where
    // its screenshot is taken.
    QRectF m_RootRect;
    QImage m_ScreenImage;
    int m_Index = 0;  // position in the system's list (for the simulated picture)
};

constexpr int kMaxMonitors = 10;

class InkPrefs final : public QWidget {
    Q_OBJECT
  public:
    explicit InkPrefs(QWidget* parent = nullptr);
    ~InkPrefs() override;

    // The start sequence: service, fields, notifications, displays, tablets.
    void mainViewDidLoad();

    // 1 when the service already owned its bus name; else starts it from its install path,
    // waits for its name (at most 5 seconds) and answers 0.
    int DecideTouchDriverCenter();
    void InitClassFields();
    void InitNotificationServer();
    void OnTabletDriverMessage(const platform::NotificationInfo& info);
    void TabletDeviceAdded(DeviceHandle handle);
    void TabletDeviceRemoved(DeviceHandle handle);
    void DisplayIndexChanged(quint32 modelNumber);
    void DisplayConfigChanged(quint32 modelNumber);
    void GetMonitorInfo();
    void GetTabletDeviceInSystem();
    void CurrentTabletChange();
    void TabletPopupBtnSelect(int index);
    void PenLabelClick();
    void MapLabelClick();
    void FunctionLabelClick();
    void AboutMeLabelClick();
    void UpdateScreenImage();
    void InitPenTabView();
    void InitMapTabView();
    int GetScreenIndex() const;
    int GetWorkareaIndex() const;
    void CoordinateModeBtnClick();
    void MouseSliderBtnClick();
    void WorkingAreaOrientationBtnClick();
    void ScreenMapPopupBtnSelect();
    void WorkAreaPopupBtnSelect();
    void MapDefaultSettingBtnClick();
    void MonitorCalibrationBtnClick();
    // Rotation pop-up of a pen display: items 1 to 4 rotate its own screen to 0, 90, 180 or
    // 270 degrees; the pop-up always returns to item 0.
    void MonitorOrientationPopupBtnSelect(int index);
    // The capture overlay over all displays, and its end: the portion dialog again, with the
    // two corners (overlay coordinates) when the capture completed.
    void showCursorView();
    void CaptureFinish(bool completed, PointD leftTop, PointD rightBottom);
    void CalibrationFinish(const USERSETTINGCALIBRATIONINFO& info);
    void InitAboutmeTabView();
    void PenDefaultSettingBtnClick();
    // The action of the pen pop-ups: records the pop-up whose menu opens.
    void PenButtonBtnClick(CCustomPopupBtn* button);
    // An item of an action pop-up's menu was chosen (the pop-up is m_ClickedPopupBtn).
    void MenuSelected(QAction* item);
    // A click on the pop-up and the choice of its item of `code` (the tests' way in).
    void MenuSelected(CCustomPopupBtn* button, int code);

    // Function tab: the application strip, the four sub-pages and their default buttons.
    void InitFunctionTabView();
    void InitHotkeyChildDialog();
    void InitSoftkeyChildDialog();
    void InitDialChildDialog();
    void InitTouchChildDialog();
    void AppIndexChanged();
    void AppListChanged();
    void AppMoveLeftBtnClick();
    void AppMoveRightBtnClick();
    void ApplistAddBtnClick();
    void ApplistMinusBtnClick();
    void HotkeyDefaultSettingBtnClick();
    void SoftkeyDefaultSettingBtnClick();
    void DialDefaultSettingBtnClick();
    void TouchpadDefaultSettingBtnClick();
    void HotkeyPopupBtnSelect(CCustomPopupBtn* button);
    void SoftkeyPopupBtnSelect(CCustomPopupBtn* button);
    void DialSlideAroundPopupBtnSelect(CCustomPopupBtn* button);
    void TouchGesturePopupBtnSelect(CCustomPopupBtn* button);
    void CompanyLogoBtnClick();
    // Open their dialogs, which only close with OK (the diagnostic tool does nothing yet; the
    // monitor-set button is hidden for every device).
    void DiagnosticToolBtnClick();
    // The update check of the About tab: its dialog's modal result.
    int CheckUpdateBtnClick();
    void MonitorSetBtnClick();

    // State the tabs and the tests read.
    CTablet* m_CurrentTablet = nullptr;
    std::vector<std::unique_ptr<CTablet>> m_TabletDeviceList;
    CScreen m_SystemAllMonitor;
    std::vector<CScreen> m_PhysicsMonitorList;  // at most kMaxMonitors
    qint64 m_StartedHostPid = 0;                // the service this window started, if any

    QComboBox* m_PopupBtnTablet = nullptr;
    QPushButton* m_BtnPenLabel = nullptr;
    QPushButton* m_BtnMapLabel = nullptr;
    QPushButton* m_BtnFunctionLabel = nullptr;
    QPushButton* m_BtnAboutMeLabel = nullptr;
    QStackedWidget* m_TabViewToplevel = nullptr;
    QLabel* m_TextSoftVersion = nullptr;
    QPushButton* m_CheckUpdateButton = nullptr;
    // The update checker: its HTTP client lives as long as the window, its dialog from the
    // first check on.
    std::unique_ptr<SoftUpdateChecker> m_SoftUpdateChecker;
    QPushButton* m_DiagnosticToolButton = nullptr;
    // Pen tab.
    QLabel* m_ImagePenButton = nullptr;
    QLabel* m_ImagePenPressure = nullptr;
    CCustomPopupBtn* m_PopupBtnPenFirst = nullptr;
    CCustomPopupBtn* m_PopupBtnPenSecond = nullptr;
    QLabel* m_TextFieldPenFirst = nullptr;
    QLabel* m_TextFieldPenSecond = nullptr;
    QProgressBar* m_ProcessIndicatorCurrentPressure = nullptr;
    CPenPressureView* m_PenPressureView = nullptr;
    CBezierPressureView* m_BezierPressureView = nullptr;
    QString m_PenPictureName;
    // Mapping tab.
    QWidget* m_ModeGroup = nullptr;  // mode, with its label and line
    QRadioButton* m_MatrixModePen = nullptr;
    QRadioButton* m_MatrixModeMouse = nullptr;
    QWidget* m_MouseRateGroup = nullptr;  // slider and its three labels
    QSlider* m_SliderMouseRate = nullptr;
    QWidget* m_HandGroup = nullptr;
    QRadioButton* m_MatrixHandRight = nullptr;
    QRadioButton* m_MatrixHandLeft = nullptr;
    QWidget* m_WorkAreaGroup = nullptr;
    QComboBox* m_PopupBtnWorkArea = nullptr;
    QWidget* m_MonitorOrientationGroup = nullptr;
    QComboBox* m_PopupBtnMonitorOrientation = nullptr;
    QPushButton* m_BtnMonitorCalibration = nullptr;
    QWidget* m_MonitorSetGroup = nullptr;
    QComboBox* m_PopupBtnScreenMap = nullptr;
    CMappingPreview* m_MappingPreview = nullptr;
    QTimer* m_ScreenTimer = nullptr;
    // The dialogs: the work-area dialog while it is open; how a dialog is run (exec, or a
    // test's stand-in that works the dialog and answers its result).
    CWorkAreaSettingPanel* m_WorkAreaSetting = nullptr;
    std::unique_ptr<CTabletMonitorCalibrationView> m_CalibrationViewWindow;
    std::unique_ptr<CScreenMapCursorView> m_CursorViewWindow;
    USERSETTINGCALIBRATIONINFO m_LastCalibration = ZeroRecord<USERSETTINGCALIBRATIONINFO>();
    std::function<int(QDialog&)> m_RunModal = [](QDialog& d) { return d.exec(); };

    // Identifier of the selected tab: "1100", "1200", "1300" or "1400".
    QString SelectedTabIdentifier() const;
    // The shared action menus; every pop-up carries its own copy.
    QMenu* m_HotKeyMenu = nullptr;
    QMenu* m_DialMenu = nullptr;
    CCustomPopupBtn* m_ClickedPopupBtn = nullptr;

    // Function tab.
    CCustomCollectView* m_ViewAppList = nullptr;
    QTabWidget* m_TabViewFunction = nullptr;
    QPushButton* m_AppAdd = nullptr;
    QPushButton* m_AppMinus = nullptr;
    QPushButton* m_AppLeft = nullptr;
    QPushButton* m_AppRight = nullptr;
    QLabel* m_ImageHotkey = nullptr;
    QLabel* m_ImageSoftkey = nullptr;
    QLabel* m_ImageDial = nullptr;
    QLabel* m_ImageTouchpad = nullptr;
    QPushButton* m_HotkeyDefButton = nullptr;
    QPushButton* m_SoftkeyDefButton = nullptr;
    QPushButton* m_DialDefButton = nullptr;
    QPushButton* m_TouchGestureDefButton = nullptr;
    QFrame* m_TouchGestureLine = nullptr;
    QLabel* m_TextFieldTouchGesture = nullptr;
    // The controls made for the selected entry: pop-ups, name labels, detail texts.
    std::vector<CCustomPopupBtn*> m_HotkeyCtrl, m_SoftkeyCtrl, m_DialCtrl, m_TouchGestureCtrl;
    std::vector<QLabel*> m_HotkeyTitle, m_SoftkeyTitle, m_DialTitle, m_TouchGestureTitle;
    std::vector<QLabel*> m_HotkeyText, m_SoftkeyText, m_DialText, m_TouchGestureText;
    qint64 m_HotkeyCtrlCount = 0, m_SoftkeyCtrlCount = 0, m_DialCtrlCount = 0,
           m_TouchGestureCtrlCount = 0;
    std::vector<QGroupBox*> m_DialBox;
    // The canvas of each sub-page (express keys, soft keys, dial, touch), the picture's
    // superview that holds the controls.
    QWidget* m_FunctionCanvas[4] = {};
    // The layout file (the program's resource unless a caller loads another one).
    CPropertyListFile m_PropertyListFile;

  private:
    void BuildWindow();
    QWidget* BuildPenTab();
    QWidget* BuildMapTab();
    QWidget* BuildAboutTab();
    QWidget* BuildFunctionTab();
    // Builds one sub-page of the Function tab for the selected entry.
    void InitChildDialog(ActionPage page);
    // Sends a control record of the entry with its set request, or its restore request for
    // element `index` (-1 all).
    void SendActionRecord(ActionPage page, CAppEntry& entry);
    void RestoreActionRecord(ActionPage page, CAppEntry& entry, int index);
    void DefaultSettingBtnClick(ActionPage page);
    // The sub-page shown in m_TabViewFunction.
    ActionPage SelectedFunctionPage() const;
    void ShowMouseRate();
    // Asks the platform to rotate a display; 0 or an error code.
    int RotateDisplay(const CScreen& screen, double degrees);
    // Runs the portion dialog (with a capture, if any) and acts on its result.
    void RunPortionDialog(const PointD* leftTop, const PointD* rightBottom);
    void SendWorkArea();
    std::unique_ptr<CTablet> MakeTablet(DeviceHandle handle);
    void SelectTab(const QString& identifier, QPushButton* clicked);
    void SetLabel(QPushButton* label, bool active);
    void ScheduleScreenTimer();
    std::vector<CScreen> SystemDisplays() const;
    void TakeScreenshot(CScreen& screen) const;
    void SelectScreenMapItem(quint32 modelNumber);
    void WriteScreenMap(const CScreen& screen);

    platform::qt::DBusEventClient m_EventClient;
    CAEEventChannel m_Channel{m_EventClient};
    platform::qt::DBusNotificationCenter m_Notifications;
    bool m_bSimulated = false;
    // The X server's displays (Linux, not sim); unset or not connected: Qt's screens.
    std::unique_ptr<platform::RunLoop> m_X11Loop;
    std::shared_ptr<platform::linux_backend::X11Connection> m_X11;
};

// Version number of this build for the About tab (major * 1000 + minor * 100 + patch * 10 +
// tweak of the project version).
int BuiltInVersion();

}  // namespace ink::prefs
