// The assignment dialogs of the action pop-ups (keystroke, dial keystrokes, program) and the
// application chooser of the Function tab. Each is a QDialog whose result is 1 for OK and 0
// for Cancel; the controller runs it through InkPrefs::m_RunModal.
#pragma once

#include <functional>

#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <QStringList>

#include "shared/Records.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace ink::prefs {

// A text field that writes the code of every key pressed in it to standard output ("0x%x \n",
// the key's native virtual key, else Qt's key code) and then lets the field handle the key as
// usual, so typing reaches the text.
class CCustomTextField final : public QLineEdit {
    Q_OBJECT
  public:
    explicit CCustomTextField(QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// How a dialog picks a program file: a file chooser limited to executables by default; the
// tests put in a stand-in. An empty answer is Cancel.
using FileChooser = std::function<QString(QWidget* parent)>;
QString ChooseExecutable(QWidget* parent);

// The keystroke recorder: a field, the pop-up of 27 special-key tokens, Clear, Delete.
class CKeyboardSettingPanel final : public QDialog {
    Q_OBJECT
  public:
    explicit CKeyboardSettingPanel(QWidget* parent = nullptr);
    void setHotcellStruct(const HOTCELL_STRUCT& h);
    void windowDidLoad();
    void KeyboardTextFieldInput();
    // Item 1 … 27 appends its token; the pop-up returns to item 0.
    void SpecialFunctionPopupBtnSelect(int item);
    void ClearBtnClick();
    void DeleteBtnClick();
    void OkayBtnClick();
    void CancelBtnClick();

    CCustomTextField* m_KeyboardInputText = nullptr;
    QComboBox* m_SpecialFunction = nullptr;
    QString m_KeyStroke;
};

// The dial's recorder: one field per direction; the token, Clear and Delete buttons work on
// the field m_bAnti names (1 the anticlockwise field). Ending an edit in one field (Return,
// or leaving it after a change) turns the buttons to the other field.
class CDialKeyboardSettingPanel final : public QDialog {
    Q_OBJECT
  public:
    explicit CDialKeyboardSettingPanel(QWidget* parent = nullptr);
    void setHotcellStruct(const HOTCELL_STRUCT& h);
    void windowDidLoad();
    void AntiKeyboardTextFieldInput();
    void KeyboardTextFieldInput();
    void SpecialFunctionPopupBtnSelect(int item);
    void ClearBtnClick();
    void DeleteBtnClick();
    void OkayBtnClick();
    void CancelBtnClick();

    CCustomTextField* m_AntiKeyboardInputText = nullptr;
    CCustomTextField* m_KeyboardInputText = nullptr;
    QComboBox* m_SpecialFunction = nullptr;
    QLabel* m_TargetLabel = nullptr;  // which field the buttons work on
    quint8 m_bAnti = 1;
    QString m_LeftKeyStroke;
    QString m_RightKeyStroke;
    QString m_KeyStroke;

  private:
    CCustomTextField* Target() const;
    void ShowTarget();
};

// The program chooser of "Open/Run...": a path field with Browse.
class CApplicationSettingPanel final : public QDialog {
    Q_OBJECT
  public:
    explicit CApplicationSettingPanel(QWidget* parent = nullptr);
    void setHotcellStruct(const HOTCELL_STRUCT& h);
    void windowDidLoad();
    void BrowseBtnClick();
    void OkayBtnClick();
    void CancelBtnClick();

    QLabel* m_AppImageView = nullptr;
    QLineEdit* m_AppPathTextField = nullptr;
    QString m_AppPath;
    FileChooser m_ChooseFile = ChooseExecutable;
};

// The application chooser of the Function tab's add button: the running processes by name
// (sorted, each once), or a program file through Browse.
class CSelectApplicationPanel final : public QDialog {
    Q_OBJECT
  public:
    explicit CSelectApplicationPanel(QWidget* parent = nullptr);
    // Names of the running processes into m_AppList, and the table reloaded.
    void EnumProcess();
    // Replaces the list (and reloads the table).
    void SetAppList(const QStringList& names);
    void AppListSelect(int row);
    void BrowseBtnClick();
    void OkayBtnClick();
    void CancelBtnClick();

    QLabel* m_TooltipText = nullptr;
    QTableWidget* m_TableView = nullptr;
    QString m_AppPath;
    QStringList m_AppList;
    FileChooser m_ChooseFile = ChooseExecutable;

  private:
    void ReloadTable();
};

}  // namespace ink::prefs
