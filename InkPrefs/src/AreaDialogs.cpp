/*
 * Lets the user choose a rectangle, either a portion of the displays or the tablet's work area, by
 * dragging handles, typing numbers or capturing two corners. The panel's m_Rect holds the current
 * value, and the view and the four fields are brought in line with it after a change. A drag goes
 * from the view through `changed` to RectChanged, while a typed number goes through FieldInput and
 * the dialog's own Clamp back to the view. Capture on the screens ends the dialog with kCapture,
 * and an overlay then collects two clicks. Capture with the pen keeps the dialog open and advances
 * with each call of WorkAreaPointComing.
 */
#include "AreaDialogs.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "InkPrefs.h"
#include "UiText.h"
#include "inkprefs/PaneText.h"

namespace ink::prefs {

// ---- editor view ----

CRectEditorView::CRectEditorView(RectEditor editor, QSize size, QWidget* parent)
    : QWidget(parent), m_Editor(editor) {
    setFixedSize(size);
}

void CRectEditorView::SetRect(const RECT& r) {
    m_Editor.SetRect(r);
    update();
}

void CRectEditorView::MouseDown(PointD p) {
    const int hit = m_Editor.HitTest(p);
    // A negative hit means that no handle lies under the pointer; the index then stays as it was,
    // which is -1 between drags.
    if (hit >= 0)
        m_SelectedCtrlPointIndex = hit;
}

// Only the view follows during the drag; the number fields keep their old values until MouseUp
// reports the result.
void CRectEditorView::MouseDragged(PointD p) {
    if (m_SelectedCtrlPointIndex >= 0 && m_Editor.Drag(m_SelectedCtrlPointIndex, p))
        update();
}

void CRectEditorView::MouseUp() {
    // Reports whenever a handle was held, even if it did not move. The index is reset afterwards,
    // so later mouse moves change nothing.
    if (m_SelectedCtrlPointIndex >= 0 && changed)
        changed(m_Editor.Rect());
    m_SelectedCtrlPointIndex = -1;
}

void CRectEditorView::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.fillRect(rect(), QColor(235, 235, 235));
    if (background)
        background(g);
    const auto& h = m_Editor.Handles();
    const double s = RectEditor::kHandle;
    g.setPen(QPen(Qt::black, 1.5));
    // A handle's point is the top-left corner of its square, so the frame needs kHandle added at
    // handle 3 to reach that square's far corner.
    g.drawRect(QRectF(QPointF(h[0].x, h[0].y), QPointF(h[3].x + s, h[3].y + s)));
    for (const PointD& p : h)
        g.fillRect(QRectF(p.x, p.y, s, s), Qt::black);
}

void CRectEditorView::mousePressEvent(QMouseEvent* e) {
    MouseDown({e->position().x(), e->position().y()});
}
void CRectEditorView::mouseMoveEvent(QMouseEvent* e) {
    MouseDragged({e->position().x(), e->position().y()});
}
void CRectEditorView::mouseReleaseEvent(QMouseEvent*) {
    MouseUp();
}

// ---- shared dialog frame ----

CAreaSettingPanel::CAreaSettingPanel(RectEditor editor, QSize size, QWidget* parent)
    : QDialog(parent) {
    auto* box = new QVBoxLayout(this);
    m_TooltipText = new QLabel(this);
    box->addWidget(m_TooltipText);
    m_View = new CRectEditorView(editor, size, this);
    // Connects the view back to the panel; RectChanged takes over m_Rect when a drag is released.
    m_View->changed = [this](const RECT& r) { RectChanged(r); };
    box->addWidget(m_View, 0, Qt::AlignHCenter);
    auto* grid = new QGridLayout;
    const char* names[] = {"Left", "Top", "Right", "Bottom"};
    for (int i = 0; i < 4; ++i) {
        m_Text[i] = new QLineEdit(this);
        // With a validator, QLineEdit emits editingFinished only for acceptable input, so an empty
        // field or a lone minus sign does not reach FieldInput.
        m_Text[i]->setValidator(new QIntValidator(m_Text[i]));
        // Two fields per row, each with its label on the left: field 2 (Right) gets row 1, columns
        // 0 and 1, and field 3 (Bottom) row 1, columns 2 and 3.
        grid->addWidget(new QLabel(S(names[i]), this), i / 2, (i % 2) * 2);
        grid->addWidget(m_Text[i], i / 2, (i % 2) * 2 + 1);
        connect(m_Text[i], &QLineEdit::editingFinished, this,
                [this, i] { FieldInput(i, m_Text[i]->text()); });
    }
    box->addLayout(grid);
}

// By now the derived part is gone and Clamp is pure virtual here, so a late editingFinished that
// reached FieldInput would call a function without a body.
CAreaSettingPanel::~CAreaSettingPanel() {
    for (QLineEdit* t : m_Text)
        t->disconnect(this);
}

// setText does not emit editingFinished, so showing the numbers does not lead back into
// FieldInput.
void CAreaSettingPanel::ShowNumbers() {
    const std::int32_t v[] = {m_Rect.left, m_Rect.top, m_Rect.right, m_Rect.bottom};
    for (int i = 0; i < 4; ++i)
        m_Text[i]->setText(QString::number(v[i]));
}

// Changes one edge and leaves the other three. The field must be 0 to 3, as it indexes the arrays
// unchecked. Text that toInt cannot read counts as 0 before Clamp. The clamped number is written
// back, so the field shows what was really stored.
void CAreaSettingPanel::FieldInput(int field, const QString& text) {
    const std::int32_t v = Clamp(field, text.toInt());
    std::int32_t* f[] = {&m_Rect.left, &m_Rect.top, &m_Rect.right, &m_Rect.bottom};
    *f[field] = v;
    m_Text[field]->setText(QString::number(v));
    m_View->SetRect(m_Rect);
}

// The view already shows this rectangle, so only the numbers are refreshed. Clamp is not applied
// here.
void CAreaSettingPanel::RectChanged(const RECT& r) {
    m_Rect = r;
    ShowNumbers();
}

// ---- portion dialog ----

CScreenMapSettingPanel::CScreenMapSettingPanel(InkPrefs* app, QWidget* parent)
    : CAreaSettingPanel(RectEditor({app->m_SystemAllMonitor.m_DisplayRect.x(),
                                    app->m_SystemAllMonitor.m_DisplayRect.y(),
                                    app->m_SystemAllMonitor.m_DisplayRect.width(),
                                    app->m_SystemAllMonitor.m_DisplayRect.height()},
                                   {0, 0, 260, 150}, false),
                        QSize(260, 150), parent),
      m_App(app) {
    setWindowTitle(S("part..."));
    const QRectF a = app->m_SystemAllMonitor.m_DisplayRect;
    m_All = {a.x(), a.y(), a.width(), a.height()};
    // Starts with the whole display area. With x = -1920 and a width of 3840, left is -1920 and
    // right 1920; negative coordinates are normal for a display left of the main one.
    m_Rect.left = static_cast<std::int32_t>(a.x());
    m_Rect.top = static_cast<std::int32_t>(a.y());
    m_Rect.right = static_cast<std::int32_t>(m_Rect.left + a.width());
    m_Rect.bottom = static_cast<std::int32_t>(m_Rect.top + a.height());
    // Scales each display's picture into the 260 x 150 view. In a total area 3840 wide starting at
    // 0, a display at x = 1920 with width 1920 is drawn from 130, 130 wide. The size must match
    // the one given to the editor, or pictures and handles drift apart. Displays without a picture
    // are skipped, and an empty total area would mean dividing by zero.
    m_View->background = [this](QPainter& g) {
        for (const CScreen& s : m_App->m_PhysicsMonitorList) {
            if (s.m_ScreenImage.isNull() || m_All.width <= 0 || m_All.height <= 0)
                continue;
            const QRectF d = s.m_DisplayRect;
            g.drawImage(QRectF((d.x() - m_All.x) / m_All.width * 260,
                               (d.y() - m_All.y) / m_All.height * 150,
                               d.width() / m_All.width * 260, d.height() / m_All.height * 150),
                        s.m_ScreenImage);
        }
    };
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* capture = buttons->addButton(S("Capture on the screens"), QDialogButtonBox::ActionRole);
    connect(capture, &QPushButton::clicked, this, &CScreenMapSettingPanel::CursorViewBtnClick);
    // Closed with the enum's values, so that the caller can tell OK (1) and Cancel (0) from the
    // request for a capture (2).
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(kOkay); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(kCancel); });
    layout()->addWidget(buttons);
    ShowNumbers();
    m_View->SetRect(m_Rect);
}

void CScreenMapSettingPanel::SetCaptureRect(PointD lt, PointD rb) {
    if (CornersInOrder(lt.x, lt.y, rb.x, rb.y)) {
        // The casts drop the fraction, so 100.9 becomes 100. Corners in the wrong order leave
        // m_Rect untouched, and the previous rectangle is shown again under the error prompt.
        m_Rect = RECT{static_cast<std::int32_t>(lt.x), static_cast<std::int32_t>(lt.y),
                      static_cast<std::int32_t>(rb.x), static_cast<std::int32_t>(rb.y)};
        m_TooltipText->clear();
    } else {
        m_TooltipText->setText(S("workarea_error_info"));
    }
    ShowNumbers();
    m_View->SetRect(m_Rect);
}

void CScreenMapSettingPanel::CursorViewBtnClick() {
    m_TooltipText->setText(S("click_screenmap"));
    done(kCapture);
}

// ---- capture overlay ----

CScreenMapCursorView::CScreenMapCursorView(InkPrefs* parent, QRect bounds)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_ParentWindow(parent) {
    // Needed for the partly transparent fill in paintEvent, through which the displays stay
    // visible.
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(bounds);
    setCursor(Qt::OpenHandCursor);
    // Lets the overlay take the keyboard focus, without which the key that cancels would not
    // arrive.
    setFocusPolicy(Qt::StrongFocus);
}

// m_MouseIndex counts the corners taken: 0 waits for the first, 1 for the second, and at 2 further
// clicks are ignored.
void CScreenMapCursorView::Click(PointD p) {
    if (m_MouseIndex == 0) {
        m_CaptureLeftTop = p;
        m_MouseIndex = 1;
    } else if (m_MouseIndex == 1) {
        m_CaptureRightBottom = p;
        m_MouseIndex = 2;
        ExitFullScreenMode(true);
    }
}

void CScreenMapCursorView::ExitFullScreenMode(bool completed) {
    // Keeps CaptureFinish to a single call, for instance when a key is pressed after the second
    // click. After a cancel the corners passed on may not have been clicked at all, so `completed`
    // decides whether they count.
    if (m_Finished)
        return;
    m_Finished = true;
    hide();
    m_ParentWindow->CaptureFinish(completed, m_CaptureLeftTop, m_CaptureRightBottom);
}

void CScreenMapCursorView::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.fillRect(rect(), QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.49f));
}

void CScreenMapCursorView::mousePressEvent(QMouseEvent* e) {
    // position() counts from the overlay's own top-left corner: with the overlay at x = -1920, a
    // click at global x = -1820 is stored as 100.
    Click({e->position().x(), e->position().y()});
}

void CScreenMapCursorView::keyPressEvent(QKeyEvent*) {
    ExitFullScreenMode(false);
}

std::int32_t CScreenMapSettingPanel::Clamp(int field, std::int32_t value) const {
    // The limits come from m_All, copied when the dialog was built, so a later change of the
    // displays does not affect them.
    return ClampPortionField(field, value, m_All);
}

// ---- work-area dialog ----

CWorkAreaSettingPanel::CWorkAreaSettingPanel(CTablet* tablet, QWidget* parent)
    : CAreaSettingPanel(RectEditor({0, 0, static_cast<double>(tablet->m_HardwareInfo.Width),
                                    static_cast<double>(tablet->m_HardwareInfo.Height)},
                                   {70, 16, 170, 98}, true),
                        QSize(310, 130), parent),
      m_pTablet(tablet) {
    setWindowTitle(S("Work area"));
    // Left and top keep the 0 from m_Rect's initialiser, so the dialog starts with the tablet's
    // full area.
    m_Rect.right = static_cast<std::int32_t>(tablet->m_HardwareInfo.Width);
    m_Rect.bottom = static_cast<std::int32_t>(tablet->m_HardwareInfo.Height);
    m_View->background = [](QPainter& g) {
        g.setPen(QPen(QColor(90, 90, 90), 1));
        g.setBrush(QColor(60, 60, 65));
        g.drawRoundedRect(QRectF(40, 6, 230, 118), 8, 8);
        g.setBrush(QColor(120, 120, 125));
        // The active area uses the same numbers as the rectangle given to the editor in the
        // constructor; change both together, or the handles no longer sit on the drawing.
        g.drawRect(QRectF(70, 16, 170, 98));
        // paintEvent goes on with the same painter and draws the selection frame by drawRect; with
        // a brush left set, the frame would be filled and hide the drawing.
        g.setBrush(Qt::NoBrush);
    };
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* pen = buttons->addButton(S("Set with the pen"), QDialogButtonBox::ActionRole);
    connect(pen, &QPushButton::clicked, this, &CWorkAreaSettingPanel::WorkAreaSelectBtnClick);
    // accept and reject both go through the virtual done, so the override below ends a running pen
    // capture in either case.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout()->addWidget(buttons);
    ShowNumbers();
    m_View->SetRect(m_Rect);
}

std::int32_t CWorkAreaSettingPanel::Clamp(int field, std::int32_t value) const {
    return ClampWorkAreaField(field, value, m_pTablet->m_HardwareInfo);
}

void CWorkAreaSettingPanel::WorkAreaSelectBtnClick() {
    // Flag and capture state are set before the service is called, so they are ready for the first
    // point, and done knows that there is a capture to end.
    m_bSelectingWorkAreaPoint = true;
    m_Capture.Start();
    m_TooltipText->setText(S("left_top_area"));
    WORKAREA_POINT p = ZeroRecord<WORKAREA_POINT>();
    m_pTablet->m_AEEventHandler.SetUserSettingWorkAreaPoint(&p);
}

// The call carries no coordinates. It only moves the capture on a step, and both corners are read
// from the service together once the second has come.
void CWorkAreaSettingPanel::WorkAreaPointComing() {
    switch (m_Capture.PointComing()) {
        case WorkAreaCapture::Step::AskSecondCorner:
            m_TooltipText->setText(S("right_bottom_area"));
            break;
        case WorkAreaCapture::Step::Fetch: {
            m_TooltipText->clear();
            WORKAREA_POINT p = ZeroRecord<WORKAREA_POINT>();
            m_pTablet->m_AEEventHandler.GetUserSettingWorkAreaPoint(&p);
            // The fetch has ended the capture, so done must not fetch again. This holds for a
            // refused pair too, and the button has to be pressed for another try.
            m_bSelectingWorkAreaPoint = false;
            if (CornersInOrder(p.TopLeft.x, p.TopLeft.y, p.BottomRight.x, p.BottomRight.y)) {
                m_Rect = RECT{p.TopLeft.x, p.TopLeft.y, p.BottomRight.x, p.BottomRight.y};
                ShowNumbers();
                m_View->SetRect(m_Rect);
            } else {
                m_TooltipText->setText(S("workarea_error_info"));
            }
            break;
        }
        case WorkAreaCapture::Step::None:
            break;
    }
}

// Also reached by Escape and the window's close button, which QDialog turns into reject. The
// points fetched here are discarded, so OK in the middle of a capture keeps the rectangle from
// before it.
void CWorkAreaSettingPanel::done(int result) {
    if (m_bSelectingWorkAreaPoint) {
        // Fetching the points ends the service's capture.
        WORKAREA_POINT p = ZeroRecord<WORKAREA_POINT>();
        m_pTablet->m_AEEventHandler.GetUserSettingWorkAreaPoint(&p);
        m_bSelectingWorkAreaPoint = false;
    }
    QDialog::done(result);
}

}  // namespace ink::prefs
