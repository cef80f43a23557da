/*
 * Matches mapping records to pop-up items and works out the calibration of a pen display.
 * GenCalibrationPoint fixes the order of the five targets, and CalibrationCoefficients relies on
 * that order to pair the corners.
 */
#include "inkprefs/MappingMath.h"

#include <cmath>

namespace ink::prefs {

int GetScreenIndex(std::uint32_t monitorId, bool penDisplay,
                   const std::vector<std::uint32_t>& models) {
    // For a tablet these two values are pop-up items themselves, so they are answered before the
    // search. With models 5 and 9, MonitorId 9 gives 3 for a tablet and 1 for a pen display.
    if (!penDisplay && monitorId <= 1)
        return static_cast<int>(monitorId);
    for (std::size_t i = 0; i < models.size(); ++i)
        if (models[i] == monitorId)
            return static_cast<int>(i) + (penDisplay ? 0 : 2);
    return 0;
}

int GetWorkareaIndex(const USERSETTINGWORKAREAINFO& a, const HARDWAREINFO& hw) {
    const bool whole = a.WorkAreaLeft == 0 && a.WorkAreaTop == 0 &&
                       static_cast<std::int64_t>(a.WorkAreaRight) - a.WorkAreaLeft == hw.Width &&
                       static_cast<std::int64_t>(a.WorkAreaBottom) - a.WorkAreaTop == hw.Height;
    return whole ? 0 : 1;
}

CalibrationTargets GenCalibrationPoint(double w, double h) {
    CalibrationTargets t;
    // Each target is the centre of its box: in a 1000 x 500 view the first is (100, 50) in a box
    // of 200 x 100.
    t.points = {PointD{w / 10, h / 10}, PointD{w / 10, 9 * h / 10}, PointD{9 * w / 10, 9 * h / 10},
                PointD{9 * w / 10, h / 10}, PointD{w / 2, h / 2}};
    const double bw = w / 5, bh = h / 5;
    t.boxes = {RectD{0, 0, bw, bh}, RectD{0, h - bh, bw, bh}, RectD{w - bw, h - bh, bw, bh},
               RectD{w - bw, 0, bw, bh}, RectD{w / 2 - w / 10, h / 2 - h / 10, bw, bh}};
    return t;
}

namespace {

float Clamp(double v) {
    const float f = static_cast<float>(v);
    // Division by zero gives infinity or NaN, and both end as 1; exactly 0 and 2 pass.
    return (std::isnan(f) || f > 2.0f || f < 0.0f) ? 1.0f : f;
}

}  // namespace

void CalibrationCoefficients(const std::array<PointD, 5>& p, const std::array<PointD, 5>& c,
                             USERSETTINGCALIBRATIONINFO& info) {
    // Averages two opposite edges: touched spans of 800 and 780 against a target span of 800 give
    // 1580 / 1600 = 0.9875. One target span serves both edges because GenCalibrationPoint makes
    // them equal.
    info.kX = Clamp(((c[3].x - c[0].x) + (c[2].x - c[1].x)) / (2 * (p[3].x - p[0].x)));
    info.kY = Clamp(((c[1].y - c[0].y) + (c[2].y - c[3].y)) / (2 * (p[1].y - p[0].y)));
    info.kcLX = Clamp(p[4].x / c[4].x);
    info.kcLY = Clamp(p[4].y / c[4].y);
}

}  // namespace ink::prefs
