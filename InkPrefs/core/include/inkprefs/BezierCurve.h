// The pressure-curve editor's geometry: three 8 x 8 handles in a flipped view (y down) of
// width w and height h, their placement from the four curve values, the drag rules, and the
// values a release stores.
#pragma once

#include <array>
#include <cstdint>

#include "shared/Records.h"

namespace ink::prefs {

struct PointD {
    double x = 0;
    double y = 0;
};

class BezierCurve {
  public:
    static constexpr double kHandle = 8.0;  // handle size in points

    BezierCurve(double frameX, double frameY, double width, double height)
        : m_FrameX(frameX), m_FrameY(frameY), m_W(width), m_H(height) {}

    // Handle 0 at (PLeft w, h - 8), 1 at (PMiddleX w, (1 - PMiddleY) h), 2 at (PRight w - 8, 0).
    void InitControlPoints(const USERSETTINGPENINFO& pen);
    // The first handle, in the order 0, 1, 2, whose 8 x 8 square holds the point; else -1.
    int HitTest(PointD p) const;
    // Moves the handle when the move keeps the rules; whether it moved.
    bool Drag(int handle, PointD p);
    // The four curve values of the handle positions. Handle 2's origin sits 8 points left of
    // PRight w, so PRight = (x + 8) / w, at most 1: a release without movement keeps PRight.
    void Release(USERSETTINGPENINFO& pen) const;

    const std::array<PointD, 3>& Points() const { return m_Points; }
    double Width() const { return m_W; }
    double Height() const { return m_H; }

  private:
    double m_FrameX, m_FrameY, m_W, m_H;
    std::array<PointD, 3> m_Points{};
};

}  // namespace ink::prefs
