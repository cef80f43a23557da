// Views of the Pen and Mapping tabs (the action pop-up is in ActionMenus.h).
#pragma once

#include <QPixmap>
#include <QPushButton>
#include <QWidget>

class QPainter;

#include "ActionMenus.h"
#include "inkprefs/BezierCurve.h"
#include "inkprefs/MappingMath.h"

namespace ink::prefs {

class InkPrefs;

// A tab label: its active or inactive image with the title drawn over it, right-aligned.
class CLabelButton final : public QPushButton {
    Q_OBJECT
  public:
    explicit CLabelButton(const QString& title, QWidget* parent = nullptr);
    void SetImage(const QPixmap& image, const QColor& titleColor);
    QColor TitleColor() const { return m_TitleColor; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QPixmap m_Image;
    QColor m_TitleColor = Qt::black;
};

// The pressure test area: a pen's pressure drives the bar; a mouse's pressure of 1.0 is
// ignored.
class CPenPressureView final : public QWidget {
    Q_OBJECT
  public:
    explicit CPenPressureView(QWidget* parent = nullptr);
    void SetAppObject(InkPrefs* app) { m_App = app; }
    // The pressure of a press or drag, 0 … 1; a release sets 0.
    void PressureEvent(double pressure, bool release);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void tabletEvent(QTabletEvent*) override;

  private:
    InkPrefs* m_App = nullptr;
};

// The pressure curve editor.
class CBezierPressureView final : public QWidget {
    Q_OBJECT
  public:
    explicit CBezierPressureView(QSize size, QWidget* parent = nullptr);
    void SetAppObject(InkPrefs* app);
    void InitControlPoints();
    BezierCurve& Curve() { return m_Curve; }
    int SelectedCtrlPointIndex() const { return m_SelectedCtrlPointIndex; }

    // The mouse steps in view coordinates (also the test's way in).
    void MouseDown(PointD p);
    void MouseDragged(PointD p);
    void MouseUp();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

  private:
    BezierCurve m_Curve;
    QPixmap m_backgroundImage;
    InkPrefs* m_App = nullptr;
    int m_SelectedCtrlPointIndex = -1;
};

// The calibration window's view over the whole pen display: five white crosses in turn; a tap
// inside the current target's box is taken, any key cancels.
class CTabletMonitorCalibrationView final : public QWidget {
    Q_OBJECT
  public:
    explicit CTabletMonitorCalibrationView(InkPrefs* parent, QSize size);
    ~CTabletMonitorCalibrationView() override;
    // A tap (the pen's click) at a point in view coordinates.
    void Tap(PointD p);
    void ExitFullScreenMode(bool completed);
    unsigned CalibIndex() const { return m_CalibIndex; }
    const CalibrationTargets& Targets() const { return m_Targets; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

  private:
    InkPrefs* m_ParentWindow;
    unsigned m_CalibIndex = 0;
    CalibrationTargets m_Targets;
    std::array<PointD, 5> m_CalibratedPoints{};
    bool m_Finished = false;
};

// The mapping preview: display screenshots at their relative places, the mapped area in red.
class CMappingPreview final : public QWidget {
    Q_OBJECT
  public:
    explicit CMappingPreview(QWidget* parent = nullptr);
    void SetAppObject(InkPrefs* app) { m_App = app; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    static void DrawTabletBody(QPainter& g, const QRectF& area, const HARDWAREINFO& hardware);

    InkPrefs* m_App = nullptr;
};

}  // namespace ink::prefs
