// The Function tab (application strip, four sub-pages built from the panel layout) and the
// assignment of an action through any action pop-up (Pen tab included).
#include "FunctionTab.h"

#include <QAction>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "ActionDialogs.h"
#include "ActionMenus.h"
#include "Artwork.h"
#include "FunctionArtwork.h"
#include "InkPrefs.h"

#include "UiText.h"

namespace ink::prefs {

namespace {

// The y axis flips here: a frame with y 300 and height 20 gets the Qt top 340 - 300 - 20 = 20.
// toRect() then rounds to whole pixels, as setGeometry() takes integers.
QRect PageRect(const FrameD& f) {
    return PageRectFromLayout(f.x, f.y, f.w, f.h).toRect();
}

// What differs between the four sub-pages.
struct PageParts {
    // The vectors and the count are references to the InkPrefs members, so clearing or filling
    // them through a PageParts changes the window's own state.
    std::vector<CCustomPopupBtn*>& ctrl;
    std::vector<QLabel*>& title;
    std::vector<QLabel*>& text;
    qint64& count;
    QLabel* picture;
    QPushButton* defaultButton;
    QMenu* menu;
    // The number of such controls on the model; zero hides the page's picture and default button
    // in InitChildDialog.
    unsigned hardware;
    // Refers into the current tablet, so a PageParts must not be kept once m_CurrentTablet
    // changes. The code here builds a new one for each use.
    const std::vector<CUSTOM_CONTROL>& layout;
    FunctionPage artwork;
    void (InkPrefs::*action)(CCustomPopupBtn*);
};

// Dereferences m_CurrentTablet without a check, so callers must have one. InitChildDialog tests it
// first, and MenuSelected gets here only with an element, which needs a tablet. The initializers
// below follow the member order of PageParts.
PageParts Parts(InkPrefs& p, ActionPage page) {
    CTablet& t = *p.m_CurrentTablet;
    const HARDWAREINFO& hw = t.m_HardwareInfo;
    switch (page) {
        case ActionPage::Softkey:
            return {p.m_SoftkeyCtrl,
                    p.m_SoftkeyTitle,
                    p.m_SoftkeyText,
                    p.m_SoftkeyCtrlCount,
                    p.m_ImageSoftkey,
                    p.m_SoftkeyDefButton,
                    p.m_HotKeyMenu,
                    hw.SoftKeyCount,
                    t.m_SoftkeyControl,
                    FunctionPage::Softkey,
                    &InkPrefs::SoftkeyPopupBtnSelect};
        case ActionPage::Dial:
            return {p.m_DialCtrl,
                    p.m_DialTitle,
                    p.m_DialText,
                    p.m_DialCtrlCount,
                    p.m_ImageDial,
                    p.m_DialDefButton,
                    p.m_DialMenu,
                    hw.DialCount,
                    t.m_DialControl,
                    FunctionPage::Dial,
                    &InkPrefs::DialSlideAroundPopupBtnSelect};
        case ActionPage::Touch:
            return {p.m_TouchGestureCtrl,
                    p.m_TouchGestureTitle,
                    p.m_TouchGestureText,
                    p.m_TouchGestureCtrlCount,
                    p.m_ImageTouchpad,
                    p.m_TouchGestureDefButton,
                    p.m_HotKeyMenu,
                    hw.TouchpadCount,
                    t.m_TouchGestureControl,
                    FunctionPage::Touch,
                    &InkPrefs::TouchGesturePopupBtnSelect};
        // Hotkey takes the return after the switch. PenButton would get the express-key parts too,
        // so MenuSelected handles pen buttons before it asks for Parts.
        case ActionPage::Hotkey:
        case ActionPage::PenButton:
            break;
    }
    return {p.m_HotkeyCtrl,
            p.m_HotkeyTitle,
            p.m_HotkeyText,
            p.m_HotkeyCtrlCount,
            p.m_ImageHotkey,
            p.m_HotkeyDefButton,
            p.m_HotKeyMenu,
            hw.HotKeyCount,
            t.m_HotkeyControl,
            FunctionPage::Hotkey,
            &InkPrefs::HotkeyPopupBtnSelect};
}

// The index of a sub-page in both m_TabViewFunction and m_FunctionCanvas. It has to agree with the
// order of pages[] in BuildFunctionTab and with SelectedFunctionPage, which maps the other way.
int PageIndex(ActionPage page) {
    switch (page) {
        case ActionPage::Softkey:
            return 1;
        case ActionPage::Dial:
            return 2;
        case ActionPage::Touch:
            return 3;
        default:
            return 0;
    }
}

// A label without border, background or editing.
QLabel* PlainLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAutoFillBackground(false);
    l->setFrameShape(QFrame::NoFrame);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

// A control's name in its narrow room beside the pop-up: a name wider than the room (touch
// gestures: "Scroll Down" in 40 points) is set smaller on two lines rather than cut off.
void FitName(QLabel* label) {
    // Reads the label's width, so the geometry must be set before this is called.
    const QString text = label->text();
    if (label->fontMetrics().horizontalAdvance(text) <= label->width())
        return;
    QFont small = label->font();
    // Four fifths of the size but at least 6 points: 10 becomes 8, while 7 would give 5.6 and is
    // held at 6. A font sized in pixels reports a point size of -1 and so also ends at 6.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
    label->setFont(small);
    label->setWordWrap(true);
}

// No value hides the label, whereas an empty string leaves it visible with nothing in it. A null
// label is accepted because a pop-up may have no detail field, as with pen button tags other than
// 1 and 2.
void ShowDetail(QLabel* label, const std::optional<std::string>& text) {
    if (!label)
        return;
    label->setText(text ? QString::fromStdString(*text) : QString());
    label->setVisible(text.has_value());
}

}  // namespace

// ---- CCustomCollectView ----

CCustomCollectView::CCustomCollectView(QWidget* parent) : QWidget(parent) {
    m_FrameRect = rect();
}

// Computes the slots from the widget's present size and the tablet's list, and paintEvent and
// MouseDown both rely on that result. It must therefore run again after an entry is added or
// removed. Without an app or a tablet the slots are computed for zero entries.
void CCustomCollectView::SetAppObject(InkPrefs* app) {
    m_App = app;
    m_FrameRect = rect();
    const std::size_t n = app && app->m_CurrentTablet ? app->m_CurrentTablet->m_AppList.size() : 0;
    m_AppRect = AppStripSlots(
        {m_FrameRect.x(), m_FrameRect.y(), m_FrameRect.width(), m_FrameRect.height()}, n);
    update();
}

QString CCustomCollectView::Label(int i) const {
    if (!m_App || !m_App->m_CurrentTablet || i < 0)
        return {};
    return QString::fromStdString(
        AppStripLabel(*m_App->m_CurrentTablet, static_cast<std::size_t>(i)));
}

void CCustomCollectView::paintEvent(QPaintEvent*) {
    if (!m_App)
        return;
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.fillRect(rect(), Qt::white);
    g.setPen(QPen(Qt::gray, 1));
    // The half-pixel inset centres the one-pixel pen on the pixel grid; on whole coordinates
    // antialiasing would smear the border over two rows and clip its outer half.
    g.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    const CTablet* t = m_App->m_CurrentTablet;
    if (!t)
        return;
    const QPixmap icon = Picture(QStringLiteral("AllApp.ico"));
    QFont f = font();
    f.setPixelSize(10);
    g.setFont(f);
    for (std::size_t i = 0; i < m_AppRect.size(); ++i) {
        const FrameD& s = m_AppRect[i];
        // The frame of the selected entry runs from 10 to 60 below the slot's top. The icon starts
        // at the same 10, and the label, 15 high from 45, ends exactly on the frame's lower edge.
        if (static_cast<std::int32_t>(i) == t->m_ApplistCurrentIndex) {
            g.setPen(QPen(Qt::lightGray, 1));
            g.drawRoundedRect(QRectF(s.x, s.y + 10, 50, 50), 5, 5);
        }
        g.drawPixmap(QRectF(s.x, s.y + 10, 40, 30), icon, QRectF(icon.rect()));
        g.setPen(Qt::black);
        const QRectF label(s.x, s.y + 45, 50, 15);
        // A name wider than the 50 points of its slot is shortened with an ellipsis at the right
        // instead of running into the next slot.
        g.drawText(label, Qt::AlignHCenter | Qt::AlignVCenter,
                   g.fontMetrics().elidedText(Label(static_cast<int>(i)), Qt::ElideRight, 50));
    }
}

void CCustomCollectView::MouseDown(QPointF p) {
    if (!m_App || !m_App->m_CurrentTablet)
        return;
    // Tests against the slots stored by the last SetAppObject; a negative result means the click
    // met no entry and the selection stays.
    const int hit = AppStripHit(m_AppRect, p.x(), p.y());
    if (hit < 0)
        return;
    // The index has to be set before AppIndexChanged, which rebuilds the sub-pages for the
    // selected entry.
    m_App->m_CurrentTablet->m_ApplistCurrentIndex = hit;
    m_App->AppIndexChanged();
    update();
}

void CCustomCollectView::mousePressEvent(QMouseEvent* e) {
    MouseDown(e->position());
}

// ---- the tab ----

QWidget* InkPrefs::BuildFunctionTab() {
    // Builds only the fixed frame of the tab. The pop-ups, names and dial boxes depend on the
    // tablet and the selected application, and InitChildDialog makes them later.
    auto* page = new QWidget(this);
    auto* box = new QVBoxLayout(page);
    auto* strip = new QHBoxLayout;
    m_ViewAppList = new CCustomCollectView(page);
    // 680 - 140 leaves the strip 540 wide; the four 30-wide buttons beside it use 120 of the
    // remaining 140, and the rest is for the gaps.
    m_ViewAppList->setFixedSize(kFunctionPageWidth - 140, 70);
    strip->addWidget(m_ViewAppList);
    auto small = [&](const char* title) {
        auto* b = new QPushButton(QString::fromUtf8(title), page);
        b->setFixedSize(30, 30);
        strip->addWidget(b, 0, Qt::AlignVCenter);
        return b;
    };
    m_AppLeft = small("\u25C0");
    m_AppRight = small("\u25B6");
    m_AppAdd = small("+");
    m_AppMinus = small("\u2212");
    strip->addStretch();
    box->addLayout(strip);
    connect(m_AppLeft, &QPushButton::clicked, this, &InkPrefs::AppMoveLeftBtnClick);
    connect(m_AppRight, &QPushButton::clicked, this, &InkPrefs::AppMoveRightBtnClick);
    connect(m_AppAdd, &QPushButton::clicked, this, &InkPrefs::ApplistAddBtnClick);
    connect(m_AppMinus, &QPushButton::clicked, this, &InkPrefs::ApplistMinusBtnClick);

    m_TabViewFunction = new QTabWidget(page);
    // One row per sub-page. The picture and reset columns hold the addresses of InkPrefs members,
    // so the loop can create the widgets and store them in the right fields. The row order fixes
    // the tab index that PageIndex and SelectedFunctionPage depend on.
    const struct {
        const char* id;
        const char* title;
        QLabel** picture;
        QPushButton** reset;
        void (InkPrefs::*click)();
    } pages[] = {
        {"1301", "express_keys", &m_ImageHotkey, &m_HotkeyDefButton,
         &InkPrefs::HotkeyDefaultSettingBtnClick},
        {"1302", "soft_keys", &m_ImageSoftkey, &m_SoftkeyDefButton,
         &InkPrefs::SoftkeyDefaultSettingBtnClick},
        {"1303", "dials", &m_ImageDial, &m_DialDefButton, &InkPrefs::DialDefaultSettingBtnClick},
        {"1304", "touch_gestures", &m_ImageTouchpad, &m_TouchGestureDefButton,
         &InkPrefs::TouchpadDefaultSettingBtnClick},
    };
    for (int i = 0; i < 4; ++i) {
        auto* sub = new QWidget(m_TabViewFunction);
        sub->setProperty("identifier", QString::fromLatin1(pages[i].id));
        auto* v = new QVBoxLayout(sub);
        v->setContentsMargins(4, 4, 4, 4);
        auto* canvas = new QWidget(sub);
        // Fixed at the page size because the layout frames are absolute page coordinates; a canvas
        // that stretched would no longer match the picture or the pop-ups. The picture label is
        // its first child, so controls created later are stacked above it.
        canvas->setFixedSize(kFunctionPageWidth, kFunctionPageHeight);
        m_FunctionCanvas[i] = canvas;
        *pages[i].picture = new QLabel(canvas);
        (*pages[i].picture)->setGeometry(0, 0, kFunctionPageWidth, kFunctionPageHeight);
        v->addWidget(canvas);
        auto* row = new QHBoxLayout;
        // Only the touch page has this line and hint text. InitChildDialog shows or hides them
        // together with the picture.
        if (i == 3) {
            m_TouchGestureLine = new QFrame(sub);
            m_TouchGestureLine->setFrameShape(QFrame::HLine);
            m_TouchGestureLine->setFrameShadow(QFrame::Sunken);
            m_TouchGestureLine->setFixedWidth(80);
            m_TextFieldTouchGesture = PlainLabel(S("touch_gesture_info"), sub);
            row->addWidget(m_TouchGestureLine);
            row->addWidget(m_TextFieldTouchGesture);
        }
        row->addStretch();
        *pages[i].reset = new QPushButton(S("Default"), sub);
        connect(*pages[i].reset, &QPushButton::clicked, this, pages[i].click);
        row->addWidget(*pages[i].reset);
        v->addLayout(row);
        m_TabViewFunction->addTab(sub, S(pages[i].title));
    }
    box->addWidget(m_TabViewFunction, 0, Qt::AlignLeft);
    box->addStretch();
    return page;
}

void InkPrefs::InitFunctionTabView() {
    if (!m_CurrentTablet)
        return;
    // A model whose only count is SoftKeyCount gets no strip and no sub-pages, and the function
    // stops before anything is built.
    const HARDWAREINFO& hw = m_CurrentTablet->m_HardwareInfo;
    // Soft keys alone do not make the tab: they sit with express keys on every model.
    const bool shown = hw.HotKeyCount != 0 || hw.DialCount != 0 || hw.TouchpadCount != 0;
    for (QWidget* w : std::initializer_list<QWidget*>{m_ViewAppList, m_TabViewFunction, m_AppAdd,
                                                      m_AppMinus, m_AppLeft, m_AppRight})
        w->setVisible(shown);
    if (!shown)
        return;
    // Selects the first entry before the two calls below, since the strip draws its selection from
    // this index and AppIndexChanged sets the minus button and rebuilds the pages for it.
    m_CurrentTablet->m_ApplistCurrentIndex = 0;
    m_ViewAppList->SetAppObject(this);
    m_TabViewFunction->setCurrentIndex(0);
    AppIndexChanged();
}

// To be called after each change of the selected entry. It rebuilds all four sub-pages, hidden
// ones included, so switching between them needs no further work.
void InkPrefs::AppIndexChanged() {
    if (!m_CurrentTablet)
        return;
    // The entry at index 0 cannot be removed with the minus button.
    m_AppMinus->setEnabled(m_CurrentTablet->m_ApplistCurrentIndex != 0);
    InitHotkeyChildDialog();
    InitSoftkeyChildDialog();
    InitDialChildDialog();
    InitTouchChildDialog();
}

void InkPrefs::InitHotkeyChildDialog() {
    InitChildDialog(ActionPage::Hotkey);
}
void InkPrefs::InitSoftkeyChildDialog() {
    InitChildDialog(ActionPage::Softkey);
}
void InkPrefs::InitDialChildDialog() {
    InitChildDialog(ActionPage::Dial);
}
void InkPrefs::InitTouchChildDialog() {
    InitChildDialog(ActionPage::Touch);
}

// Throws away the controls of one sub-page and builds them again from the tablet's layout and the
// current application entry. The widgets are deleted at once, not through the event loop, so a
// call from inside one of these pop-ups' own signals would destroy the sender while it is still
// running.
void InkPrefs::InitChildDialog(ActionPage page) {
    if (!m_CurrentTablet)
        return;
    PageParts parts = Parts(*this, page);
    QWidget* canvas = m_FunctionCanvas[PageIndex(page)];

    // 1. What was made for the previous entry goes, the dial boxes last (they hold controls).
    for (CCustomPopupBtn* b : parts.ctrl) {
        // MenuSelected works on this pointer, so it must not outlive its pop-up; with null a later
        // menu action is simply ignored.
        if (b == m_ClickedPopupBtn)
            m_ClickedPopupBtn = nullptr;
        delete b;
    }
    for (QLabel* l : parts.title)
        delete l;
    for (QLabel* l : parts.text)
        delete l;
    // The widgets are already deleted, and the vectors are emptied before any early return below.
    // Otherwise MenuSelected could find a dangling detail label and the next rebuild would delete
    // the same pointers twice.
    parts.ctrl.clear();
    parts.title.clear();
    parts.text.clear();
    parts.count = 0;
    if (page == ActionPage::Dial) {
        for (QGroupBox* b : m_DialBox)
            delete b;
        m_DialBox.clear();
    }
    parts.picture->clear();

    // 2. Picture and default button only for hardware that has the page's controls.
    const bool present = parts.hardware != 0;
    if (present) {
        // A model without a picture of this page yields a null pixmap, and the label then stays
        // blank.
        parts.picture->setPixmap(FunctionPagePicture(parts.artwork,
                                                     m_CurrentTablet->m_UsbOemInfo.idVendor,
                                                     m_CurrentTablet->m_UsbOemInfo.idProduct));
    }
    parts.picture->setVisible(present);
    parts.defaultButton->setVisible(present);
    if (page == ActionPage::Touch) {
        m_TouchGestureLine->setVisible(present);
        m_TextFieldTouchGesture->setVisible(present);
    }

    // 3. One pop-up, name and detail per layout record that has an element.
    CAppEntry* entry = m_CurrentTablet->CurrentAppEntry();
    // Without an entry or a menu the page ends up with no pop-ups, but the picture and default
    // button still follow the hardware count set above.
    if (!entry || !parts.menu)
        return;
    // The loop reads parts.layout[i] unchecked, so this count must not exceed the layout's size. A
    // missing element is tolerated: h is then null.
    const std::size_t n =
        ShownControlCount(page, parts.layout.size(), ActionElementCount(*entry, page));
    // A dial's controls belong to its box but stay children of the page, stacked above the
    // box: the box's frame ends at its lowest pop-up, and that pop-up's detail text lies just
    // below it, where the box would clip it.
    QWidget* parent = canvas;
    for (std::size_t i = 0; i < n; ++i) {
        // Four controls make one dial, so a box starts at i = 0, 4, 8 and is numbered i / 4,
        // counting from 0. It is created before its four pop-ups because later siblings are
        // stacked on top; made afterwards, it would cover them.
        if (page == ActionPage::Dial && i % 4 == 0) {
            const QRect frame = PageRect(DialBoxFrame(parts.layout, i / 4));
            auto* box = new QGroupBox(S("dial") + QString::number(i / 4), canvas);
            box->setGeometry(frame);
            box->show();
            m_DialBox.push_back(box);
        }
        // The tag is the position in the layout, in the entry's record and in the three vectors
        // alike. MenuSelected uses it to find both the element to change and the detail label to
        // update, so the vectors must be filled in this order.
        const int tag = static_cast<int>(i);
        const ControlFrames f = PageControlFrames(page, parts.layout[i]);
        const HOTCELL_STRUCT* h = ActionElement(*entry, page, tag);

        auto* popup = new CCustomPopupBtn(tag, parent);
        popup->setGeometry(PageRect(f.popup));
        // Each pop-up gets its own copy of the shared menu. The callback passes on only the chosen
        // action, not the pop-up it belongs to.
        popup->MySetMenu(CopyActionMenu(*parts.menu, [this](QAction* a) { MenuSelected(a); }));
        // Pressed supplies what the menu callback lacks: the page's slot stores the pop-up in
        // m_ClickedPopupBtn, where MenuSelected looks for it.
        connect(popup, &CCustomPopupBtn::Pressed, this, parts.action);
        popup->selectItemByFunction(h ? h->ButtonFunction : 0);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly, which is why the box, pop-up and name each call show(). For the detail label
        // ShowDetail decides.
        popup->show();

        QLabel* name = PlainLabel(QString::fromStdString(parts.layout[i].Name), parent);
        name->setGeometry(PageRect(f.name));
        FitName(name);
        name->setToolTip(name->text());  // the name's room is narrow
        name->show();
        QLabel* detail = PlainLabel(QString(), parent);
        detail->setGeometry(PageRect(f.detail));
        ShowDetail(detail, h ? DetailTextWhenBuilt(*h) : std::nullopt);

        parts.ctrl.push_back(popup);
        parts.title.push_back(name);
        parts.text.push_back(detail);
    }
    parts.count = static_cast<qint64>(n);
}

// ---- strip buttons ----

void InkPrefs::AppMoveLeftBtnClick() {
    if (!m_CurrentTablet)
        return;
    // The arrow buttons move the selection, not the entry itself. At the first entry the index
    // stays 0 and the pages are merely rebuilt.
    if (m_CurrentTablet->m_ApplistCurrentIndex != 0)
        --m_CurrentTablet->m_ApplistCurrentIndex;
    m_ViewAppList->SetAppObject(this);
    AppIndexChanged();
}

void InkPrefs::AppMoveRightBtnClick() {
    if (!m_CurrentTablet)
        return;
    // Stops at the last entry: with three entries and index 2, 3 < 3 is false and the index stays.
    if (m_CurrentTablet->m_ApplistCurrentIndex + 1 < m_CurrentTablet->m_AppListCount)
        ++m_CurrentTablet->m_ApplistCurrentIndex;
    m_ViewAppList->SetAppObject(this);
    AppIndexChanged();
}

void InkPrefs::ApplistAddBtnClick() {
    if (!m_CurrentTablet)
        return;
    CSelectApplicationPanel dialog(this);
    // 1 is the accepted result, as it is for the action dialogs in MenuSelected; any other leaves
    // the list untouched.
    if (m_RunModal(dialog) != 1)
        return;
    // When no entry is added, nothing is redrawn or sent.
    if (!AddAppEntry(*m_CurrentTablet, dialog.m_AppPath.toStdString()))
        return;
    m_ViewAppList->SetAppObject(this);
    AppIndexChanged();
    // Comes after the strip and pages are refreshed; it hands the changed list to the event
    // handler and has it saved.
    AppListChanged();
}

void InkPrefs::ApplistMinusBtnClick() {
    // The null test comes first and short-circuits, so the removal is tried only with a tablet. A
    // refused removal changes nothing on screen and sends nothing.
    if (!m_CurrentTablet ||
        !RemoveAppEntry(*m_CurrentTablet, m_CurrentTablet->m_ApplistCurrentIndex))
        return;
    m_ViewAppList->SetAppObject(this);
    AppIndexChanged();
    AppListChanged();
}

// Sends the complete state, not just the entry that changed: first the application list, then the
// action records of the entries, and a single save after all of them.
void InkPrefs::AppListChanged() {
    if (!m_CurrentTablet)
        return;
    CAEEventHandler& h = m_CurrentTablet->m_AEEventHandler;
    // The record is a byte layout held in 64-bit words, which gives the buffer 8-byte alignment
    // for the cast below. The local vector owns it, so the pointer passed on is valid only until
    // this function returns.
    std::vector<std::uint64_t> list = AppListRecord(*m_CurrentTablet);
    h.SetUserSettingAppList(reinterpret_cast<USERSETTINGAPPLIST*>(list.data()));
    for (const auto& entry : m_CurrentTablet->m_AppList) {
        // The pen buttons have no sub-page of their own and are therefore sent apart from the four
        // Function pages.
        if (entry->PenButton())
            h.SetUserSettingPenButton(entry->PenButton());
        for (const ActionPage page :
             {ActionPage::Hotkey, ActionPage::Softkey, ActionPage::Dial, ActionPage::Touch})
            SendActionRecord(page, *entry);
    }
    h.SaveDeviceProperty();
}

// ---- default buttons ----

void InkPrefs::DefaultSettingBtnClick(ActionPage page) {
    if (!m_CurrentTablet)
        return;
    CAppEntry* entry = m_CurrentTablet->CurrentAppEntry();
    if (!entry)
        return;
    // -1 in place of an index: MenuSelected passes the tag of one pop-up here, while the default
    // button concerns the whole page.
    RestoreActionRecord(page, *entry, -1);
    m_CurrentTablet->m_AEEventHandler.SaveDeviceProperty();
    // The pop-ups and detail texts still show the old functions, so the page is built again from
    // the entry's record.
    InitChildDialog(page);
}

void InkPrefs::HotkeyDefaultSettingBtnClick() {
    DefaultSettingBtnClick(ActionPage::Hotkey);
}
void InkPrefs::SoftkeyDefaultSettingBtnClick() {
    DefaultSettingBtnClick(ActionPage::Softkey);
}
void InkPrefs::DialDefaultSettingBtnClick() {
    DefaultSettingBtnClick(ActionPage::Dial);
}
void InkPrefs::TouchpadDefaultSettingBtnClick() {
    DefaultSettingBtnClick(ActionPage::Touch);
}

// ---- the pop-ups' actions and the choice of an item ----

void InkPrefs::PenButtonBtnClick(CCustomPopupBtn* button) {
    // Like the four slots below, this only remembers the pop-up. The assignment happens in
    // MenuSelected once an item is chosen, and the menu action alone does not tell which pop-up it
    // came from.
    m_ClickedPopupBtn = button;
}
void InkPrefs::HotkeyPopupBtnSelect(CCustomPopupBtn* button) {
    m_ClickedPopupBtn = button;
}
void InkPrefs::SoftkeyPopupBtnSelect(CCustomPopupBtn* button) {
    m_ClickedPopupBtn = button;
}
void InkPrefs::DialSlideAroundPopupBtnSelect(CCustomPopupBtn* button) {
    m_ClickedPopupBtn = button;
}
void InkPrefs::TouchGesturePopupBtnSelect(CCustomPopupBtn* button) {
    m_ClickedPopupBtn = button;
}

// The inverse of PageIndex for the visible sub-page; an index outside 1 to 3, including -1 for no
// tab, counts as the express keys.
ActionPage InkPrefs::SelectedFunctionPage() const {
    switch (m_TabViewFunction->currentIndex()) {
        case 1:
            return ActionPage::Softkey;
        case 2:
            return ActionPage::Dial;
        case 3:
            return ActionPage::Touch;
        default:
            return ActionPage::Hotkey;
    }
}

// Sends the entry's whole record for the page, even when a single element changed, so the change
// must already be written into the entry. A page the entry has no record for is skipped. The
// caller must make sure there is a current tablet.
void InkPrefs::SendActionRecord(ActionPage page, CAppEntry& entry) {
    CAEEventHandler& h = m_CurrentTablet->m_AEEventHandler;
    switch (page) {
        case ActionPage::PenButton:
            if (entry.PenButton())
                h.SetUserSettingPenButton(entry.PenButton());
            break;
        case ActionPage::Hotkey:
            if (entry.Hotkey())
                h.SetUserSettingHotkey(entry.Hotkey());
            break;
        case ActionPage::Softkey:
            if (entry.Softkey())
                h.SetUserSettingSoftkey(entry.Softkey());
            break;
        case ActionPage::Dial:
            if (entry.Dial())
                h.SetUserSettingDial(entry.Dial());
            break;
        case ActionPage::Touch:
            if (entry.Touch())
                h.SetUserSettingTouchGesture(entry.Touch());
            break;
    }
}

// The counterpart of SendActionRecord, with the same need for a current tablet. The index names
// one element, or is -1 from the default button. Callers read the entry afresh afterwards, as its
// contents may have changed.
void InkPrefs::RestoreActionRecord(ActionPage page, CAppEntry& entry, int index) {
    CAEEventHandler& h = m_CurrentTablet->m_AEEventHandler;
    switch (page) {
        case ActionPage::PenButton:
            if (entry.PenButton())
                h.SetDefaultSettingPenButton(entry.PenButton(), index);
            break;
        case ActionPage::Hotkey:
            if (entry.Hotkey())
                h.SetDefaultSettingHotkey(entry.Hotkey(), index);
            break;
        case ActionPage::Softkey:
            if (entry.Softkey())
                h.SetDefaultSettingSoftkey(entry.Softkey(), index);
            break;
        case ActionPage::Dial:
            if (entry.Dial())
                h.SetDefaultSettingDial(entry.Dial(), index);
            break;
        case ActionPage::Touch:
            if (entry.Touch())
                h.SetDefaultSettingTouchGesture(entry.Touch(), index);
            break;
    }
}

void InkPrefs::MenuSelected(CCustomPopupBtn* button, int code) {
    // Chooses an item from code instead of by mouse; the button must not be null.
    if (!button->Choose(code)) {
        // No such item in its menu: the choice of a bare code.
        QAction item;
        item.setData(code);
        // No press took place on this path, so the pop-up has to be recorded by hand before the
        // other overload looks for it. The temporary action lives on the stack, which is enough
        // because that overload only reads its code and does not keep it.
        m_ClickedPopupBtn = button;
        MenuSelected(&item);
    }
}

// Carries one choice from the menu to the stored record: find the element behind the pop-up, ask
// for details if the function needs them, store and send, then bring the detail text and pop-up
// into line.
void InkPrefs::MenuSelected(QAction* item) {
    CCustomPopupBtn* button = m_ClickedPopupBtn;
    if (!button || !item)
        return;
    const int code = ActionTag(item);
    const int t = button->tag();
    // Starts from an all-zero record, so nothing of the previous assignment carries over: changing
    // from a program to a function without a dialog also drops the old path.
    HOTCELL_STRUCT h = ZeroRecord<HOTCELL_STRUCT>();
    h.ButtonFunction = code;

    // 2. The record and element of the pop-up: the pen buttons on the Pen tab, the record of
    // the shown sub-page on the Function tab, nothing anywhere else.
    std::optional<ActionPage> page;
    const QString tab = SelectedTabIdentifier();
    if (tab == QLatin1String("1100"))
        page = ActionPage::PenButton;
    else if (tab == QLatin1String("1300"))
        page = SelectedFunctionPage();
    CAppEntry* entry = m_CurrentTablet ? m_CurrentTablet->CurrentAppEntry() : nullptr;
    // Null without a matching tab, an entry or an element for this tag. The choice then only
    // changes what the pop-up shows, and the save at the end still runs.
    HOTCELL_STRUCT* element = page && entry ? ActionElement(*entry, *page, t) : nullptr;

    if (element) {
        // 3. The dialogs; Cancel leaves everything as it was and sends nothing.
        const auto run = [&](auto& dialog) {
            // The dialog is given the stored element before windowDidLoad and before it runs, so
            // it can start from the present assignment. The lambda is generic because the three
            // dialogs are different types.
            dialog.setHotcellStruct(*element);
            dialog.windowDidLoad();
            return m_RunModal(dialog) == 1;
        };
        bool cancelled = false;
        if (code == kFunctionKeystroke) {
            CKeyboardSettingPanel dialog(this);
            cancelled = !run(dialog);
            // Copied even after Cancel, which does no harm: h is local and is dropped by the
            // return below.
            CopyFieldText(h.KeyStroke, dialog.m_KeyStroke.toStdString());
        } else if (code == kFunctionProgram) {
            CApplicationSettingPanel dialog(this);
            cancelled = !run(dialog);
            CopyFieldText(h.AppPath, dialog.m_AppPath.toStdString());
        } else if (code == kFunctionDialKeystroke) {
            CDialKeyboardSettingPanel dialog(this);
            cancelled = !run(dialog);
            // A dial keystroke uses the same KeyStroke field as a key's; ButtonFunction tells the
            // two apart.
            CopyFieldText(h.KeyStroke, dialog.m_KeyStroke.toStdString());
        }
        if (cancelled) {
            // The pop-up goes back to the function still stored in the element, and the return
            // skips the save as well.
            button->selectItemByFunction(element->ButtonFunction);
            return;
        }
        // 4. Stored and sent, or restored by the service (the reply refreshes the record).
        if (code == kFunctionDefault) {
            RestoreActionRecord(*page, *entry, t);
            // Looked up again because the restore may have refreshed the record the old pointer
            // led into. Copying the element into h makes the detail text and the pop-up show the
            // restored function instead of the "default" command that was chosen.
            element = ActionElement(*entry, *page, t);
            if (element)
                h = *element;
        } else {
            *element = h;
            // The element is written first because this sends the entry's record, not h.
            SendActionRecord(*page, *entry);
        }
        // 5. The detail text.
        QLabel* detail = nullptr;
        if (*page == ActionPage::PenButton) {
            // Only tags 1 and 2 have a text field on the Pen tab; for any other the label is null
            // and ShowDetail does nothing.
            detail = t == 1 ? m_TextFieldPenFirst : t == 2 ? m_TextFieldPenSecond : nullptr;
        } else {
            const std::vector<QLabel*>& texts = Parts(*this, *page).text;
            // The sub-page may hold fewer labels than the record has elements, so the tag is
            // checked before it is used as an index.
            if (t >= 0 && static_cast<std::size_t>(t) < texts.size())
                detail = texts[static_cast<std::size_t>(t)];
        }
        ShowDetail(detail, DetailTextAfterChoice(*page, h));
    }
    // 6. The pop-up shows the stored code; the service writes its settings file.
    button->selectItemByFunction(h.ButtonFunction);
    if (m_CurrentTablet)
        m_CurrentTablet->m_AEEventHandler.SaveDeviceProperty();
}

}  // namespace ink::prefs
