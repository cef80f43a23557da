// The settings GUI's copy of one connected tablet: identity, settings records, application
// profiles with their five control lists, and the panel layout of its controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "inkprefs/AEEventHandler.h"
#include "inkprefs/PropertyListFile.h"
#include "shared/Records.h"

namespace ink::prefs {

// A control of the Function tab's sub-pages: name and frame in points.
struct CUSTOM_CONTROL {
    std::string Name;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Byte sizes of the variable records for the element count they hold.
std::size_t PenButtonRecordSize(const USERSETTINGPENBUTTTON& r);
std::size_t HotkeyRecordSize(const USERSETTINGHOTKEY& r);
std::size_t SoftkeyRecordSize(const USERSETTINGSOFTKEY& r);
std::size_t DialRecordSize(const USERSETTINGDIAL& r);
std::size_t TouchRecordSize(const USERSETTINGTOUCH& r);

// One application profile: its name and path and its own five control lists.
class CAppEntry {
  public:
    explicit CAppEntry(const APP_ENTRY& entry) : m_AppName(entry) {}  // initWithAppEntry:

    APP_ENTRY m_AppName;

    USERSETTINGPENBUTTTON* PenButton() { return As<USERSETTINGPENBUTTTON>(m_PenButton); }
    USERSETTINGHOTKEY* Hotkey() { return As<USERSETTINGHOTKEY>(m_Hotkey); }
    USERSETTINGSOFTKEY* Softkey() { return As<USERSETTINGSOFTKEY>(m_Softkey); }
    USERSETTINGDIAL* Dial() { return As<USERSETTINGDIAL>(m_Dial); }
    USERSETTINGTOUCH* Touch() { return As<USERSETTINGTOUCH>(m_Touch); }

    // Byte buffers of the records (8-byte aligned storage), owned by the entry.
    std::vector<std::uint64_t> m_PenButton, m_Hotkey, m_Softkey, m_Dial, m_Touch;

  private:
    template <typename T>
    static T* As(std::vector<std::uint64_t>& b) {
        return b.empty() ? nullptr : reinterpret_cast<T*>(b.data());
    }
};

class CTablet {
  public:
    // initWithTargetTabletPtr: every record fetched from the service, in order.
    CTablet(CAEEventChannel& channel, DeviceHandle handle);

    // The five control lists of `entry` for profile `index`; a failed request leaves a
    // zero-filled one-element buffer (Count 0).
    void GetAppEntryFunction(CAppEntry& entry, std::int32_t index);
    // Deep copies of the old entry's five records into the new one, with AppIndex = appId.
    static void CopyAppEntry(CAppEntry& newEntry, const CAppEntry& oldEntry, std::int32_t appId);
    // Fills the four layout arrays from the layout file.
    void GetTableSettingPanelLayout(CPropertyListFile& file);

    std::string ProductName() const;
    CAppEntry* CurrentAppEntry();

    DeviceHandle m_TargetTabletPtr;
    CAEEventChannel& m_Channel;
    CAEEventHandler m_AEEventHandler;
    USBOEMINFO m_UsbOemInfo = ZeroRecord<USBOEMINFO>();
    HARDWAREINFO m_HardwareInfo = ZeroRecord<HARDWAREINFO>();
    USERSETTINGPENINFO m_UserSettingPenInfo = ZeroRecord<USERSETTINGPENINFO>();
    USERSETTINGWORKAREAINFO m_UserSettingWorkAreaInfo = ZeroRecord<USERSETTINGWORKAREAINFO>();
    USERSETTINGSCREENMAPINFO m_UserSettingScreenMapInfo = ZeroRecord<USERSETTINGSCREENMAPINFO>();
    std::vector<std::unique_ptr<CAppEntry>> m_AppList;
    std::int32_t m_AppListCount = 0;
    std::int32_t m_ApplistCurrentIndex = 0;
    std::vector<CUSTOM_CONTROL> m_HotkeyControl, m_SoftkeyControl, m_DialControl,
        m_TouchGestureControl;
    std::int32_t m_HotkeyCtlCount = 0, m_SoftkeyCtlCount = 0, m_DialCtlCount = 0,
                 m_TouchGestureCtlCount = 0;
};

}  // namespace ink::prefs
