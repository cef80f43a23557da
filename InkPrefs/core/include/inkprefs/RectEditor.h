// The portion and work-area editors' geometry: a rectangle R (all displays, or the tablet in
// tablet units) shown in a frame F with four 10 x 10 corner handles (0 top-left, 1 top-right,
// 2 bottom-left, 3 bottom-right); the number fields' limits; the order check of two corners.
#pragma once

#include <array>
#include <cstdint>

#include "inkprefs/MappingMath.h"
#include "shared/Records.h"

namespace ink::prefs {

class RectEditor {
  public:
    static constexpr double kHandle = 10.0;

    // `workArea`: the work-area editor, whose rectangles start at 0 and whose handles stay
    // within F.x + F.width (the portion editor's within F.width).
    RectEditor(RectD reference, RectD frame, bool workArea)
        : m_R(reference), m_F(frame), m_WorkArea(workArea) {}

    void SetRect(const RECT& r);
    // The first handle, 0 to 3, whose square holds the point; else -1.
    int HitTest(PointD p) const;
    // Clamps the point into the frame and moves the handle when it stays on its side of the
    // opposite corner; whether it moved.
    bool Drag(int handle, PointD p);
    // The rectangle of the handles in R's coordinates.
    RECT Rect() const;
    const std::array<PointD, 4>& Handles() const { return m_H; }

  private:
    RectD m_R, m_F;
    bool m_WorkArea;
    std::array<PointD, 4> m_H{};
};

// Number fields of the portion dialog: Left and Top raised to R's origin, Right and Bottom
// lowered to R's far edges.
std::int32_t ClampPortionField(int field, std::int32_t value, const RectD& reference);
// Number fields of the work-area dialog: Left and Top at least 0, Right at most Width, Bottom
// at most Height, compared as unsigned (a negative entry becomes the maximum).
std::int32_t ClampWorkAreaField(int field, std::int32_t value, const HARDWAREINFO& hardware);
enum { kFieldLeft = 0, kFieldTop = 1, kFieldRight = 2, kFieldBottom = 3 };

// Pen capture of the work area's two corners as the service announces them.
class WorkAreaCapture {
  public:
    enum class Step { None, AskSecondCorner, Fetch };
    void Start() { m_WorkAreaPointIndex = 0; }
    // One "workAreaPointComing": what to do; the index advances every time.
    Step PointComing();
    int Index() const { return m_WorkAreaPointIndex; }

  private:
    int m_WorkAreaPointIndex = -1;
};
// Whether two captured corners give a rectangle (top-left strictly left of and above).
bool CornersInOrder(double leftX, double topY, double rightX, double bottomY);

}  // namespace ink::prefs
