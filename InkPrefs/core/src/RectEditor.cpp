/*
 * Maps a rectangle in the units of m_R to four square handles drawn in the frame m_F, and back
 * again. SetRect places the handles, HitTest finds one by its index, Drag moves it with its two
 * neighbours, and Rect reads the result from handles 0 and 3. The remaining functions limit single
 * field values, check the order of two corners and count the points of a two-corner capture.
 */
#include "inkprefs/RectEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ink::prefs {

namespace {

// Rounds to single precision. Both directions of the mapping pass their ratios through it, so
// changing one side alone could change the integer a coordinate is cut to.
double F32(double v) {
    return static_cast<double>(static_cast<float>(v));
}

std::int32_t Trunc(double v) {
    // Written as a negated test so that NaN is caught as well; it and out-of-range values give 0
    // instead of an undefined conversion.
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return 0;
    return static_cast<std::int32_t>(v);
}

}  // namespace

void RectEditor::SetRect(const RECT& r) {
    const double ox = m_WorkArea ? 0 : m_R.x, oy = m_WorkArea ? 0 : m_R.y;
    const double rx = m_R.width ? F32((r.left - ox) / m_R.width) : 0;
    const double ry = m_R.height ? F32((r.top - oy) / m_R.height) : 0;
    // One side is widened to double before subtracting, since the difference of two 32-bit values
    // can overflow. A zero extent gives ratio 0 instead of a division by zero.
    const double rw = m_R.width ? F32((double(r.right) - r.left) / m_R.width) : 0;
    const double rh = m_R.height ? F32((double(r.bottom) - r.top) / m_R.height) : 0;
    const double x0 = m_F.x + rx * m_F.width, y0 = m_F.y + ry * m_F.height;
    // A handle is stored by its top left corner, so the right and bottom ones sit kHandle inside
    // the edge. With m_F.x = 0, m_F.width = 200, m_R.width = 1000 and work-area mode, left 250 and
    // right 750 give x0 = 50 and x1 = 150 - kHandle.
    const double x1 = x0 + rw * m_F.width - kHandle, y1 = y0 + rh * m_F.height - kHandle;
    m_H = {PointD{x0, y0}, PointD{x1, y0}, PointD{x0, y1}, PointD{x1, y1}};
}

// Where handles overlap, the lowest index wins; -1 means that none was hit.
int RectEditor::HitTest(PointD p) const {
    for (int i = 0; i < 4; ++i) {
        const PointD& o = m_H[static_cast<std::size_t>(i)];
        if (p.x >= o.x && p.x < o.x + kHandle && p.y >= o.y && p.y < o.y + kHandle)
            return i;
    }
    return -1;
}

bool RectEditor::Drag(int handle, PointD p) {
    p.x = std::max(p.x, m_F.x);
    p.y = std::max(p.y, m_F.y);
    const double maxX = (m_WorkArea ? m_F.x + m_F.width : m_F.width) - kHandle;
    const double maxY = (m_WorkArea ? m_F.y + m_F.height : m_F.height) - kHandle;
    p.x = std::min(p.x, maxX);
    p.y = std::min(p.y, maxY);
    PointD* h = m_H.data();
    switch (handle) {
        case 0:
            // Each case compares with the diagonally opposite handle, which stays fixed. Meeting
            // or crossing it refuses the move and changes nothing; otherwise the two neighbours
            // follow, so the handles stay a rectangle.
            if (!(p.x < h[3].x && p.y < h[3].y))
                return false;
            h[0] = p;
            h[1].y = p.y;
            h[2].x = p.x;
            return true;
        case 1:
            if (!(p.x > h[2].x && p.y < h[2].y))
                return false;
            h[1] = p;
            h[0].y = p.y;
            h[3].x = p.x;
            return true;
        case 2:
            if (!(p.x < h[1].x && p.y > h[1].y))
                return false;
            h[2] = p;
            h[3].y = p.y;
            h[0].x = p.x;
            return true;
        case 3:
            if (!(p.x > h[0].x && p.y > h[0].y))
                return false;
            h[3] = p;
            h[2].y = p.y;
            h[1].x = p.x;
            return true;
        default:
            return false;
    }
}

RECT RectEditor::Rect() const {
    const double ox = m_WorkArea ? 0 : m_R.x, oy = m_WorkArea ? 0 : m_R.y;
    RECT r{};
    r.left = Trunc(F32((m_H[0].x - m_F.x) / m_F.width) * m_R.width + ox);
    r.top = Trunc(F32((m_H[0].y - m_F.y) / m_F.height) * m_R.height + oy);
    // Adds back the kHandle that SetRect took off. The width is truncated on its own and then
    // added to the truncated left edge.
    r.right = Trunc(F32((m_H[3].x + kHandle - m_H[0].x) / m_F.width) * m_R.width) + r.left;
    r.bottom = Trunc(F32((m_H[3].y + kHandle - m_H[0].y) / m_F.height) * m_R.height) + r.top;
    return r;
}

// Limits each field only against its own outer edge; left is not compared with right, nor top with
// bottom.
std::int32_t ClampPortionField(int field, std::int32_t v, const RectD& r) {
    switch (field) {
        case kFieldLeft:
            return std::max(v, Trunc(r.x));
        case kFieldTop:
            return std::max(v, Trunc(r.y));
        case kFieldRight:
            return std::min(v, Trunc(r.x + r.width));
        case kFieldBottom:
            return std::min(v, Trunc(r.y + r.height));
        default:
            return v;
    }
}

std::int32_t ClampWorkAreaField(int field, std::int32_t v, const HARDWAREINFO& hw) {
    switch (field) {
        case kFieldLeft:
        case kFieldTop:
            return std::max(v, 0);
        case kFieldRight:
            return static_cast<std::uint32_t>(v) > hw.Width ? static_cast<std::int32_t>(hw.Width)
                                                            : v;
        case kFieldBottom:
            return static_cast<std::uint32_t>(v) > hw.Height ? static_cast<std::int32_t>(hw.Height)
                                                             : v;
        default:
            return v;
    }
}

// The first point asks for the second corner, the second one fetches, and later ones give None. A
// negative index gives None and does not advance.
WorkAreaCapture::Step WorkAreaCapture::PointComing() {
    Step s = Step::None;
    if (m_WorkAreaPointIndex == 0)
        s = Step::AskSecondCorner;
    else if (m_WorkAreaPointIndex == 1)
        s = Step::Fetch;
    // Stopping at the largest int avoids signed overflow.
    if (m_WorkAreaPointIndex >= 0 && m_WorkAreaPointIndex < std::numeric_limits<int>::max())
        ++m_WorkAreaPointIndex;
    return s;
}

// Strict comparisons, so a rectangle of zero width or height is not in order.
bool CornersInOrder(double lx, double ty, double rx, double by) {
    return lx < rx && ty < by;
}

}  // namespace ink::prefs
