// The two shared action menus and the action pop-up that carries a copy of one of them.
#pragma once

#include <functional>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>

#include "inkprefs/ActionModel.h"

namespace ink::prefs {

// Builds a menu from its items: titles through getString, every selectable item checkable
// with its function code as data (the tag), submenus named by their key (objectName).
// `selected` is called with the item when it is chosen.
QMenu* BuildActionMenu(const std::vector<ActionMenuItem>& items,
                       const std::function<void(QAction*)>& selected, QWidget* parent = nullptr);
// A copy of a menu built by BuildActionMenu (titles, tags, submenus, separators), whose items
// call `selected`; no item checked.
QMenu* CopyActionMenu(const QMenu& menu, const std::function<void(QAction*)>& selected,
                      QWidget* parent = nullptr);
// The function code of a menu item.
inline int ActionTag(const QAction* item) {
    return item ? item->data().toInt() : 0;
}

// An action pop-up: a push button that pops up its own copy of a shared menu and shows the
// title of the item with the check mark. The tag is the index of the control it edits.
class CCustomPopupBtn final : public QPushButton {
    Q_OBJECT
  public:
    explicit CCustomPopupBtn(int tag, QWidget* parent = nullptr);
    ~CCustomPopupBtn() override;

    int tag() const { return m_Tag; }
    // Takes ownership of the menu (a previous one is deleted); nothing checked yet.
    void MySetMenu(QMenu* menu);
    QMenu* Menu() const { return m_Menu; }
    // Moves the check mark to the item of the code, searched in the submenu that holds the
    // code's range (the top level for other codes), and shows its title; a code without an
    // item leaves nothing checked and an empty title. Whether an item was found.
    bool selectItemByFunction(int code);
    // The code of the checked item, or 0.
    int SelectedFunction() const { return ActionTag(m_SelectedItem); }
    QAction* SelectedItem() const { return m_SelectedItem; }
    // The item of a code anywhere in the menu, or nullptr.
    QAction* FindItem(int code) const;

    // What a click does: the button's action (the controller records the pop-up), then the
    // menu. Choose does the same with the menu's item of `code` instead of the user's pick
    // (the tests' way in); false when the menu has no such item.
    void Click();
    bool Choose(int code);

  Q_SIGNALS:
    // The button's action, sent before the menu opens.
    void Pressed(CCustomPopupBtn* button);

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    int m_Tag;
    QPixmap m_Arrow;
    QMenu* m_Menu = nullptr;
    QAction* m_SelectedItem = nullptr;
};

}  // namespace ink::prefs
