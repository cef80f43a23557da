/*
 * Turns a tree of menu items into checkable Qt menus, copies such menus, and runs the push button
 * that pops up its own copy. A pick makes Qt toggle the item's check mark and then calls the
 * `selected` callback given when the menu was built. The button does not follow the pick by
 * itself: its title and check mark change in selectItemByFunction, which whoever handles the
 * callback can call with the code to show. Pressed is sent before an item can be chosen, so a
 * listener knows which button the callback belongs to.
 */
#include "ActionMenus.h"

#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "Artwork.h"
#include "inkprefs/PaneText.h"

namespace ink::prefs {

namespace {

QAction* AddItem(QMenu* menu, const QString& title, int code,
                 const std::function<void(QAction*)>& selected) {
    QAction* a = menu->addAction(title);
    a->setData(code);
    a->setCheckable(true);
    a->setShortcut(QKeySequence());
    // The callback is copied into the connection, so the caller's argument may go away. With the
    // menu as context, the connection ends when the menu does.
    QObject::connect(a, &QAction::triggered, menu, [a, selected] {
        if (selected)
            selected(a);
    });
    return a;
}

}  // namespace

QMenu* BuildActionMenu(const std::vector<ActionMenuItem>& items,
                       const std::function<void(QAction*)>& selected, QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const ActionMenuItem& i : items) {
        const QString title = QString::fromStdString(getString(i.key));
        if (i.IsSeparator()) {
            menu->addSeparator();
        } else if (i.IsSubmenu()) {
            // The new menu becomes the submenu's parent because addMenu takes no ownership;
            // deleting the top menu thus frees the whole tree.
            QMenu* sub = BuildActionMenu(i.children, selected, menu);
            sub->setTitle(title);
            // The key itself, not the displayed title, is the name that selectItemByFunction looks
            // for, so the search does not depend on the language.
            sub->setObjectName(QString::fromStdString(i.key));
            menu->addMenu(sub);
        } else {
            AddItem(menu, title, i.code, selected);
        }
    }
    return menu;
}

// Walks the source recursively. Titles are copied as displayed, without another getString lookup,
// and AddItem makes new actions, so check marks in the source and in the copy are independent.
QMenu* CopyActionMenu(const QMenu& source, const std::function<void(QAction*)>& selected,
                      QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setTitle(source.title());
    menu->setObjectName(source.objectName());
    for (QAction* a : source.actions()) {
        if (a->isSeparator())
            menu->addSeparator();
        else if (a->menu())
            menu->addMenu(CopyActionMenu(*a->menu(), selected, menu));
        else
            AddItem(menu, a->text(), ActionTag(a), selected);
    }
    return menu;
}

CCustomPopupBtn::CCustomPopupBtn(int tag, QWidget* parent) : QPushButton(parent), m_Tag(tag) {
    setMinimumWidth(120);
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    m_Arrow = Picture(QStringLiteral("combox_down.png"));
}

void CCustomPopupBtn::paintEvent(QPaintEvent*) {
    // A bordered bezel, the title left-aligned, the arrow image to its right.
    QStylePainter g(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // With text and icon emptied the style draws the bare bezel; otherwise its own title would
    // appear under the one drawn below.
    option.text.clear();
    option.icon = QIcon();
    g.drawControl(QStyle::CE_PushButton, option);
    const QRect inner = rect().adjusted(8, 0, -8, 0);
    // For a button 120 wide and an arrow 12 wide, inner runs from x = 8 to 111, the arrow starts
    // at 99 and the title keeps 8 to 95, a gap of 4 included.
    const QRect arrow(inner.right() - m_Arrow.width(), (height() - m_Arrow.height()) / 2,
                      m_Arrow.width(), m_Arrow.height());
    g.drawPixmap(arrow, m_Arrow);
    g.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    const QRect title = inner.adjusted(0, 0, -m_Arrow.width() - 4, 0);
    g.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(text(), Qt::ElideRight, title.width()));
}

CCustomPopupBtn::~CCustomPopupBtn() {
    delete m_Menu;
}

void CCustomPopupBtn::MySetMenu(QMenu* menu) {
    // Setting the same menu again must stop here, or the delete below would free the menu that is
    // about to be kept.
    if (m_Menu == menu)
        return;
    delete m_Menu;
    m_Menu = menu;
    // The old pointer referred to an action of the menu just deleted.
    m_SelectedItem = nullptr;
    setText(QString());
}

QAction* CCustomPopupBtn::FindItem(int code) const {
    if (!m_Menu)
        return nullptr;
    // A std::function, since the lambda has to call itself. The search goes depth first and
    // returns the first match, at whatever depth.
    std::function<QAction*(const QMenu&)> find = [&](const QMenu& m) -> QAction* {
        for (QAction* a : m.actions()) {
            if (a->menu()) {
                if (QAction* in = find(*a->menu()))
                    return in;
            } else if (!a->isSeparator() && ActionTag(a) == code) {
                return a;
            }
        }
        return nullptr;
    };
    return find(*m_Menu);
}

bool CCustomPopupBtn::selectItemByFunction(int code) {
    // Every item's check mark off: a choice in the menu may have toggled another one.
    if (m_Menu) {
        std::function<void(const QMenu&)> clear = [&](const QMenu& m) {
            for (QAction* a : m.actions()) {
                if (a->menu())
                    clear(*a->menu());
                else
                    a->setChecked(false);
            }
        };
        clear(*m_Menu);
    }
    m_SelectedItem = nullptr;
    QAction* item = nullptr;
    if (m_Menu) {
        const QString key = QString::fromStdString(SubmenuKeyForCode(code));
        // An empty key means the top level. A key without a matching submenu leaves `where` null,
        // so nothing is selected even if the code exists elsewhere in the menu.
        const QMenu* where = m_Menu;
        if (!key.isEmpty()) {
            where = nullptr;
            for (QAction* a : m_Menu->actions())
                if (a->menu() && a->menu()->objectName() == key)
                    where = a->menu();
        }
        if (where)
            for (QAction* a : where->actions())
                if (!a->menu() && !a->isSeparator() && ActionTag(a) == code)
                    item = a;
    }
    if (item) {
        // setChecked does not emit triggered, so moving the mark from code never runs the
        // `selected` callback.
        item->setChecked(true);
        m_SelectedItem = item;
    }
    setText(item ? item->text() : QString());
    return item != nullptr;
}

void CCustomPopupBtn::Click() {
    Q_EMIT Pressed(this);
    // exec returns only once the menu has closed, so the callback of a pick has already run when
    // the button is repainted.
    if (m_Menu)
        m_Menu->exec(mapToGlobal(QPoint(0, height())));
    update();
}

bool CCustomPopupBtn::Choose(int code) {
    // Looked up before the signal, so an unknown code returns false without Pressed being sent.
    QAction* item = FindItem(code);
    if (!item)
        return false;
    Q_EMIT Pressed(this);
    item->trigger();
    update();
    return true;
}

void CCustomPopupBtn::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QPushButton::mousePressEvent(e);
        return;
    }
    // The base class is not called for the left button: the menu opens on the press, and
    // QPushButton's own pressed state and clicked signal are not started.
    e->accept();
    Click();
}

void CCustomPopupBtn::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
        e->key() == Qt::Key_Down) {
        e->accept();
        Click();
        return;
    }
    QPushButton::keyPressEvent(e);
}

}  // namespace ink::prefs
