/*
 * Converts the pen record's left, middle and right values, as fractions of the view, into three
 * draggable square handles and back. InitControlPoints places the handles, HitTest and Drag work
 * on the same points, and Release writes them to the record. A point is the low corner of its
 * square, and y runs opposite to PMiddleY.
 */
#include "inkprefs/BezierCurve.h"

namespace ink::prefs {

void BezierCurve::InitControlPoints(const USERSETTINGPENINFO& pen) {
    m_Points[0] = {static_cast<double>(pen.PLeft) * m_W, m_H - kHandle};
    m_Points[1] = {static_cast<double>(pen.PMiddleX) * m_W,
                   (1.0 - static_cast<double>(pen.PMiddleY)) * m_H};
    // Moved back by one handle so that the square ends at PRight; Release adds the width again.
    m_Points[2] = {static_cast<double>(pen.PRight) * m_W - kHandle, 0.0};
}

int BezierCurve::HitTest(PointD p) const {
    for (int i = 0; i < 3; ++i) {
        const PointD& o = m_Points[static_cast<std::size_t>(i)];
        if (p.x >= o.x && p.x < o.x + kHandle && p.y >= o.y && p.y < o.y + kHandle)
            return i;
    }
    return -1;
}

// Keeps the squares in order without overlap in x; a refused move leaves the handle where it was.
bool BezierCurve::Drag(int handle, PointD p) {
    bool ok = false;
    switch (handle) {
        case 0:
            ok = p.x >= m_FrameX + 2 && p.x + kHandle <= m_Points[1].x;
            break;
        case 1:
            ok = p.x >= m_Points[0].x + kHandle && p.x + kHandle <= m_Points[2].x &&
                 p.y >= m_FrameY && p.y <= m_H;
            break;
        case 2:
            ok = p.x <= m_W && p.x >= m_Points[1].x + kHandle;
            break;
        default:
            break;
    }
    if (ok)
        m_Points[static_cast<std::size_t>(handle)] = p;
    return ok;
}

void BezierCurve::Release(USERSETTINGPENINFO& pen) const {
    // Drag lets the right handle reach m_W, where this quotient exceeds 1, hence the cap.
    double right = (m_Points[2].x + kHandle) / m_W;
    if (right > 1.0)
        right = 1.0;
    pen.PLeft = static_cast<float>(m_Points[0].x / m_W);
    pen.PRight = static_cast<float>(right);
    pen.PMiddleX = static_cast<float>(m_Points[1].x / m_W);
    pen.PMiddleY = static_cast<float>(1.0 - m_Points[1].y / m_H);
}

}  // namespace ink::prefs
