// The Mapping tab's arithmetic: which pop-up items match the records, and the five-target
// calibration of a pen display.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "inkprefs/BezierCurve.h"
#include "shared/Records.h"

namespace ink::prefs {

// Display pop-up index for MonitorId. A tablet's pop-up starts with "all" (0) and "part..."
// (1), so its displays start at 2; a pen display's pop-up lists only displays. An unknown
// model number gives 0.
int GetScreenIndex(std::uint32_t monitorId, bool penDisplay,
                   const std::vector<std::uint32_t>& displayModelNumbers);
// 0 when the work area is the whole tablet, else 1.
int GetWorkareaIndex(const USERSETTINGWORKAREAINFO& area, const HARDWAREINFO& hardware);

struct RectD {
    double x = 0, y = 0, width = 0, height = 0;
    bool Contains(PointD p) const {
        return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }
};

struct CalibrationTargets {
    std::array<PointD, 5> points;
    std::array<RectD, 5> boxes;
};
// Targets near the four corners (top-left, bottom-left, bottom-right, top-right) and the centre
// of a W x H view, each with its acceptance box of W/5 x H/5.
CalibrationTargets GenCalibrationPoint(double width, double height);
// The scales and centre factors from target points P and touched points C, each as a 32-bit
// float; a value above 2 or below 0 is sent as 1.
void CalibrationCoefficients(const std::array<PointD, 5>& p, const std::array<PointD, 5>& c,
                             USERSETTINGCALIBRATIONINFO& info);

}  // namespace ink::prefs
