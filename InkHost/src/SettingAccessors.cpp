// The tablet's fixed setting records (pen, work area, screen map) to and from its live state,
// the factory defaults of every record from the default file, and the restore of a profile's
// controls to those defaults. None of these saves the file or tells anyone; the values take
// effect at the next tablet event that uses them.
#include "inkhost/HotCell.h"
#include "inkhost/Tablet.h"
#include "inkhost/TabletEvent.h"

namespace ink::host {

namespace {

// The default view of a tablet whose settings were never loaded still finds its model.
CPropertyListFile& DefaultView(CTablet& tablet) {
    if (!tablet.m_DefaultSettingFile.RootDictionary()) {
        tablet.m_DefaultSettingFile.SetRootDictionaryName(tablet.idVendor, tablet.idProduct);
    }
    return tablet.m_DefaultSettingFile;
}

// Work-area edges travel as unsigned integers: truncated, negative and NaN edges as 0.
std::uint32_t Edge(float value) {
    return TruncClamp<std::uint32_t>(value);
}

}  // namespace

// ---- Pen info ----------------------------------------------------------------------------

void CTablet::GetUserSettingPenInfo(USERSETTINGPENINFO* info) const {
    *info = ZeroRecord<USERSETTINGPENINFO>();
    info->PLeft = PLeft;
    info->PMiddleX = PMiddleX;
    info->PMiddleY = PMiddleY;
    info->PRight = PRight;
}

void CTablet::SetUserSettingPenInfo(const USERSETTINGPENINFO* info) {
    PLeft = info->PLeft;
    PMiddleX = info->PMiddleX;
    PMiddleY = info->PMiddleY;
    PRight = info->PRight;
}

void CTablet::GetDefaultSettingPenInfo(USERSETTINGPENINFO* info) {
    LoadPropertyListWithPenInfo(DefaultView(*this), info);
}

// ---- Work area ---------------------------------------------------------------------------

void CTablet::GetUserSettingWorkAreaInfo(USERSETTINGWORKAREAINFO* info) const {
    *info = ZeroRecord<USERSETTINGWORKAREAINFO>();
    info->WorkAreaLeft = Edge(WorkAreaLeft);
    info->WorkAreaTop = Edge(WorkAreaTop);
    info->WorkAreaRight = Edge(WorkAreaRight);
    info->WorkAreaBottom = Edge(WorkAreaBottom);
    info->TabletWorkOrientation = TabletWorkOrientation;
    info->TabletWorkMode = TabletWorkMode;
    info->MouseRate = MouseRate;
}

// Any values are taken as they come; only a load from the file clamps the mouse rate.
void CTablet::SetUserSettingWorkAreaInfo(const USERSETTINGWORKAREAINFO* info) {
    WorkAreaLeft = static_cast<float>(info->WorkAreaLeft);
    WorkAreaTop = static_cast<float>(info->WorkAreaTop);
    WorkAreaRight = static_cast<float>(info->WorkAreaRight);
    WorkAreaBottom = static_cast<float>(info->WorkAreaBottom);
    TabletWorkOrientation = info->TabletWorkOrientation;
    TabletWorkMode = info->TabletWorkMode;
    MouseRate = info->MouseRate;
}

void CTablet::GetDefaultSettingWorkAreaInfo(USERSETTINGWORKAREAINFO* info) {
    LoadPropertyListWithWorkArea(DefaultView(*this), info);
}

// ---- Screen map --------------------------------------------------------------------------

void CTablet::GetUserSettingScreenMapInfo(USERSETTINGSCREENMAPINFO* info) const {
    *info = ZeroRecord<USERSETTINGSCREENMAPINFO>();
    info->MonitorId = MonitorId;
    info->MonitorLeft = MonitorLeft;
    info->MonitorTop = MonitorTop;
    info->MonitorRight = MonitorRight;
    info->MonitorBottom = MonitorBottom;
    info->TabletMonitorModeNumber = TabletMonitorModeNumber;
}

// The panel model number is only reported, never applied.
void CTablet::SetUserSettingScreenMapInfo(const USERSETTINGSCREENMAPINFO* info) {
    MonitorId = info->MonitorId;
    MonitorLeft = info->MonitorLeft;
    MonitorTop = info->MonitorTop;
    MonitorRight = info->MonitorRight;
    MonitorBottom = info->MonitorBottom;
}

void CTablet::GetDefaultSettingScreenMapInfo(USERSETTINGSCREENMAPINFO* info) {
    LoadPropertyListWithScreenMap(DefaultView(*this), info);
}

void CTablet::GetDefaultSettingCalibrationInfo(USERSETTINGCALIBRATIONINFO* info) {
    LoadPropertyListWithMonitorInfo(DefaultView(*this), info);
}

}  // namespace ink::host
