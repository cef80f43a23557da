/*
 * Paints the settings window's custom widgets and turns mouse, pen and key events into changes of
 * the pressure bar, the pressure curve or the calibration. The pressure test, curve editor and
 * mapping preview hold a plain InkPrefs pointer and look up the current tablet through it at each
 * use, so they must cope with having neither. The curve editor works on its own copy of the points
 * and touches the tablet's settings only on release. The calibration window collects five taps in
 * order, then hands one result record to its parent.
 */
#include "PaneViews.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTabletEvent>

#include "Artwork.h"
#include "InkPrefs.h"

namespace ink::prefs {

// ---- CLabelButton ----

CLabelButton::CLabelButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setFixedSize(110, 30);
    setFlat(true);
}

void CLabelButton::SetImage(const QPixmap& image, const QColor& titleColor) {
    m_Image = image;
    m_TitleColor = titleColor;
    update();
}

void CLabelButton::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.drawPixmap(rect(), m_Image);
    g.setPen(m_TitleColor);
    // The title ends 12 pixels before the right edge: x = 98 on the 110 pixel wide label.
    g.drawText(rect().adjusted(0, 0, -12, 0), Qt::AlignRight | Qt::AlignVCenter, text());
}

// ---- CPenPressureView ----

CPenPressureView::CPenPressureView(QWidget* parent) : QWidget(parent) {
    setFixedSize(200, 150);
    // With tablet tracking on, a hovering pen also sends moves, which is why tabletEvent checks
    // the buttons before using one.
    setAttribute(Qt::WA_TabletTracking);
}

// Both mouse and pen events end here. The release is handled before the full-pressure test, so the
// bar returns to 0 whichever device was lifted. Other values are cut to whole percent: 0.734 shows
// as 73.
void CPenPressureView::PressureEvent(double pressure, bool release) {
    if (!m_App || !m_App->m_CurrentTablet)
        return;
    QProgressBar* bar = m_App->m_ProcessIndicatorCurrentPressure;
    if (release) {
        bar->setValue(0);
        return;
    }
    if (pressure * 100.0 == 100.0)
        return;  // a plain mouse click reports full pressure
    bar->setValue(static_cast<int>(pressure * 100.0));
}

void CPenPressureView::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.fillRect(rect(), QColor(255, 255, 240));
    g.setPen(QColor(150, 150, 150));
    g.drawRect(rect().adjusted(0, 0, -1, -1));
    g.drawText(rect(), Qt::AlignCenter, QStringLiteral("Pressure test"));
}

void CPenPressureView::mousePressEvent(QMouseEvent* e) {
    // An event without points counts as full pressure, which PressureEvent then ignores.
    PressureEvent(e->points().isEmpty() ? 1.0 : e->points().first().pressure(), false);
}
void CPenPressureView::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() != Qt::NoButton)
        PressureEvent(e->points().isEmpty() ? 1.0 : e->points().first().pressure(), false);
}
void CPenPressureView::mouseReleaseEvent(QMouseEvent*) {
    PressureEvent(0, true);
}

void CPenPressureView::tabletEvent(QTabletEvent* e) {
    switch (e->type()) {
        case QEvent::TabletPress:
            PressureEvent(e->pressure(), false);
            break;
        case QEvent::TabletMove:
            if (e->buttons() != Qt::NoButton)
                PressureEvent(e->pressure(), false);
            break;
        case QEvent::TabletRelease:
            PressureEvent(0, true);
            break;
        default:
            break;
    }
    // Qt makes a mouse event out of a tablet event nobody accepts; accepting it keeps one pen
    // stroke from reaching PressureEvent a second time through the mouse handlers.
    e->accept();
}

// ---- CBezierPressureView ----

CBezierPressureView::CBezierPressureView(QSize size, QWidget* parent)
    : QWidget(parent),
      m_Curve(0, 0, size.width(), size.height()),
      m_backgroundImage(Picture(QStringLiteral("pic_pressure.png"))) {
    // The widget has the same size as m_Curve's area, so event positions serve as curve
    // coordinates without scaling.
    setFixedSize(size);
}

void CBezierPressureView::SetAppObject(InkPrefs* app) {
    m_App = app;
    InitControlPoints();
    update();
}

// Without a tablet the points stay as they were. Nothing is repainted here, so a caller showing
// another tablet must call update() too, as SetAppObject does.
void CBezierPressureView::InitControlPoints() {
    if (m_App && m_App->m_CurrentTablet)
        m_Curve.InitControlPoints(m_App->m_CurrentTablet->m_UserSettingPenInfo);
}

// A press that hits no handle leaves the index at -1, and the drag and release that follow then do
// nothing.
void CBezierPressureView::MouseDown(PointD p) {
    const int hit = m_Curve.HitTest(p);
    if (hit >= 0)
        m_SelectedCtrlPointIndex = hit;
}

void CBezierPressureView::MouseDragged(PointD p) {
    if (m_SelectedCtrlPointIndex < 0)
        return;
    if (m_Curve.Drag(m_SelectedCtrlPointIndex, p))
        update();
}

// Ends a drag in a fixed order: the curve is released with the tablet's own pen settings, the
// event handler gets those settings, and the save comes last. The index is cleared even when the
// tablet went away during the drag, so a later drag cannot move the old point.
void CBezierPressureView::MouseUp() {
    if (m_SelectedCtrlPointIndex >= 0 && m_App && m_App->m_CurrentTablet) {
        CTablet& t = *m_App->m_CurrentTablet;
        m_Curve.Release(t.m_UserSettingPenInfo);
        t.m_AEEventHandler.SetUserSettingPenInfo(&t.m_UserSettingPenInfo);
        t.m_AEEventHandler.SaveDeviceProperty();
        update();
    }
    m_SelectedCtrlPointIndex = -1;
}

void CBezierPressureView::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.drawPixmap(QRectF(0, 0, m_Curve.Width(), m_Curve.Height()), m_backgroundImage,
                 QRectF(m_backgroundImage.rect()));
    if (!m_App)
        return;
    const auto& p = m_Curve.Points();
    // A stored point is the top left corner of its handle; the curve below is shifted 4 pixels
    // right and down from it to run inside the squares.
    const double s = BezierCurve::kHandle;
    for (const PointD& o : p)
        g.fillRect(QRectF(o.x, o.y, s, s), Qt::black);
    QPainterPath path(QPointF(p[0].x + 4, p[0].y + 4));
    const QPointF mid(p[1].x + 4, p[1].y + 4);
    // Both control points of the cubic are the middle handle, so the curve is pulled towards it
    // without normally passing through. With ends (0,100) and (100,0) and the middle at (0,0), the
    // halfway point is (12.5,12.5).
    path.cubicTo(mid, mid, QPointF(p[2].x + 4, p[2].y + 4));
    g.setPen(QPen(Qt::blue, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.drawPath(path);
}

void CBezierPressureView::mousePressEvent(QMouseEvent* e) {
    MouseDown({e->position().x(), e->position().y()});
}
void CBezierPressureView::mouseMoveEvent(QMouseEvent* e) {
    MouseDragged({e->position().x(), e->position().y()});
}
void CBezierPressureView::mouseReleaseEvent(QMouseEvent*) {
    MouseUp();
}

// ---- CTabletMonitorCalibrationView ----

CTabletMonitorCalibrationView::CTabletMonitorCalibrationView(InkPrefs* parent, QSize size)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_ParentWindow(parent),
      m_Targets(GenCalibrationPoint(size.width(), size.height())) {
    // Closing must not delete the widget, because CalibrationFinish both closes and drops it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The targets were generated for this same size, so taps and boxes share one coordinate
    // system.
    setFixedSize(size);
    setCursor(Qt::BlankCursor);
    setFocusPolicy(Qt::StrongFocus);
}

CTabletMonitorCalibrationView::~CTabletMonitorCalibrationView() = default;

// m_CalibIndex is the target being shown, 0 to 4, and 5 once all are taken; the first check keeps
// it from indexing past the arrays. A tap outside the box changes nothing and the same cross
// stays.
void CTabletMonitorCalibrationView::Tap(PointD p) {
    if (m_CalibIndex >= 5)
        return;
    // Done before the hit test, so even a missed first tap asks for the keyboard focus that
    // cancelling by key needs.
    if (m_CalibIndex == 0)
        activateWindow();
    if (!m_Targets.boxes[m_CalibIndex].Contains(p))
        return;
    m_CalibratedPoints[m_CalibIndex] = p;
    ++m_CalibIndex;
    if (m_CalibIndex == 5)
        ExitFullScreenMode(true);
    else
        update();
}

// Runs once: m_Finished is set before the parent is called, so closing the window cannot report a
// second result. A cancel also sends a record, with bCalibrated 0 to tell it from a completed one.
void CTabletMonitorCalibrationView::ExitFullScreenMode(bool completed) {
    if (m_Finished)
        return;
    m_Finished = true;
    USERSETTINGCALIBRATIONINFO info = ZeroRecord<USERSETTINGCALIBRATIONINFO>();
    info.bCalibrated = completed ? 1 : 0;
    CalibrationCoefficients(m_Targets.points, m_CalibratedPoints, info);
    // Neither this method nor Tap uses a member after this call, since the object may be gone by
    // then.
    m_ParentWindow->CalibrationFinish(info);  // closes and drops this window
}

void CTabletMonitorCalibrationView::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.fillRect(rect(), Qt::black);
    if (m_CalibIndex >= 5)
        return;
    const PointD p = m_Targets.points[m_CalibIndex];
    g.setPen(QPen(Qt::white, 1));
    g.drawLine(QPointF(p.x - 10, p.y), QPointF(p.x + 10, p.y));
    g.drawLine(QPointF(p.x, p.y - 10), QPointF(p.x, p.y + 10));
}

void CTabletMonitorCalibrationView::mouseReleaseEvent(QMouseEvent* e) {
    Tap({e->position().x(), e->position().y()});
}

void CTabletMonitorCalibrationView::keyPressEvent(QKeyEvent*) {
    ExitFullScreenMode(false);
}

// ---- CMappingPreview ----

CMappingPreview::CMappingPreview(QWidget* parent) : QWidget(parent) {
    setFixedSize(276, 320);
}

namespace {

// Fraction of the whole, as the 32-bit float ratio the preview works with.
double Ratio(double part, double whole) {
    // A size of zero gives 0 instead of a division by zero, so a shape collapses to its box's
    // corner rather than getting invalid coordinates.
    return whole == 0 ? 0.0 : static_cast<double>(static_cast<float>(part / whole));
}

}  // namespace

namespace {

// Keys in a column of the body's side margin, top to bottom from `top`.
void DrawKeyColumn(QPainter& g, double x, double top, double bottom, int count) {
    if (count <= 0)
        return;
    const double pitch = (bottom - top) / count;
    // Keys are at most 9 high and shrink to keep a gap of 2. Eight keys in the full margin (206 to
    // 309) have a pitch of 12.875 and stay at 9; under a dial (226 to 309) the pitch is 10.375 and
    // they become 8.375.
    const double height = std::min(9.0, pitch - 2);
    for (int i = 0; i < count; ++i)
        g.drawRoundedRect(QRectF(x, top + i * pitch + (pitch - height) / 2, 14, height), 2, 2);
}

}  // namespace

// The model's body around its active area (our own simple drawing): a pen display shows its
// screen, and the express keys, dials, touch pad and soft-key strip sit in the side margins
// (split left and right when there are more than eight keys).
void CMappingPreview::DrawTabletBody(QPainter& g, const QRectF& area, const HARDWAREINFO& hw) {
    const QRectF body = area.adjusted(-30, -10, 30, 10);
    g.setPen(QPen(QColor(90, 90, 90), 1));
    g.setBrush(QColor(60, 60, 65));
    g.drawRoundedRect(body, 8, 8);
    g.setBrush(hw.DeviceType != 0 ? QColor(40, 70, 120) : QColor(120, 120, 125));
    g.drawRect(area);

    const int keys = std::clamp(static_cast<int>(hw.HotKeyCount), 0, 16);
    const int dials = std::clamp(static_cast<int>(hw.DialCount), 0, 2);
    // A key is 14 wide in a 30 pixel margin, leaving 8 on both sides: for the preview's area, 38
    // to 52 on the left and 220 to 234 on the right.
    const double leftX = body.x() + 8, rightX = body.right() - 22;
    const double top = body.y() + 6, bottom = body.bottom() - 6;
    // Eight keys all go left; nine become five left and four right.
    const int leftKeys = keys > 8 ? (keys + 1) / 2 : keys;
    g.setPen(QPen(QColor(40, 40, 40), 1));
    g.setBrush(QColor(200, 200, 205));
    // A dial takes the top of its margin, the keys the rest.
    const double dialRoom = 20;
    for (int d = 0; d < dials; ++d) {
        const double cx = (d == 0 ? leftX : rightX) + 7;
        g.drawEllipse(QPointF(cx, top + 8), 7, 7);
    }
    DrawKeyColumn(g, leftX, top + (dials > 0 ? dialRoom : 0), bottom, leftKeys);
    DrawKeyColumn(g, rightX, top + (dials > 1 ? dialRoom : 0), bottom, keys - leftKeys);
    // The touch pad uses the right margin, so it is drawn only when no key or second dial is
    // there.
    if (hw.TouchpadCount > 0 && keys - leftKeys == 0 && dials < 2)
        g.drawRoundedRect(QRectF(rightX, area.center().y() - 18, 14, 36), 3, 3);
    if (hw.SoftKeyCount > 0)
        g.drawRoundedRect(QRectF(area.x() + 10, body.y() + 2, area.width() - 20, 5), 2, 2);
    // The caller goes on with this painter and draws outlines; a brush left set would fill them
    // and hide the screenshots.
    g.setBrush(Qt::NoBrush);
}

void CMappingPreview::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.fillRect(rect(), QColor(235, 235, 235));
    if (!m_App || !m_App->m_CurrentTablet)
        return;
    const CTablet& t = *m_App->m_CurrentTablet;
    const QRectF screens(8, 8, 260, 150);
    const QRectF tablet(60, 210, 152, 95);
    DrawTabletBody(g, tablet, t.m_HardwareInfo);

    const QRectF all = m_App->m_SystemAllMonitor.m_DisplayRect;
    // Maps desktop coordinates into the 260 by 150 box. Subtracting the origin of the whole
    // desktop allows displays at negative positions, and each axis scales by itself, so
    // proportions may change. With two displays 1920 wide side by side, the second starts at 8 +
    // 0.5 * 260 = 138 and is 130 wide.
    auto place = [&](const QRectF& d) {
        return QRectF(screens.x() + Ratio(d.x() - all.x(), all.width()) * screens.width(),
                      screens.y() + Ratio(d.y() - all.y(), all.height()) * screens.height(),
                      Ratio(d.width(), all.width()) * screens.width(),
                      Ratio(d.height(), all.height()) * screens.height());
    };
    for (const CScreen& s : m_App->m_PhysicsMonitorList) {
        const QRectF r = place(s.m_DisplayRect);
        if (!s.m_ScreenImage.isNull())
            g.drawImage(r, s.m_ScreenImage);
    }
    const USERSETTINGSCREENMAPINFO& m = t.m_UserSettingScreenMapInfo;
    // Going through the same function as the screenshots keeps the red frame aligned with them.
    const QRectF mapped = place(QRectF(m.MonitorLeft, m.MonitorTop, m.MonitorRight - m.MonitorLeft,
                                       m.MonitorBottom - m.MonitorTop));
    const USERSETTINGWORKAREAINFO& a = t.m_UserSettingWorkAreaInfo;
    const double w = t.m_HardwareInfo.Width, h = t.m_HardwareInfo.Height;
    // The work area is scaled by the tablet's full size: a left edge at a quarter of the width
    // lands at 60 + 0.25 * 152 = 98. Right and bottom become double first, so the subtraction is
    // not done in the fields' own type.
    const QRectF area(tablet.x() + Ratio(a.WorkAreaLeft, w) * tablet.width(),
                      tablet.y() + Ratio(a.WorkAreaTop, h) * tablet.height(),
                      Ratio(double(a.WorkAreaRight) - a.WorkAreaLeft, w) * tablet.width(),
                      Ratio(double(a.WorkAreaBottom) - a.WorkAreaTop, h) * tablet.height());
    g.setPen(QPen(Qt::red, 1.5));
    g.drawRect(mapped);
    g.drawRect(area);
    g.setPen(QPen(Qt::black, 1.5));
    g.drawLine(mapped.topLeft(), area.topLeft());
    g.drawLine(mapped.topRight(), area.topRight());
    g.drawLine(mapped.bottomLeft(), area.bottomLeft());
    g.drawLine(mapped.bottomRight(), area.bottomRight());
}

}  // namespace ink::prefs
