/*
 * Loads one tablet's settings from the service and works out where its controls are drawn. The
 * constructor fetches the fixed records, then the application list, then five control lists for
 * each profile; a list reply larger than the first buffer is collected by a second call. Lists are
 * stored as 8-byte words and read through casts, with copies and entry counts limited to what the
 * buffer holds. GetTableSettingPanelLayout uses the identity and hardware records fetched by the
 * constructor and needs a layout file that is already loaded.
 */
#include "inkprefs/PaneModel.h"

#include <cstdio>
#include <cstring>

namespace ink::prefs {

namespace {

// A negative count in a record becomes 0; cast directly, it would be a huge size.
std::size_t Elements(std::int32_t count) {
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

// Rounds up to whole words, so 20 bytes take 3 words. The word type gives the alignment that the
// record casts need.
std::vector<std::uint64_t> Buffer(std::size_t bytes) {
    return std::vector<std::uint64_t>((bytes + 7) / 8, 0);
}

// One control list: a zero-filled one-element buffer with the profile index, the request,
// and on a larger reply the reply itself at its full size.
template <typename Record, typename Request>
std::vector<std::uint64_t> FetchList(CAEEventChannel& channel, std::size_t firstSize,
                                     std::int32_t index, Request request) {
    std::vector<std::uint64_t> buffer = Buffer(firstSize);
    auto* record = reinterpret_cast<Record*>(buffer.data());
    // Set before the request, since the record passed in tells which profile is wanted.
    record->AppIndex = index;
    const int need = request(record);
    // A positive result is the byte size of the larger reply. If collecting it fails, the
    // one-element buffer is returned as it stands.
    if (need > 0) {
        std::vector<std::uint64_t> full = Buffer(static_cast<std::size_t>(need));
        if (channel.receviceLastMsg(full.data(), static_cast<std::size_t>(need)) == 0)
            buffer = std::move(full);
    }
    return buffer;
}

template <typename Record>
std::vector<std::uint64_t> CopyList(const std::vector<std::uint64_t>& old, std::int32_t appId,
                                    std::size_t (*size)(const Record&)) {
    if (old.empty())
        return {};
    const auto* r = reinterpret_cast<const Record*>(old.data());
    // The size follows from Count, so spare bytes behind the last element are not copied.
    std::size_t bytes = size(*r);
    if (bytes > old.size() * 8)
        bytes = old.size() * 8;  // never read past what the old entry owns
    std::vector<std::uint64_t> copy = Buffer(bytes);
    std::memcpy(copy.data(), old.data(), bytes);
    // Written after the copy, which brings the old profile's index along.
    reinterpret_cast<Record*>(copy.data())->AppIndex = appId;
    return copy;
}

}  // namespace

std::size_t PenButtonRecordSize(const USERSETTINGPENBUTTTON& r) {
    return HotCellListSize(Elements(r.Count));
}
std::size_t HotkeyRecordSize(const USERSETTINGHOTKEY& r) {
    return HotCellListSize(Elements(r.Count));
}
std::size_t SoftkeyRecordSize(const USERSETTINGSOFTKEY& r) {
    return HotCellListSize(Elements(r.Count));
}
std::size_t DialRecordSize(const USERSETTINGDIAL& r) {
    return DialListSize(Elements(r.Count));
}
std::size_t TouchRecordSize(const USERSETTINGTOUCH& r) {
    return TouchListSize(Elements(r.Count));
}

CTablet::CTablet(CAEEventChannel& channel, DeviceHandle handle)
    : m_TargetTabletPtr(handle), m_Channel(channel), m_AEEventHandler(channel) {
    // The handler gets its handle before the first request. The results of the five fetches below
    // are not examined; their records start zero-filled.
    m_AEEventHandler.initWithTabletPtr(handle);
    m_AEEventHandler.GetOemInfo(&m_UsbOemInfo);
    m_AEEventHandler.GetHardwareInfo(&m_HardwareInfo);
    m_AEEventHandler.GetUserSettingPenInfo(&m_UserSettingPenInfo);
    m_AEEventHandler.GetUserSettingWorkAreaInfo(&m_UserSettingWorkAreaInfo);
    m_AEEventHandler.GetUserSettingScreenMapInfo(&m_UserSettingScreenMapInfo);

    // The application list: room for one entry first, the full reply when it is larger.
    std::vector<std::uint64_t> apps = Buffer(sizeof(USERSETTINGAPPLIST));
    const int need =
        m_AEEventHandler.GetUserSettingAppList(reinterpret_cast<USERSETTINGAPPLIST*>(apps.data()));
    // The same two steps as in FetchList. If the second one fails, the first buffer is read, and
    // the limit on count below applies to it as well.
    if (need > 0) {
        std::vector<std::uint64_t> full = Buffer(static_cast<std::size_t>(need));
        if (m_Channel.receviceLastMsg(full.data(), static_cast<std::size_t>(need)) == 0)
            apps = std::move(full);
    }
    const auto* list = reinterpret_cast<const USERSETTINGAPPLIST*>(apps.data());
    std::size_t count = Elements(list->AppCount);
    // Whole entries that fit behind the list's header: a claimed count of 5 with room for 3 gives
    // 3 profiles.
    const std::size_t room =
        (apps.size() * 8 - offsetof(USERSETTINGAPPLIST, AppEntry)) / sizeof(APP_ENTRY);
    if (count > room)
        count = room;  // a reply that claims more entries than it carries
    m_AppListCount = static_cast<std::int32_t>(count);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(apps.data());
    for (std::size_t i = 0; i < count; ++i) {
        APP_ENTRY e;
        // Entries are found by byte offset because a full reply runs past the single entry the
        // record type has room for.
        std::memcpy(&e, bytes + offsetof(USERSETTINGAPPLIST, AppEntry) + i * sizeof(APP_ENTRY),
                    sizeof e);
        m_AppList.push_back(std::make_unique<CAppEntry>(e));
        // The position in the list is the profile index sent with the requests, so entries have to
        // be appended in the order of the reply.
        GetAppEntryFunction(*m_AppList.back(), static_cast<std::int32_t>(i));
    }
}

// Each assignment replaces a whole buffer, so pointers taken earlier from PenButton() and the
// other accessors become invalid. One list is completely collected before the next is requested.
void CTablet::GetAppEntryFunction(CAppEntry& entry, std::int32_t index) {
    CAEEventHandler& h = m_AEEventHandler;
    entry.m_PenButton = FetchList<USERSETTINGPENBUTTTON>(
        m_Channel, sizeof(USERSETTINGPENBUTTTON), index,
        [&](USERSETTINGPENBUTTTON* r) { return h.GetUserSettingPenButton(r); });
    entry.m_Hotkey = FetchList<USERSETTINGHOTKEY>(
        m_Channel, sizeof(USERSETTINGHOTKEY), index,
        [&](USERSETTINGHOTKEY* r) { return h.GetUserSettingHotkey(r); });
    entry.m_Softkey = FetchList<USERSETTINGSOFTKEY>(
        m_Channel, sizeof(USERSETTINGSOFTKEY), index,
        [&](USERSETTINGSOFTKEY* r) { return h.GetUserSettingSoftkey(r); });
    entry.m_Dial =
        FetchList<USERSETTINGDIAL>(m_Channel, sizeof(USERSETTINGDIAL), index,
                                   [&](USERSETTINGDIAL* r) { return h.GetUserSettingDial(r); });
    entry.m_Touch = FetchList<USERSETTINGTOUCH>(
        m_Channel, sizeof(USERSETTINGTOUCH), index,
        [&](USERSETTINGTOUCH* r) { return h.GetUserSettingTouchGesture(r); });
}

// The new entry keeps its own name and path, while any lists it already held are replaced. The
// copies share no memory with the old entry, so each profile can be edited alone.
void CTablet::CopyAppEntry(CAppEntry& newEntry, const CAppEntry& oldEntry, std::int32_t appId) {
    newEntry.m_PenButton =
        CopyList<USERSETTINGPENBUTTTON>(oldEntry.m_PenButton, appId, &PenButtonRecordSize);
    newEntry.m_Hotkey = CopyList<USERSETTINGHOTKEY>(oldEntry.m_Hotkey, appId, &HotkeyRecordSize);
    newEntry.m_Softkey =
        CopyList<USERSETTINGSOFTKEY>(oldEntry.m_Softkey, appId, &SoftkeyRecordSize);
    newEntry.m_Dial = CopyList<USERSETTINGDIAL>(oldEntry.m_Dial, appId, &DialRecordSize);
    newEntry.m_Touch = CopyList<USERSETTINGTOUCH>(oldEntry.m_Touch, appId, &TouchRecordSize);
}

// The hardware counts only switch a group on or off; the number of controls is the number of keys
// in the group's dictionary. A repeated call rebuilds all four arrays.
void CTablet::GetTableSettingPanelLayout(CPropertyListFile& file) {
    file.SetRootDictionaryName(m_UsbOemInfo.idVendor, m_UsbOemInfo.idProduct);
    const PlistDict device = file.DevRootDict();  // none: lookups go to the root
    struct Group {
        const char* key;
        unsigned hardware;
        const char* entryFormat;
        int naming;  // 0: "K%d" with i + 1, 1: the entry key, 2: the entry's "Name"
        std::vector<CUSTOM_CONTROL>* controls;
        std::int32_t* count;
    };
    const Group groups[] = {
        {"HOTKEY", m_HardwareInfo.HotKeyCount, "HK%02d", 0, &m_HotkeyControl, &m_HotkeyCtlCount},
        {"SOFTKEY", m_HardwareInfo.SoftKeyCount, "SK%02d", 0, &m_SoftkeyControl,
         &m_SoftkeyCtlCount},
        {"DIAL", m_HardwareInfo.DialCount, "D%02d", 1, &m_DialControl, &m_DialCtlCount},
        {"TOUCH", m_HardwareInfo.TouchpadCount, "T%02d", 2, &m_TouchGestureControl,
         &m_TouchGestureCtlCount},
    };
    for (const Group& g : groups) {
        g.controls->clear();
        *g.count = 0;
        const PlistDict dict = g.hardware ? file.OpenSubDictionary(g.key, device) : nullptr;
        if (!dict)
            continue;
        const std::size_t n = file.DictionarySize(dict);
        g.controls->resize(n);
        *g.count = static_cast<std::int32_t>(n);
        for (std::size_t i = 0; i < n; ++i) {
            char key[16];
            // Entries are looked up by number, so the keys are expected to run from 00 without
            // gaps. HK00 gets the name K1, and D00 is named by its key. A number without an entry
            // keeps its place in the array with a zero frame.
            std::snprintf(key, sizeof key, g.entryFormat, static_cast<int>(i));
            CUSTOM_CONTROL& c = (*g.controls)[i];
            const PlistDict entry = file.OpenSubDictionary(key, dict);
            if (g.naming == 0) {
                c.Name = "K" + std::to_string(i + 1);
            } else if (g.naming == 1) {
                c.Name = key;
            }
            if (!entry)
                continue;
            if (g.naming == 2) {
                // Zero-filled because GetCStringValue also answers true for a value that is not a
                // string, without writing; the name is then empty.
                char name[101] = {};
                if (file.GetCStringValue(entry, "Name", name, sizeof name))
                    c.Name = name;
            }
            // Used only after a true answer, so an absent edge leaves the control's member at 0
            // and does not take over the previous edge.
            std::int32_t v = 0;
            if (file.GetIntValue(entry, "left", v))
                c.x = v;
            if (file.GetIntValue(entry, "top", v))
                c.y = v;
            // The file holds edges and the control holds sizes, so left has to be read first: left
            // 40 and right 120 give a width of 80.
            if (file.GetIntValue(entry, "right", v))
                c.width = v - c.x;
            if (file.GetIntValue(entry, "bottom", v))
                c.height = v - c.y;
        }
    }
}

// The length is bounded by the field, as a name that fills it completely has no NUL at the end.
std::string CTablet::ProductName() const {
    const char* p = m_UsbOemInfo.ProductName;
    return std::string(p, strnlen(p, sizeof m_UsbOemInfo.ProductName));
}

// An index outside the list falls back to profile 0, so null means that the list is empty. The
// list owns the entry, and the pointer is invalid once that profile is removed.
CAppEntry* CTablet::CurrentAppEntry() {
    if (m_AppList.empty())
        return nullptr;
    std::int32_t i = m_ApplistCurrentIndex;
    if (i < 0 || i >= static_cast<std::int32_t>(m_AppList.size()))
        i = 0;
    return m_AppList[static_cast<std::size_t>(i)].get();
}

}  // namespace ink::prefs
