/*
 * Builds the dialogs in which the user sets the argument of an action: a keystroke, a pair of
 * keystrokes for a dial, or a program. In the panels that start from a stored record,
 * setHotcellStruct copies its text into members, windowDidLoad then shows the members in the
 * widgets, and OK reads the widgets back. The record itself is not written, so results stay in the
 * panel's members. The application list instead fills itself on construction and takes over each
 * choice at the click. Every panel ends with 1 for OK and 0 for Cancel.
 */
#include "ActionDialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "Artwork.h"
#include "UiText.h"
#include "inkprefs/ActionModel.h"
#include "inkprefs/PaneText.h"
#ifdef INK_PREFS_X11
#include "platform/linux/ProcDesktop.h"
#endif

namespace ink::prefs {

namespace {

// A fixed-size field may be full and have no terminator, so the search for its end is limited to n
// bytes.
QString Text(const char* field, std::size_t n) {
    return QString::fromUtf8(field, static_cast<qsizetype>(qstrnlen(field, n)));
}

// The pop-up of special keys: its title, then the 27 tokens.
QComboBox* TokenPopup(QWidget* parent) {
    auto* popup = new QComboBox(parent);
    // The title takes index 0, so the index of every later item equals its token number and
    // handlers can pass it on unchanged.
    popup->addItem(S("special_key"));
    for (int i = 1; i <= kKeystrokeTokenCount; ++i)
        popup->addItem(QString::fromLatin1(KeystrokeToken(i)));
    // Without this, using the pop-up would take the focus from the text field. In the dial panel
    // that would also end the edit and run the handler that sets the target.
    popup->setFocusPolicy(Qt::NoFocus);
    return popup;
}

// A button that leaves the keyboard focus (and the editing) where it is.
QPushButton* Button(const QString& title, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// OK and Cancel at the bottom right.
QHBoxLayout* OkCancel(QDialog* d, const std::function<void()>& ok,
                      const std::function<void()>& cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* c = new QPushButton(S("Cancel"), d);
    auto* o = new QPushButton(S("OK"), d);
    // Lets Enter in a text field act as a click on OK.
    o->setDefault(true);
    QObject::connect(c, &QPushButton::clicked, d, cancel);
    QObject::connect(o, &QPushButton::clicked, d, ok);
    row->addWidget(c);
    row->addWidget(o);
    return row;
}

// The edit functions work on std::string. Both conversions use UTF-8, so characters outside ASCII
// survive the round trip.
QString Utf8Edit(const QString& text, std::string (*edit)(std::string, int), int item) {
    return QString::fromStdString(edit(text.toStdString(), item));
}

QString DeleteToken(const QString& text) {
    return QString::fromStdString(DeleteKeystrokeToken(text.toStdString()));
}

}  // namespace

// ---- CCustomTextField ----

CCustomTextField::CCustomTextField(QWidget* parent) : QLineEdit(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void CCustomTextField::keyPressEvent(QKeyEvent* e) {
    // Prefers the platform's own key code and falls back to Qt's when there is none. The two
    // number ranges differ, so a printed value has a meaning only together with its source.
    const quint32 code =
        e->nativeVirtualKey() ? e->nativeVirtualKey() : static_cast<quint32>(e->key());
    std::printf("0x%x \n", code);
    // Shows the line at once, even when stdout is a pipe and therefore buffered.
    std::fflush(stdout);
    // The base class does the actual editing; without this call typing would not change the text.
    QLineEdit::keyPressEvent(e);
}

QString ChooseExecutable(QWidget* parent) {
    // There is no application bundle type here: any executable file is a program.
    QFileDialog dialog(parent, S("Open/Run..."));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Directories stay in the list so that the user can move to other folders, while files are
    // limited to executable ones.
    dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
    dialog.setDirectory(QStringLiteral("/usr/bin"));
    // Cancelling gives an empty string, which the browse handlers take as "keep the present
    // choice".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

// ---- CKeyboardSettingPanel ----

CKeyboardSettingPanel::CKeyboardSettingPanel(QWidget* parent) : QDialog(parent) {
    setWindowTitle(S("keyboard..."));
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(S("keystroke_info"), this));
    m_KeyboardInputText = new CCustomTextField(this);
    m_KeyboardInputText->setMinimumWidth(320);
    box->addWidget(m_KeyboardInputText);
    auto* row = new QHBoxLayout;
    m_SpecialFunction = TokenPopup(this);
    auto* clear = Button(S("Clear"), this);
    auto* del = Button(S("Delete"), this);
    row->addWidget(m_SpecialFunction, 1);
    row->addWidget(clear);
    row->addWidget(del);
    box->addLayout(row);
    box->addLayout(OkCancel(
        this, [this] { OkayBtnClick(); }, [this] { CancelBtnClick(); }));
    // textEdited fires for the user's typing but not for setText, so handlers that set the text
    // themselves must also update m_KeyStroke.
    connect(m_KeyboardInputText, &QLineEdit::textEdited, this,
            [this] { KeyboardTextFieldInput(); });
    // activated fires only on a user's choice, even when the same item is chosen again. Setting
    // the index back to 0 in the handler therefore does not call it a second time.
    connect(m_SpecialFunction, qOverload<int>(&QComboBox::activated), this,
            &CKeyboardSettingPanel::SpecialFunctionPopupBtnSelect);
    connect(clear, &QPushButton::clicked, this, &CKeyboardSettingPanel::ClearBtnClick);
    connect(del, &QPushButton::clicked, this, &CKeyboardSettingPanel::DeleteBtnClick);
}

void CKeyboardSettingPanel::setHotcellStruct(const HOTCELL_STRUCT& h) {
    m_KeyStroke = Text(h.KeyStroke, sizeof h.KeyStroke);
}

// Must run after setHotcellStruct, which only stores the text; called earlier, it would show the
// old value.
void CKeyboardSettingPanel::windowDidLoad() {
    m_KeyboardInputText->setText(m_KeyStroke);
}

void CKeyboardSettingPanel::KeyboardTextFieldInput() {
    m_KeyStroke = m_KeyboardInputText->text();
}

void CKeyboardSettingPanel::SpecialFunctionPopupBtnSelect(int item) {
    // Starts from what the field shows now, so the token is appended to the latest text.
    m_KeyStroke = m_KeyboardInputText->text();
    if (KeystrokeToken(item)) {
        m_KeyStroke = Utf8Edit(m_KeyStroke, &AppendKeystrokeToken, item);
        m_KeyboardInputText->setText(m_KeyStroke);
    }
    // Returns to the title, so the pop-up works as a menu of insertions and not as a setting.
    m_SpecialFunction->setCurrentIndex(0);
}

void CKeyboardSettingPanel::ClearBtnClick() {
    m_KeyStroke.clear();
    m_KeyboardInputText->clear();
}

void CKeyboardSettingPanel::DeleteBtnClick() {
    m_KeyStroke = DeleteToken(m_KeyboardInputText->text());
    m_KeyboardInputText->setText(m_KeyStroke);
}

void CKeyboardSettingPanel::OkayBtnClick() {
    m_KeyStroke = m_KeyboardInputText->text();
    // 1 and 0 are the values of QDialog::Accepted and QDialog::Rejected, so exec() returns them to
    // its caller.
    done(1);
}

void CKeyboardSettingPanel::CancelBtnClick() {
    done(0);
}

// ---- CDialKeyboardSettingPanel ----

CDialKeyboardSettingPanel::CDialKeyboardSettingPanel(QWidget* parent) : QDialog(parent) {
    setWindowTitle(S("keyboard..."));
    auto* box = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_AntiKeyboardInputText = new CCustomTextField(this);
    m_KeyboardInputText = new CCustomTextField(this);
    m_AntiKeyboardInputText->setMinimumWidth(280);
    grid->addWidget(new QLabel(S("anticlockwise"), this), 0, 0);
    grid->addWidget(m_AntiKeyboardInputText, 0, 1);
    grid->addWidget(new QLabel(S("clockwise"), this), 1, 0);
    grid->addWidget(m_KeyboardInputText, 1, 1);
    box->addLayout(grid);
    auto* row = new QHBoxLayout;
    m_TargetLabel = new QLabel(this);
    m_SpecialFunction = TokenPopup(this);
    auto* clear = Button(S("Clear"), this);
    auto* del = Button(S("Delete"), this);
    row->addWidget(m_TargetLabel);
    row->addWidget(m_SpecialFunction, 1);
    row->addWidget(clear);
    row->addWidget(del);
    box->addLayout(row);
    box->addLayout(OkCancel(
        this, [this] { OkayBtnClick(); }, [this] { CancelBtnClick(); }));
    // The fields' actions come at the end of an edit, as a text field's action does.
    connect(m_AntiKeyboardInputText, &QLineEdit::editingFinished, this,
            &CDialKeyboardSettingPanel::AntiKeyboardTextFieldInput);
    connect(m_KeyboardInputText, &QLineEdit::editingFinished, this,
            &CDialKeyboardSettingPanel::KeyboardTextFieldInput);
    connect(m_SpecialFunction, qOverload<int>(&QComboBox::activated), this,
            &CDialKeyboardSettingPanel::SpecialFunctionPopupBtnSelect);
    connect(clear, &QPushButton::clicked, this, &CDialKeyboardSettingPanel::ClearBtnClick);
    connect(del, &QPushButton::clicked, this, &CDialKeyboardSettingPanel::DeleteBtnClick);
    // Gives the label its first text. It has to come after the label is created, as ShowTarget
    // writes to it.
    ShowTarget();
}

// One stored string holds both directions. It is split here and joined again by OkayBtnClick, so
// the split and join functions must agree on the format.
void CDialKeyboardSettingPanel::setHotcellStruct(const HOTCELL_STRUCT& h) {
    const std::string text = FieldText(h.KeyStroke);
    m_KeyStroke = QString::fromStdString(text);
    const auto [anti, clockwise] = SplitDialKeystroke(text);
    m_LeftKeyStroke = QString::fromStdString(anti);
    m_RightKeyStroke = QString::fromStdString(clockwise);
}

// Setting the text from code does not emit editingFinished, so filling the fields leaves the
// target as it was.
void CDialKeyboardSettingPanel::windowDidLoad() {
    m_AntiKeyboardInputText->setText(m_LeftKeyStroke);
    m_KeyboardInputText->setText(m_RightKeyStroke);
}

void CDialKeyboardSettingPanel::AntiKeyboardTextFieldInput() {
    m_bAnti = 0;
    ShowTarget();
}

void CDialKeyboardSettingPanel::KeyboardTextFieldInput() {
    m_bAnti = 1;
    ShowTarget();
}

// The pop-up, Clear and Delete all edit the field returned here. ShowTarget reads the same flag,
// so the label names the field that they will change.
CCustomTextField* CDialKeyboardSettingPanel::Target() const {
    return m_bAnti ? m_AntiKeyboardInputText : m_KeyboardInputText;
}

void CDialKeyboardSettingPanel::ShowTarget() {
    m_TargetLabel->setText(S(m_bAnti ? "anticlockwise" : "clockwise") + QLatin1Char(':'));
}

void CDialKeyboardSettingPanel::SpecialFunctionPopupBtnSelect(int item) {
    // Changes the field only; the keystroke members are brought up to date at OK.
    if (KeystrokeToken(item))
        Target()->setText(Utf8Edit(Target()->text(), &AppendKeystrokeToken, item));
    m_SpecialFunction->setCurrentIndex(0);
}

void CDialKeyboardSettingPanel::ClearBtnClick() {
    Target()->clear();
}

void CDialKeyboardSettingPanel::DeleteBtnClick() {
    Target()->setText(DeleteToken(Target()->text()));
}

void CDialKeyboardSettingPanel::OkayBtnClick() {
    // Reads both fields afresh, so an edit that has not yet been finished counts too. Cancel skips
    // this and leaves the members as setHotcellStruct set them.
    m_LeftKeyStroke = m_AntiKeyboardInputText->text();
    m_RightKeyStroke = m_KeyboardInputText->text();
    m_KeyStroke = QString::fromStdString(
        JoinDialKeystroke(m_LeftKeyStroke.toStdString(), m_RightKeyStroke.toStdString()));
    done(1);
}

void CDialKeyboardSettingPanel::CancelBtnClick() {
    done(0);
}

// ---- CApplicationSettingPanel ----

CApplicationSettingPanel::CApplicationSettingPanel(QWidget* parent) : QDialog(parent) {
    setWindowTitle(S("Open/Run..."));
    auto* box = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_AppImageView = new QLabel(this);
    m_AppImageView->setPixmap(Picture(QStringLiteral("AllApp.ico")));
    m_AppPathTextField = new QLineEdit(this);
    m_AppPathTextField->setMinimumWidth(320);
    auto* browse = new QPushButton(S("Browse..."), this);
    row->addWidget(m_AppImageView);
    row->addWidget(m_AppPathTextField, 1);
    row->addWidget(browse);
    box->addLayout(row);
    box->addLayout(OkCancel(
        this, [this] { OkayBtnClick(); }, [this] { CancelBtnClick(); }));
    connect(browse, &QPushButton::clicked, this, &CApplicationSettingPanel::BrowseBtnClick);
}

void CApplicationSettingPanel::setHotcellStruct(const HOTCELL_STRUCT& h) {
    m_AppPath = Text(h.AppPath, sizeof h.AppPath);
}

void CApplicationSettingPanel::windowDidLoad() {
    m_AppPathTextField->setText(m_AppPath);
}

void CApplicationSettingPanel::BrowseBtnClick() {
    // The file chooser is a replaceable callable. When none is set the path is empty, which has
    // the same effect as cancelling.
    const QString path = m_ChooseFile ? m_ChooseFile(this) : QString();
    if (!path.isEmpty())
        m_AppPathTextField->setText(path);
}

void CApplicationSettingPanel::OkayBtnClick() {
    // Takes the text as it stands, whether typed or browsed, so an empty field gives an empty
    // path.
    m_AppPath = m_AppPathTextField->text();
    done(1);
}

void CApplicationSettingPanel::CancelBtnClick() {
    done(0);
}

// ---- CSelectApplicationPanel ----

CSelectApplicationPanel::CSelectApplicationPanel(QWidget* parent) : QDialog(parent) {
    setWindowTitle(S("select_application"));
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(S("running_applications"), this));
    m_TableView = new QTableWidget(0, 2, this);
    auto* entry = new QTableWidgetItem(S("AppEntry"));
    // The user role holds a fixed identifier for the column, separate from the text shown.
    entry->setData(Qt::UserRole, QStringLiteral("AppEntry"));
    auto* action = new QTableWidgetItem(S("action"));
    action->setData(Qt::UserRole, QStringLiteral("action"));
    m_TableView->setHorizontalHeaderItem(0, entry);
    m_TableView->setHorizontalHeaderItem(1, action);
    m_TableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_TableView->horizontalHeader()->setVisible(false);
    m_TableView->verticalHeader()->setVisible(false);
    m_TableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_TableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_TableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_TableView->setIconSize(QSize(40, 30));
    m_TableView->setMinimumSize(380, 260);
    box->addWidget(m_TableView, 1);
    m_TooltipText = new QLabel(this);
    box->addWidget(m_TooltipText);
    auto* browse = new QPushButton(S("Browse..."), this);
    auto* row = OkCancel(
        this, [this] { OkayBtnClick(); }, [this] { CancelBtnClick(); });
    // The row begins with a stretch, so inserting at 0 puts Browse at the left edge while OK and
    // Cancel stay at the right.
    row->insertWidget(0, browse);
    box->addLayout(row);
    connect(browse, &QPushButton::clicked, this, &CSelectApplicationPanel::BrowseBtnClick);
    // Covers clicks on the name cells. The buttons in the second column take their clicks
    // themselves and are connected in ReloadTable.
    connect(m_TableView, &QTableWidget::cellClicked, this,
            [this](int r, int) { AppListSelect(r); });
    // Comes last because it fills the table, which must exist by then. The list is a snapshot:
    // processes started later do not appear.
    EnumProcess();
}

void CSelectApplicationPanel::EnumProcess() {
    QStringList names;
#ifdef INK_PREFS_X11
    for (const std::string& n : platform::linux_backend::ProcProcessList().RunningProcessNames())
        names.push_back(QString::fromStdString(n));
#else
    // The kernel's short name of every process (at most 15 bytes).
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        pid.toInt(&number);
        // /proc also holds directories that are not processes; only those named by a number are.
        if (!number)
            continue;
        // A process can end between the listing and this open; the open then fails and the process
        // is left out. Trimming removes the newline at the end of the name.
        QFile comm(QStringLiteral("/proc/") + pid + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names.push_back(QString::fromUtf8(comm.readAll()).trimmed());
    }
#endif
    SetAppList(names);
}

void CSelectApplicationPanel::SetAppList(const QStringList& names) {
    m_AppList = names;
    m_AppList.removeAll(QString());
    // Sorting must come first because std::unique drops only neighbouring duplicates. The names
    // "sh", "", "cat", "sh" end up as "cat", "sh", so several processes of one name share a row.
    std::sort(m_AppList.begin(), m_AppList.end());
    m_AppList.erase(std::unique(m_AppList.begin(), m_AppList.end()), m_AppList.end());
    ReloadTable();
}

void CSelectApplicationPanel::ReloadTable() {
    m_TableView->setRowCount(static_cast<int>(m_AppList.size()));
    const QIcon icon(Picture(QStringLiteral("AllApp.ico")));
    for (int row = 0; row < m_AppList.size(); ++row) {
        // The table takes ownership of the item and deletes the one it replaces, so reloading does
        // not pile up items.
        m_TableView->setItem(row, 0, new QTableWidgetItem(icon, m_AppList[row]));
        auto* choose = new QPushButton(S("Select"), m_TableView);
        choose->setProperty("tag", row);
        // The captured row is also the index into m_AppList. That holds because the table keeps
        // the order of the list and is rebuilt whenever the list changes; sorting the table by
        // itself would break it.
        connect(choose, &QPushButton::clicked, this, [this, row] { AppListSelect(row); });
        m_TableView->setCellWidget(row, 1, choose);
        m_TableView->setRowHeight(row, 34);
    }
}

void CSelectApplicationPanel::AppListSelect(int row) {
    // Guards the list access below against a row that is not in the present list.
    if (row < 0 || row >= m_AppList.size())
        return;
    m_TableView->selectRow(row);
    // Stores the listed name as it stands, whereas Browse stores the path the chooser returned.
    // The label shows whichever was set last.
    m_AppPath = m_AppList[row];
    m_TooltipText->setText(m_AppPath);
}

void CSelectApplicationPanel::BrowseBtnClick() {
    const QString path = m_ChooseFile ? m_ChooseFile(this) : QString();
    if (path.isEmpty())
        return;
    // Replaces a choice made in the table. The row may stay highlighted, but m_AppPath decides the
    // result.
    m_AppPath = path;
    m_TooltipText->setText(m_AppPath);
}

void CSelectApplicationPanel::OkayBtnClick() {
    // There is nothing to read back, since each click has already set m_AppPath. If nothing was
    // chosen, it still has its earlier value.
    done(1);
}

void CSelectApplicationPanel::CancelBtnClick() {
    done(0);
}

}  // namespace ink::prefs
