// One decoded pen sample and the small numeric helpers shared by the pen path.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace ink::host {

// Proximity value of m_LastEvent before the first pen event of a tablet.
constexpr std::uint8_t kNoEventYet = 0x40;

struct TABLET_EVENT {
    std::uint8_t Proximity;  // 1 in range, 0 left the range
    std::uint8_t Buttons;    // bit 0 tip, bit 1 / bit 2 side buttons, bit 3 carried only
    std::uint32_t X;         // tablet units
    std::uint32_t Y;
    std::uint16_t Pressure;  // raw level; rewritten in place by the pressure curve
};

// Float-to-integer conversions of the pen path truncate toward zero like a C cast, but a
// value outside the target range saturates at its edge and NaN becomes 0, so that no
// report or setting can make the conversion undefined.
template <typename Int>
constexpr Int TruncClamp(double value) {
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (value > lo && value < hi) {
        return static_cast<Int>(value);  // NaN fails both tests
    }
    if (std::isnan(value)) {
        return 0;
    }
    return value <= lo ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
}

}  // namespace ink::host
