/*
 * Adds and removes application profiles and computes the frames of the profile strip and the
 * control pages. A profile's position in m_AppList is also the AppIndex inside its five records,
 * so both edits keep the two equal and update the count and the current index with them.
 * AppListRecord packs the profiles' names and paths into one record. The frame functions keep no
 * state and work from the values passed in.
 */
#include "inkprefs/FunctionModel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "inkprefs/PaneText.h"

namespace ink::prefs {

namespace {

template <typename Record>
void SetAppIndex(std::vector<std::uint64_t>& buffer, std::int32_t index) {
    // A buffer too short to reach Count, such as an empty one, is left alone.
    if (buffer.size() * sizeof(std::uint64_t) >= offsetof(Record, Count))
        reinterpret_cast<Record*>(buffer.data())->AppIndex = index;
}

void Reindex(CAppEntry& e, std::int32_t index) {
    SetAppIndex<USERSETTINGPENBUTTTON>(e.m_PenButton, index);
    SetAppIndex<USERSETTINGHOTKEY>(e.m_Hotkey, index);
    SetAppIndex<USERSETTINGSOFTKEY>(e.m_Softkey, index);
    SetAppIndex<USERSETTINGDIAL>(e.m_Dial, index);
    SetAppIndex<USERSETTINGTOUCH>(e.m_Touch, index);
}

}  // namespace

// Profile 0 is the template whose control lists a new profile copies, so an empty list is refused.
// With three profiles present, the new one gets index 3, the count becomes 4 and the new one
// becomes current.
bool AddAppEntry(CTablet& tablet, const std::string& path) {
    if (tablet.m_AppList.empty() || tablet.m_AppList.size() >= kMaxAppEntries)
        return false;
    APP_ENTRY e = ZeroRecord<APP_ENTRY>();
    if (path.size() <= kMaxFieldText) {
        CopyFieldText(e.AppName, path);
        CopyFieldText(e.AppPath, path);
    }
    auto entry = std::make_unique<CAppEntry>(e);
    const auto index = static_cast<std::int32_t>(tablet.m_AppList.size());
    CTablet::CopyAppEntry(*entry, *tablet.m_AppList[0], index);
    tablet.m_AppList.push_back(std::move(entry));
    tablet.m_AppListCount = index + 1;
    tablet.m_ApplistCurrentIndex = index;
    return true;
}

// Index 0 is refused because AddAppEntry copies that profile. After a removal profile 0 becomes
// current.
bool RemoveAppEntry(CTablet& tablet, std::int32_t index) {
    if (index <= 0 || index >= static_cast<std::int32_t>(tablet.m_AppList.size()))
        return false;
    tablet.m_AppList.erase(tablet.m_AppList.begin() + index);
    // Removing profile 1 of four moves 2 and 3 down to 1 and 2, so their records need the new
    // AppIndex.
    for (std::size_t i = static_cast<std::size_t>(index); i < tablet.m_AppList.size(); ++i)
        Reindex(*tablet.m_AppList[i], static_cast<std::int32_t>(i));
    tablet.m_AppListCount = static_cast<std::int32_t>(tablet.m_AppList.size());
    tablet.m_ApplistCurrentIndex = 0;
    return true;
}

std::vector<std::uint64_t> AppListRecord(const CTablet& tablet) {
    const std::size_t n = tablet.m_AppList.size();
    // Rounded up to whole 8-byte words, which also gives the record its alignment.
    std::vector<std::uint64_t> buffer((sizeof(APP_ENTRY) * n + sizeof(USERSETTINGAPPLIST) + 7) / 8,
                                      0);
    auto* list = reinterpret_cast<USERSETTINGAPPLIST*>(buffer.data());
    list->DevicePtr = tablet.m_TargetTabletPtr;
    list->AppCount = static_cast<std::int32_t>(n);
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(bytes + offsetof(USERSETTINGAPPLIST, AppEntry) + i * sizeof(APP_ENTRY),
                    &tablet.m_AppList[i]->m_AppName, sizeof(APP_ENTRY));
    return buffer;
}

// Slots are 50 wide with gaps of 10, so slot 2 starts at frame.x + 130.
std::vector<FrameD> AppStripSlots(const FrameD& frame, std::size_t count) {
    std::vector<FrameD> slots;
    for (std::size_t i = 0; i < count; ++i)
        slots.push_back({frame.x + 10 + 60.0 * static_cast<double>(i), frame.y, 50, frame.h});
    return slots;
}

int AppStripHit(const std::vector<FrameD>& slots, double x, double y) {
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i].Contains(x, y))
            return static_cast<int>(i);
    return -1;
}

// Profile 0 stands for all applications while it is alone, and for the remaining ones once another
// profile exists.
std::string AppStripLabel(const CTablet& tablet, std::size_t i) {
    if (i == 0)
        return getString(tablet.m_AppList.size() <= 1 ? "allapp" : "others");
    if (i >= tablet.m_AppList.size())
        return {};
    return FieldText(tablet.m_AppList[i]->m_AppName.AppName);
}

ControlFrames PageControlFrames(ActionPage page, const CUSTOM_CONTROL& c) {
    ControlFrames f;
    f.popup = {c.x, c.y, c.width, c.height};
    const bool wide = page == ActionPage::Dial || page == ActionPage::Touch;
    f.name =
        wide ? FrameD{c.x - 50, c.y - 5, 40, c.height} : FrameD{c.x - 30, c.y - 5, 30, c.height};
    f.detail = {c.x + 10, c.y - c.height, c.width, c.height};
    return f;
}

// One box spans the four controls of a dial. A first control at x 100, y 300, width 80 and a
// fourth at y 210 give x 50, y 210, width 230, height 230. An incomplete group of four gives a
// default frame.
FrameD DialBoxFrame(const std::vector<CUSTOM_CONTROL>& controls, std::size_t k) {
    const std::size_t i = 4 * k;
    if (i + 3 >= controls.size())
        return {};
    const CUSTOM_CONTROL& first = controls[i];
    const CUSTOM_CONTROL& fourth = controls[i + 3];
    return {first.x - 50, fourth.y, first.width + 150, first.y - fourth.y + 140};
}

std::size_t ShownControlCount(ActionPage page, std::size_t layoutCount, int elementCount) {
    // A negative element count is raised to 0 before the cast, which would otherwise make it a
    // huge number.
    std::size_t n = std::min(layoutCount, static_cast<std::size_t>(std::max(elementCount, 0)));
    // Dials are shown whole: 7 layout controls with 8 elements give 4.
    if (page == ActionPage::Dial)
        n -= n % 4;
    return n;
}

}  // namespace ink::prefs
