// One HID interface of an attached tablet. The group's primary member (the pen interface)
// carries identity, capabilities, live settings, profiles and pen state; other members only
// hand their reports to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "inkhost/HidDeviceInterface.h"
#include "inkhost/HidEventHandler.h"
#include "inkhost/HotCell.h"
#include "inkhost/TabletEvent.h"
#include "inkhost/settings/CPropertyListFile.h"
#include "platform/Devices.h"
#include "shared/Records.h"

namespace ink::host {

class CTabletCenter;

constexpr std::int32_t kVendorPen = 0x3D5B;     // report id 9 family
constexpr std::int32_t kVendorString = 0x5543;  // report id 7 family, string parameters

class CTablet {
  public:
    CTablet(CTabletCenter& center, DeviceHandle handle);
    virtual ~CTablet();
    CTablet(const CTablet&) = delete;
    CTablet& operator=(const CTablet&) = delete;

    // ---- Display correction and inventory (overridden by pen displays) ----
    virtual void TabletMonitorCalibratePoint(std::uint32_t& x, std::uint32_t& y);
    virtual void TabletMonitorCoordinateRotate(std::uint32_t& x, std::uint32_t& y);
    virtual void GetDisplayInfo();

    // ---- Identification ----
    bool GetDeviceInfo(platform::HidServiceId service);
    int GetUsbStringDescriptor(int index, std::uint8_t* buffer, int& length);
    void AdjustDeviceInfo();
    void GetUsbOemInfo(USBOEMINFO* info) const;
    void GetHardwareInfo(HARDWAREINFO* info) const;
    CTablet* GetOverlapDevice();

    // ---- Settings (through the device center's settings store) ----
    void LoadPropertyListFile();
    void SavePropertyListFile();

    // ---- Settings file groups (SettingsSchema.cpp; file layout in docs/settings-files.md) ----
    // A Load reads one group of the model dictionary of `store` into the live settings when
    // `record` is null, otherwise into the record (a control record of `size` bytes; nothing is
    // written past them). Keys that are missing or of the wrong type change nothing, except
    // that "TabletMonitorNumber" always goes to the live panel model number. A Save writes the
    // live settings into the group, creating it when missing and deleting nothing.
    void LoadPropertyListWithPenInfo(CPropertyListFile& store, USERSETTINGPENINFO* record);
    void LoadPropertyListWithScreenMap(CPropertyListFile& store, USERSETTINGSCREENMAPINFO* record);
    void LoadPropertyListWithWorkArea(CPropertyListFile& store, USERSETTINGWORKAREAINFO* record);
    void LoadPropertyListWithMonitorInfo(CPropertyListFile& store,
                                         USERSETTINGCALIBRATIONINFO* record);
    void LoadPropertyListWithAppList(CPropertyListFile& store);
    void LoadPropertyListWithPenButton(CPropertyListFile& store, std::int32_t appIndex,
                                       USERSETTINGPENBUTTTON* record = nullptr,
                                       std::size_t size = 0);
    void LoadPropertyListWithHotkey(CPropertyListFile& store, std::int32_t appIndex,
                                    USERSETTINGHOTKEY* record = nullptr, std::size_t size = 0);
    void LoadPropertyListWithSoftkey(CPropertyListFile& store, std::int32_t appIndex,
                                     USERSETTINGSOFTKEY* record = nullptr, std::size_t size = 0);
    void LoadPropertyListWithDial(CPropertyListFile& store, std::int32_t appIndex,
                                  USERSETTINGDIAL* record = nullptr, std::size_t size = 0);
    void LoadPropertyListWithTouchPad(CPropertyListFile& store, std::int32_t appIndex,
                                      USERSETTINGTOUCH* record = nullptr, std::size_t size = 0);
    void SavePropertyListWithPenInfo(CPropertyListFile& store) const;
    void SavePropertyListWithScreenMap(CPropertyListFile& store) const;
    void SavePropertyListWithWorkArea(CPropertyListFile& store) const;
    void SavePropertyListWithMonitorInfo(CPropertyListFile& store) const;
    void SavePropertyListWithAppList(CPropertyListFile& store) const;
    void SavePropertyListWithPenButton(CPropertyListFile& store, std::int32_t appIndex) const;
    void SavePropertyListWithHotkey(CPropertyListFile& store, std::int32_t appIndex) const;
    void SavePropertyListWithSoftkey(CPropertyListFile& store, std::int32_t appIndex) const;
    void SavePropertyListWithDial(CPropertyListFile& store, std::int32_t appIndex) const;
    void SavePropertyListWithTouchPad(CPropertyListFile& store, std::int32_t appIndex) const;
    // The service's settings trees (the device center's store).
    CPropertyListStore& PropertyListStore() const;

    // ---- Setting records: live state and factory defaults (SettingAccessors.cpp) ----
    // A GetDefaultSetting... leaves every field whose key the default file lacks as passed.
    void GetUserSettingPenInfo(USERSETTINGPENINFO* info) const;
    void SetUserSettingPenInfo(const USERSETTINGPENINFO* info);
    void GetDefaultSettingPenInfo(USERSETTINGPENINFO* info);
    void GetUserSettingWorkAreaInfo(USERSETTINGWORKAREAINFO* info) const;
    void SetUserSettingWorkAreaInfo(const USERSETTINGWORKAREAINFO* info);
    void GetDefaultSettingWorkAreaInfo(USERSETTINGWORKAREAINFO* info);
    void GetUserSettingScreenMapInfo(USERSETTINGSCREENMAPINFO* info) const;
    void SetUserSettingScreenMapInfo(const USERSETTINGSCREENMAPINFO* info);
    // Also sets the live panel model number from the default file.
    void GetDefaultSettingScreenMapInfo(USERSETTINGSCREENMAPINFO* info);
    void GetDefaultSettingCalibrationInfo(USERSETTINGCALIBRATIONINFO* info);
    // Control lists of profile 0 of the model in the default file, whatever AppIndex says;
    // `size` as for GetUserSetting...; returns the bytes filled.
    std::size_t GetDefaultSettingPenButton(USERSETTINGPENBUTTTON* record, std::size_t size);
    std::size_t GetDefaultSettingHotkey(USERSETTINGHOTKEY* record, std::size_t size);
    std::size_t GetDefaultSettingSoftkey(USERSETTINGSOFTKEY* record, std::size_t size);
    std::size_t GetDefaultSettingDial(USERSETTINGDIAL* record, std::size_t size);
    std::size_t GetDefaultSettingTouchGesture(USERSETTINGTOUCH* record, std::size_t size);
    // Restores hot cell `Index` (-1: every hot cell) of profile `AppIndex` from the defaults;
    // the number of hot cells never changes (dials: Index counts hot cells). False, nothing
    // changed, for a profile that does not exist or an index outside the profile's list.
    bool SetDefaultSettingPenButton(const DEFAULTSETTINGSTRUCT* request);
    bool SetDefaultSettingHotkey(const DEFAULTSETTINGSTRUCT* request);
    bool SetDefaultSettingSoftkey(const DEFAULTSETTINGSTRUCT* request);
    bool SetDefaultSettingDial(const DEFAULTSETTINGSTRUCT* request);
    bool SetDefaultSettingTouchGesture(const DEFAULTSETTINGSTRUCT* request);
    // Settings of a tablet that no settings file describes (see docs/core.md).
    void ApplyDefaultSettings();

    // ---- Input ----
    void HidDataProcess(const std::uint8_t* report, std::size_t length);
    void HandTabletEvent(TABLET_EVENT event);
    void PlayPenButtonFunction(std::uint8_t buttons);
    void PlayHotKeyFunction(std::uint8_t key, std::uint8_t pressed);
    void PlaySoftKeyFunction(std::uint8_t key, std::uint8_t pressed);
    void PlayDialFunction(std::uint8_t dial, std::uint8_t direction);
    void PlayTouchPadFunction(std::uint8_t gesture, std::uint8_t state);
    // The profile whose application is in front, profile 0 otherwise; null without profiles.
    CAppEntry* GetCurrentApp();

    // ---- Profiles and their controls as records (Profiles.cpp) ----
    // `size` is the record's length in bytes (header and the elements that follow it). A Get
    // fills at most what fits and returns the bytes filled; a Set refuses (false) a count
    // beyond the list limits of Records.h or beyond `size`, and an AppIndex with no profile.
    CAppEntry* AppEntryAt(std::int32_t index);
    std::size_t GetUserSettingAppList(USERSETTINGAPPLIST* list, std::size_t size) const;
    bool SetUserSettingAppList(const USERSETTINGAPPLIST* list, std::size_t size);
    std::size_t GetUserSettingPenButton(USERSETTINGPENBUTTTON* record, std::size_t size);
    bool SetUserSettingPenButton(const USERSETTINGPENBUTTTON* record, std::size_t size);
    std::size_t GetUserSettingHotkey(USERSETTINGHOTKEY* record, std::size_t size);
    bool SetUserSettingHotkey(const USERSETTINGHOTKEY* record, std::size_t size);
    std::size_t GetUserSettingSoftkey(USERSETTINGSOFTKEY* record, std::size_t size);
    bool SetUserSettingSoftkey(const USERSETTINGSOFTKEY* record, std::size_t size);
    std::size_t GetUserSettingDial(USERSETTINGDIAL* record, std::size_t size);
    bool SetUserSettingDial(const USERSETTINGDIAL* record, std::size_t size);
    std::size_t GetUserSettingTouchGesture(USERSETTINGTOUCH* record, std::size_t size);
    bool SetUserSettingTouchGesture(const USERSETTINGTOUCH* record, std::size_t size);

    // ---- Pointer output ----
    int ConvertPenPressure(TABLET_EVENT& event) const;
    bool TabletPointMapToScreen(TABLET_EVENT& event, platform::IOGPoint& point);

    // ---- Calibration and work-area capture ----
    void StartMonitorCalibration();
    void EndMonitorCalibration(const USERSETTINGCALIBRATIONINFO* info);
    void SetUserSettingWorkAreaPoint();
    void GetUserSettingWorkAreaPoint(WORKAREA_POINT* point);

    DeviceHandle DevicePtr() const { return m_DevicePtr; }
    CTabletCenter& Center() { return m_Center; }

    // ---- Identity and USB access ----
    platform::HidServiceId m_Service = 0;
    std::string m_ProductName;
    std::int32_t idVendor = 0;
    std::int32_t idProduct = 0;
    std::uint64_t m_InterestNotification = 0;
    std::uint32_t m_LocationId = 0;
    CTablet* m_pPrevTablet = nullptr;
    CTablet* m_pNextTablet = nullptr;
    bool m_bPrimary = false;
    std::unique_ptr<platform::UsbDevice> m_UsbDeviceInterface;
    std::unique_ptr<CHidDeviceInterface> m_pHidDeviceInterface;

    // ---- Capabilities ----
    std::int32_t LineScanSpeed = 0;
    std::int32_t HotKeyCount = 0;
    std::int32_t SoftKeyCount = 0;
    std::int32_t PenButtons = 0;
    std::int32_t DialCount = 0;
    std::int32_t TouchpadCount = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t Pressure = 0;
    std::int32_t FirmwareVersion = 0;
    std::int32_t DeviceType = 0;  // 1 = pen display
    std::int32_t TabletMonitorNumber = 0;
    bool m_bStringParamFamily = false;
    std::uint8_t m_bWideReport = 0;
    std::uint8_t m_PenOutOfRangeStatus = 0xC0;

    // ---- Output ----
    CHidEventHandler m_HidEventHandler;

    // ---- Live settings ----
    float PLeft = 0.0f, PMiddleX = 0.5f, PMiddleY = 0.5f, PRight = 1.0f;
    std::uint32_t MonitorId = 0;
    std::int32_t MonitorLeft = 0, MonitorTop = 0, MonitorRight = 0, MonitorBottom = 0;
    std::uint32_t TabletMonitorModeNumber = 0;
    float m_DisplayRotation = 0.0f;
    float WorkAreaLeft = 0.0f, WorkAreaTop = 0.0f, WorkAreaRight = 0.0f, WorkAreaBottom = 0.0f;
    std::uint16_t TabletWorkOrientation = 0;
    std::uint8_t TabletWorkMode = 1;
    std::uint8_t MouseRate = 1;
    std::uint8_t bCalibrated = 0;
    std::uint8_t m_bCalibrating = 0;
    float kX = 1.0f, kY = 1.0f, kcLX = 1.0f, kcLY = 1.0f;
    std::vector<std::unique_ptr<CAppEntry>> m_AppEntries;  // profile 0 first
    // Views on the user and the default settings tree, at this model's dictionary once
    // LoadPropertyListFile ran.
    CPropertyListFile m_UserSettingFile;
    CPropertyListFile m_DefaultSettingFile;

    // ---- Event state ----
    struct LastEvent {
        std::uint8_t Proximity = kNoEventYet;
        std::uint8_t Buttons = 0;
        std::uint32_t X = 0;
        std::uint32_t Y = 0;
    };
    std::uint8_t m_bWorkAreaCapture = 0;
    std::int32_t m_WorkAreaCaptureCount = 0;
    double m_WorkAreaPoints[4] = {0, 0, 0, 0};  // first x, y; second x, y
    LastEvent m_LastEvent;
    std::uint32_t m_KeyBits = 0;
    std::uint32_t m_LastKeyBits = 0;
    std::uint8_t m_TouchIndex = 0;
    bool m_bHoverMove = true;

  private:
    void ProcessPenFamilyReport(const std::uint8_t* report, std::size_t length);
    void ProcessStringFamilyReport(const std::uint8_t* report, std::size_t length);
    void CaptureWorkAreaPoint(std::uint32_t x, std::uint32_t y);
    void DispatchPenEvent(const TABLET_EVENT& event);
    using PlayFunction = void (CTablet::*)(std::uint8_t, std::uint8_t);
    void KeyScan(std::int32_t count, PlayFunction play, std::uint32_t bits, std::uint8_t pressed);
    void ReadStringParamCapabilities();
    void ReadPenCapabilities();
    std::uint8_t RefreshAppIndex();

    CTabletCenter& m_Center;
    DeviceHandle m_DevicePtr;
};

// Pen display: maps onto one display (its own panel by default) and applies the
// calibration correction.
class CTabletMonitor : public CTablet {
  public:
    CTabletMonitor(CTabletCenter& center, DeviceHandle handle);
    void TabletMonitorCalibratePoint(std::uint32_t& x, std::uint32_t& y) override;
    void GetDisplayInfo() override;
};

}  // namespace ink::host
