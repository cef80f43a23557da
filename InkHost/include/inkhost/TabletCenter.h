// The device center: recognises supported tablets among HID interfaces, owns one tablet
// object per interface, groups them by USB location, announces arrivals and removals, keeps
// the overlays and the fine-mode state, and makes sure the relay is running.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "inkhost/HidEventHandler.h"
#include "inkhost/ShowInfoWindow.h"
#include "inkhost/settings/CPropertyListFile.h"
#include "platform/Platform.h"
#include "shared/Records.h"

namespace ink::host {

class CTablet;
class CAEEventHandler;

// Where a tablet's settings are read and written. The default store is the two settings
// files (SettingsSchema.cpp).
class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    virtual void Load(CTablet& tablet);
    virtual void Save(const CTablet& tablet);
};

struct TABLET_LIST {
    std::int32_t idVendor;
    std::int32_t idProduct;
};

constexpr std::uint32_t FourCC(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

class CTabletCenter {
  public:
    static constexpr std::size_t kMaxDeviceGroups = 100;
    static constexpr DeviceHandle kFirstDeviceHandle = 0x1000;
    static constexpr TABLET_LIST m_TabletList[11] = {
        {0x3D5B, 0x0001}, {0x3D5B, 0x0002}, {0x3D5B, 0x0003}, {0x3D5B, 0x0004},
        {0x3D5B, 0x0006}, {0x3D5B, 0x1001}, {0x3D5B, 0x1002}, {0x3D5B, 0x1003},
        {0x3D5B, 0x1004}, {0x5543, 0x0047}, {0x5543, 0x004D},
    };

    CTabletCenter(platform::Platform& platform, CAEEventHandler& events);
    ~CTabletCenter();
    CTabletCenter(const CTabletCenter&) = delete;
    CTabletCenter& operator=(const CTabletCenter&) = delete;

    bool Open();
    void Close();

    // A supported tablet object for the interface, or null.
    std::unique_ptr<CTablet> TabletValidate(platform::HidServiceId service);
    // Drains the pending arrivals (also run once by Open).
    void HidDeviceConnectingCallback();
    void HidDeviceInterestCallback(CTablet* tablet, std::uint32_t messageType);
    int AddDevice(CTablet* tablet);
    int RemoveDevice(CTablet* tablet);
    void RemoveAllDevice();
    void PostAppNotification(CTablet* tablet, std::uint32_t code);

    int GetDeviceCount() const;
    CTablet* FindDevicePtr(int index) const;
    int FindDeviceIndex(const CTablet* tablet) const;
    // The tablet object with this handle (any member), or null.
    CTablet* FindByHandle(DeviceHandle handle) const;

    void ShowInfo(const std::string& text);
    void DisplayInfoChange();
    bool DecideInkRelay();

    // The service's two settings trees, loaded by Open from $ROOT (docs/settings-files.md).
    CPropertyListStore& PropertyList() { return m_PropertyList; }
    // Replaces the settings store (null restores the settings files).
    void SetSettingsStore(SettingsStore* store);
    SettingsStore& Settings() { return *m_Settings; }

    platform::Platform& Platform() { return m_Platform; }
    CHidEventSystem& HidSystem() { return m_HidSystem; }
    CAEEventHandler& AEEventHandler() { return m_Events; }
    CShowInfoWindow* ShowInfoWindow() { return m_ShowInfoWindow.get(); }
    platform::OverlayWindow* FineModeWindow() { return m_FineModeWindow.get(); }
    std::size_t TabletObjectCount() const { return m_Tablets.size(); }

    // Fine mode: while it runs, pens map onto m_FineModeRect.
    std::uint8_t m_bRunningFineMode = 0;
    RECT m_FineModeRect{0, 0, 0, 0};
    // Last classification of the front application (CHotCell::GetCurrentAppIndex).
    std::uint8_t m_CurrentAppIndex = 0;

  private:
    void DestroyTablet(CTablet* tablet, bool deferInterestRemoval = false);
    bool IsAttached(platform::HidServiceId service) const;
    bool HasRoomFor(const CTablet& tablet) const;

    platform::Platform& m_Platform;
    CAEEventHandler& m_Events;
    CPropertyListStore m_PropertyList;
    SettingsStore m_FileSettings;
    SettingsStore* m_Settings = &m_FileSettings;
    CHidEventSystem m_HidSystem;
    bool m_bWatching = false;
    DeviceHandle m_NextHandle = kFirstDeviceHandle;
    std::vector<CTablet*> m_DeviceArray;  // group heads, at most kMaxDeviceGroups
    std::unique_ptr<CShowInfoWindow> m_ShowInfoWindow;
    std::unique_ptr<platform::OverlayWindow> m_FineModeWindow;
    std::vector<std::unique_ptr<CTablet>> m_Tablets;  // every tablet object (owner)
};

}  // namespace ink::host
