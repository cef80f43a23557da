// The Function tab's strip of application slots.
#pragma once

#include <vector>

#include <QRectF>
#include <QWidget>

#include "inkprefs/FunctionModel.h"

namespace ink::prefs {

class InkPrefs;

// One slot per application entry, the selected one framed; a click selects an entry.
class CCustomCollectView final : public QWidget {
    Q_OBJECT
  public:
    explicit CCustomCollectView(QWidget* parent = nullptr);
    // The controller; the slots are rebuilt for its current tablet and the strip redrawn.
    void SetAppObject(InkPrefs* app);
    // A click at a point in view coordinates (also the tests' way in).
    void MouseDown(QPointF p);
    // The label drawn under slot i.
    QString Label(int i) const;
    const std::vector<FrameD>& AppRect() const { return m_AppRect; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    InkPrefs* m_App = nullptr;
    QRectF m_FrameRect;
    std::vector<FrameD> m_AppRect;
};

}  // namespace ink::prefs
