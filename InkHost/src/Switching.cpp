// Display switching, dial function switching and fine mode.
#include <algorithm>
#include <cmath>

#include "inkhost/AEEventHandler.h"
#include "inkhost/HotCell.h"
#include "inkhost/StringTable.h"
#include "inkhost/Tablet.h"
#include "inkhost/TabletCenter.h"

namespace ink::host {

namespace pf = ink::platform;

namespace {

constexpr std::size_t kDialFunctions = 4;

// Left and top edges belong to a display, right and bottom ones do not.
bool Contains(const pf::DisplayBounds& b, const pf::CursorPosition& c) {
    return c.x >= b.x && c.x < b.x + b.width && c.y >= b.y && c.y < b.y + b.height;
}

pf::CursorPosition CursorOf(const pf::Platform& platform) {
    return platform.cursor ? platform.cursor->Position() : pf::CursorPosition{0, 0};
}

// The cursor's relative position along one side of its display, kept inside 0 … 1 so that
// the square holds the cursor even when no display does.
float Relative(double offset, double extent) {
    if (!(extent > 0)) {
        return 0.0f;
    }
    const auto r = static_cast<float>(offset / extent);
    if (!(r > 0.0f)) {
        return 0.0f;  // also NaN
    }
    return std::min(r, 1.0f);
}

}  // namespace

void CHotCell::SwitchDisplayIndex() {
    CTabletCenter* center = Center();
    if (!center) {
        return;
    }
    CTablet& tablet = *m_pOwnerTablet;
    const CHidEventSystem& system = center->HidSystem();
    const std::uint32_t count = std::min<std::uint32_t>(
        system.m_DisplayCount, static_cast<std::uint32_t>(CHidEventSystem::kMaxActiveDisplays));
    if (center->Platform().cursor) {
        const pf::CursorPosition cursor = CursorOf(center->Platform());
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!Contains(system.m_ActiveDisplays[i].bounds, cursor)) {
                continue;
            }
            const pf::Display& next = system.m_ActiveDisplays[(i + 1) % count];
            tablet.MonitorId = next.modelNumber;
            tablet.MonitorLeft = TruncClamp<std::int32_t>(next.bounds.x);
            tablet.MonitorTop = TruncClamp<std::int32_t>(next.bounds.y);
            tablet.MonitorRight = TruncClamp<std::int32_t>(tablet.MonitorLeft + next.bounds.width);
            tablet.MonitorBottom = TruncClamp<std::int32_t>(tablet.MonitorTop + next.bounds.height);
            break;
        }
    }
    // Announced also when nothing changed, so the pane shows what the tablet maps to.
    center->AEEventHandler().SendScreenMapMonitorChange(tablet.MonitorId);
}

void CHotCell::SwitchDialFunction() {
    CTabletCenter* center = Center();
    if (!center) {
        return;
    }
    CAppEntry* profile = m_pOwnerTablet->GetCurrentApp();
    // Only the first dial's four functions decide; a profile without them has nothing to
    // switch to.
    if (!profile || profile->m_Dials.size() < kDialFunctions) {
        return;
    }
    const auto n = static_cast<std::int32_t>(kDialFunctions);
    std::int32_t index = ((profile->DialFunctionIndex % n) + n) % n;
    CHotCell* cell = nullptr;
    for (std::size_t step = 0; step < kDialFunctions; ++step) {
        index = (index + 1) % n;
        cell = profile->m_Dials[static_cast<std::size_t>(index)].get();
        if (cell && cell->m_nFunction != kFnNoAction) {
            break;
        }
    }
    profile->DialFunctionIndex = index;
    if (!cell) {
        return;
    }
    const pf::LocalizedStrings* strings = center->Platform().strings.get();
    switch (cell->m_nFunction) {
        case kFnDialKeyboard:
            center->ShowInfo(
                MacRomanToUtf8(cell->m_szKeyStroke, FixedStringLength(cell->m_szKeyStroke)));
            break;
        case kFnDialWheel:
            center->ShowInfo(ServiceString(strings, "wheel"));
            break;
        case kFnDialZoom:
            center->ShowInfo(ServiceString(strings, "zoom"));
            break;
        case kFnDialBrushZoom:
            center->ShowInfo(ServiceString(strings, "brushzoom"));
            break;
        default:
            break;  // "noaction" after a full turn, or a code without a name
    }
}

void CHotCell::ShowFineMode() {
    CTabletCenter* center = Center();
    if (!center || !center->Platform().runLoop) {
        return;
    }
    // The center outlives the loop's pending work; the tablet may not.
    center->Platform().runLoop->Post([center] { ToggleFineMode(*center); });
}

void CHotCell::ToggleFineMode(CTabletCenter& center) {
    center.m_bRunningFineMode = center.m_bRunningFineMode ? 0 : 1;
    pf::OverlayWindow* window = center.FineModeWindow();
    if (!center.m_bRunningFineMode) {
        if (window) {
            window->SetVisible(false);
        }
        return;  // m_FineModeRect keeps its value; it is not read while fine mode is off
    }

    const pf::Platform& platform = center.Platform();
    const pf::CursorPosition c = CursorOf(platform);
    pf::OverlayFrame R =
        platform.overlays ? platform.overlays->MainScreenFrame() : pf::OverlayFrame{0, 0, 0, 0};
    const CHidEventSystem& system = center.HidSystem();
    const std::uint32_t count = std::min<std::uint32_t>(
        system.m_DisplayCount, static_cast<std::uint32_t>(CHidEventSystem::kMaxActiveDisplays));
    for (std::uint32_t i = 0; i < count; ++i) {
        const pf::DisplayBounds& b = system.m_ActiveDisplays[i].bounds;
        R = {b.x, b.y, b.width, b.height};
        if (Contains(b, c)) {
            break;
        }
    }

    // The cursor keeps its relative position on its display inside the square. The top edge
    // goes through the bottom-left origin in the upward frame of a display of height R.h and
    // straight back, which puts it at c.y − 200 · v on every display, the same numbers as the
    // main display's window placement.
    const float u = Relative(c.x - R.x, R.width);
    const float v = Relative(c.y - R.y, R.height);
    const auto size = static_cast<float>(kFineModeSize);
    const double left = c.x - static_cast<double>(size * u);
    const double originUp = R.height - (c.y + static_cast<double>(size * (1.0f - v)));
    const double top = R.height - (originUp + kFineModeSize);
    pf::OverlayFrame frame{left, top, kFineModeSize, kFineModeSize};
    if (window) {
        window->SetFrame(frame);
        frame = window->Frame();
    }
    center.m_FineModeRect.left = TruncClamp<std::int32_t>(frame.x);
    center.m_FineModeRect.top = TruncClamp<std::int32_t>(frame.y);
    center.m_FineModeRect.right = TruncClamp<std::int32_t>(frame.x + frame.width);
    center.m_FineModeRect.bottom = TruncClamp<std::int32_t>(frame.y + frame.height);
    if (window) {
        window->SetVisible(true);
    }
}

}  // namespace ink::host
