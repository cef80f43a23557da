// The portion and work-area dialogs: an editor with four corner handles and four number fields.
#pragma once

#include <QDialog>
#include <QWidget>

#include "inkprefs/RectEditor.h"

class QLabel;
class QLineEdit;

namespace ink::prefs {

class CTablet;
class InkPrefs;

// The editor view of either dialog; reports a released drag through `changed`.
class CRectEditorView final : public QWidget {
    Q_OBJECT
  public:
    CRectEditorView(RectEditor editor, QSize size, QWidget* parent = nullptr);
    RectEditor& Editor() { return m_Editor; }
    void SetRect(const RECT& r);
    // Mouse steps in view coordinates.
    void MouseDown(PointD p);
    void MouseDragged(PointD p);
    void MouseUp();
    std::function<void(const RECT&)> changed;
    std::function<void(QPainter&)> background;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

  private:
    RectEditor m_Editor;
    int m_SelectedCtrlPointIndex = -1;
};

// Shared frame of the two dialogs: prompt, editor, four fields, OK and Cancel.
class CAreaSettingPanel : public QDialog {
    Q_OBJECT
  public:
    // The fields' signals end here: hiding the dialog while it is destroyed ends their editing.
    ~CAreaSettingPanel() override;
    RECT Rect() const { return m_Rect; }
    QLabel* m_TooltipText = nullptr;
    QLineEdit* m_Text[4] = {};  // left, top, right, bottom
    CRectEditorView* m_View = nullptr;
    // A number typed into field 0…3 (left, top, right, bottom).
    void FieldInput(int field, const QString& text);
    // The editor's rectangle after a drag.
    void RectChanged(const RECT& r);

  protected:
    CAreaSettingPanel(RectEditor editor, QSize size, QWidget* parent);
    virtual std::int32_t Clamp(int field, std::int32_t value) const = 0;
    void ShowNumbers();
    RECT m_Rect{};
};

class CScreenMapSettingPanel final : public CAreaSettingPanel {
    Q_OBJECT
  public:
    explicit CScreenMapSettingPanel(InkPrefs* app, QWidget* parent = nullptr);
    enum Result { kCancel = 0, kOkay = 1, kCapture = 2 };
    // Two captured corners in global display coordinates: the rectangle when the first lies
    // left of and above the second, else the prompt "workarea_error_info".
    void SetCaptureRect(PointD leftTop, PointD rightBottom);
    // Ends the dialog asking for a capture on the screens.
    void CursorViewBtnClick();

  protected:
    std::int32_t Clamp(int field, std::int32_t value) const override;

  private:
    InkPrefs* m_App;
    RectD m_All;
};

// The capture overlay over all displays: dimmed, two clicks give the corners, a key cancels.
class CScreenMapCursorView final : public QWidget {
    Q_OBJECT
  public:
    CScreenMapCursorView(InkPrefs* parent, QRect bounds);
    void Click(PointD p);
    void ExitFullScreenMode(bool completed);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

  private:
    InkPrefs* m_ParentWindow;
    int m_MouseIndex = 0;
    PointD m_CaptureLeftTop, m_CaptureRightBottom;
    bool m_Finished = false;
};

class CWorkAreaSettingPanel final : public CAreaSettingPanel {
    Q_OBJECT
  public:
    CWorkAreaSettingPanel(CTablet* tablet, QWidget* parent = nullptr);
    // The pen capture of two corners through the service.
    void WorkAreaSelectBtnClick();
    void WorkAreaPointComing();
    bool Selecting() const { return m_bSelectingWorkAreaPoint; }

  protected:
    std::int32_t Clamp(int field, std::int32_t value) const override;
    void done(int result) override;

  private:
    CTablet* m_pTablet;
    WorkAreaCapture m_Capture;
    bool m_bSelectingWorkAreaPoint = false;
};

}  // namespace ink::prefs
