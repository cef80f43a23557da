// Arbitrary HID reports of arbitrary length into a tablet of either report family.
// Input: byte 0 picks the tablet (family, wide or narrow, pen display, capture, mouse mode,
// orientation), byte 1 the curve, calibration, rotation and fine mode; the rest is a series
// of reports, each a length byte followed by up to that many bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "inkhost/AEEventHandler.h"
#include "inkhost/Tablet.h"
#include "inkhost/TabletCenter.h"
#include "platform/sim/SimWorld.h"

namespace {

using namespace ink::host;

struct Curve {
    float left, midX, midY, right;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

constexpr Curve kCurves[8] = {
    {0, 0.5f, 0.5f, 1},    {0.2f, 0.5f, 0.5f, 0.8f}, {0, 0.25f, 0.75f, 1}, {0.5f, 0.5f, 0.5f, 0.5f},
    {kNaN, 0.5f, 0.5f, 1}, {0, 0.5f, -4, 1},         {1, 0, 2, -1},        {kInf, -kInf, kNaN, 0},
};
constexpr float kCoefficients[4] = {1.0f, 0.0f, kInf, -1e30f};
constexpr float kRotations[4] = {0, 90, 180, 270};

struct Counter : CHotCell {
    void PlayAction(std::uint8_t flag) override { sum += flag; }
    unsigned sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::uint8_t config = data[0];
    const std::uint8_t extra = data[1];

    ink::platform::sim::SimTestPlatform sim;
    sim.world->SetDisplays({{1, {0, 0, 1920, 1080}, 5, 0}, {2, {1920, 0, 1280, 1024}, 6, 90}});
    CAEEventHandler events(sim.platform);
    CTabletCenter center(sim.platform, events);
    sim.platform.events->Connect();
    center.HidSystem().GetScreenDisplayInfo();

    const bool stringFamily = config & 0x01;
    const bool penDisplay = stringFamily || (config & 0x04);
    std::unique_ptr<CTablet> tablet;
    if (penDisplay) {
        tablet = std::make_unique<CTabletMonitor>(center, 0x1000);
    } else {
        tablet = std::make_unique<CTablet>(center, 0x1000);
    }
    CTablet& t = *tablet;
    t.m_bPrimary = true;
    t.idVendor = stringFamily ? kVendorString : kVendorPen;
    t.idProduct = stringFamily ? ((config & 0x02) ? 0x004D : 0x0047) : 0x1001;
    t.m_bStringParamFamily = stringFamily;
    t.m_bWideReport = (!stringFamily && (config & 0x02)) ? 1 : 0;
    t.m_PenOutOfRangeStatus = t.idProduct == 0x004D ? 0x80 : 0xC0;
    t.Width = (config & 0x80) ? 0xFFFFFF : 15240;
    t.Height = (config & 0x80) ? 1 : 9525;
    t.Pressure = (extra & 0x80) ? 0 : 8191;
    t.HotKeyCount = 40;  // more than the key bits can name
    t.SoftKeyCount = 8;
    t.ApplyDefaultSettings();
    t.GetDisplayInfo();
    if (config & 0x08)
        t.SetUserSettingWorkAreaPoint();
    t.TabletWorkMode = (config & 0x10) ? 0 : 1;
    t.MouseRate = (config & 0x10) ? 255 : 1;
    t.TabletWorkOrientation = (config & 0x20) ? 180 : 0;
    if (config & 0x40) {
        t.WorkAreaLeft = 100;
        t.WorkAreaTop = 50;
        t.WorkAreaRight = 101;  // a one-unit work area
        t.WorkAreaBottom = 9000;
    }
    const Curve& c = kCurves[extra & 0x07];
    t.PLeft = c.left;
    t.PMiddleX = c.midX;
    t.PMiddleY = c.midY;
    t.PRight = c.right;
    t.bCalibrated = 1;
    t.kX = t.kY = kCoefficients[(extra >> 3) & 0x03];
    t.kcLX = t.kcLY = kCoefficients[(extra >> 5) & 0x01];
    t.m_DisplayRotation = kRotations[(extra >> 3) & 0x03];
    if (extra & 0x40) {
        center.m_bRunningFineMode = 1;
        center.m_FineModeRect = ink::RECT{-2000000000, 0, 2000000000, 1};
    }
    auto profile = std::make_unique<CAppEntry>();
    for (int i = 0; i < 5; ++i)
        profile->m_HotKeys.push_back(std::make_unique<Counter>());
    for (int i = 0; i < 3; ++i)
        profile->m_PenButtons.push_back(std::make_unique<Counter>());
    profile->m_Dials.push_back(std::make_unique<Counter>());
    profile->m_TouchGestures.push_back(std::make_unique<Counter>());
    profile->DialFunctionIndex = -7;
    t.m_AppEntries.push_back(std::move(profile));

    // Each report is copied into a buffer of exactly its length, so that a read past its
    // end is caught by the address sanitizer.
    std::size_t at = 2;
    while (at < size) {
        const std::size_t want = data[at++];
        const std::size_t n = want < size - at ? want : size - at;
        const std::vector<std::uint8_t> report(data + at, data + at + n);
        t.HidDataProcess(report.empty() ? nullptr : report.data(), report.size());
        at += n;
    }
    if (config & 0x08) {
        ink::WORKAREA_POINT p = ink::ZeroRecord<ink::WORKAREA_POINT>();
        t.GetUserSettingWorkAreaPoint(&p);
    }
    tablet.reset();
    return 0;
}
