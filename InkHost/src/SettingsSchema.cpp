// What the settings files hold for one tablet model, and how a tablet moves its live settings
// between them and itself. Every read tolerates a hostile file: missing keys, values of the
// wrong type, groups that are not dictionaries and counts far beyond what a tablet can hold
// change nothing or are cut to the limits below; nothing is ever deleted from the tree, so a
// save keeps whatever the service did not understand.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "inkhost/HotCell.h"
#include "inkhost/SettingsSchema.h"
#include "inkhost/Tablet.h"
#include "inkhost/TabletCenter.h"
#include "inkhost/TabletEvent.h"

namespace ink::host {

namespace {

// Used as the settings root when the platform has no configuration, and passed as the fallback
// when it has one.
constexpr const char* kDefaultRoot = "/opt/inkdriver";

// Strings read from the file into the live settings and records: 99 bytes and the NUL.
constexpr std::size_t kFileStringSize = 100;

// A file system on which every operation fails: reads find nothing and writes report failure. It
// lets code that requires a FileSystem run without a disk behind it.
class NoFiles final : public platform::FileSystem {
  public:
    bool ReadFile(const std::string&, std::vector<std::uint8_t>&) const override { return false; }
    bool WriteFileAtomically(const std::string&, const std::vector<std::uint8_t>&) override {
        return false;
    }
    bool Exists(const std::string&) const override { return false; }
};

// The width in a format is a minimum, so "PData%02u" gives PData03 for 3 and PData100 for 100. The
// cast makes the argument match the %u in the formats.
std::string Numbered(const char* format, std::size_t n) {
    char key[32];
    std::snprintf(key, sizeof key, format, static_cast<unsigned>(n));
    return key;
}

// A fixed string field as a NUL-terminated text (the field need not hold a NUL).
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, FixedStringLength(field));
}

// Reads a string key into a fixed field only when it fits in `limit` bytes with its NUL; the
// rest of the field is zero-filled.
template <std::size_t N>
void ReadString(const CPropertyListFile& store, PropertyListDictRef dict, const char* key,
                char (&field)[N], std::size_t limit = kFileStringSize) {
    // The value goes through a buffer of the field's own size, and the limit is cut to that size,
    // so the store is never told of more room than there is. The field is touched only after a
    // successful read; a missing key keeps what it held.
    char buffer[N] = {};
    limit = std::min(limit, N);
    if (store.GetCStringValue(dict, key, buffer, limit)) {
        CopyFixedString(field, buffer, std::strlen(buffer));
    }
}

// The model dictionary of a view, or none: groups are opened only below it, never in the
// file's root.
PropertyListDictRef Model(const CPropertyListFile& store) {
    return store.RootDictionary();
}

// Gives null when the view has no model. ReadInt and ReadFloat accept a null dictionary as having
// no keys, so the loaders pass the result on without testing it.
PropertyListDictRef Group(CPropertyListFile& store, const char* key) {
    PropertyListDictRef model = Model(store);
    return model ? store.OpenSubDictionary(key, model) : nullptr;
}

// The stored value is converted to the target's own type, which lets one function serve fields of
// different widths. A range has to be applied by the caller, as the work area loader does for the
// mouse rate.
void ReadInt(const CPropertyListFile& store, PropertyListDictRef dict, const char* key,
             auto& target) {
    std::int32_t v = 0;
    if (dict && store.GetIntValue(dict, key, v)) {
        target = static_cast<std::remove_reference_t<decltype(target)>>(v);
    }
}

// Reads into a local first so that a failed lookup cannot disturb the target, which may be a live
// setting.
void ReadFloat(const CPropertyListFile& store, PropertyListDictRef dict, const char* key,
               float& target) {
    float v = 0;
    if (dict && store.GetFloatValue(dict, key, v)) {
        target = v;
    }
}

// ---- Control groups ----------------------------------------------------------------------

struct ControlGroup {
    const char* groupKey;
    const char* entryFormat;
    CAppEntry::HotCellList CAppEntry::*list;
    std::size_t cellsPerElement;  // hot cells per record element
    std::size_t maxElements;      // what one control record can carry
    bool gesture;
};

// The loaders work on untyped record bytes and rely on every control record having the same header
// before this offset.
constexpr std::size_t kElements = 16;  // offset of the first element of every control record

constexpr ControlGroup kPenButtonGroup{"PenButtonData", "PData%02u", &CAppEntry::m_PenButtons, 1,
                                       kMaxHotCells,    false};
constexpr ControlGroup kHotkeyGroup{"HotkeyData", "KData%02u", &CAppEntry::m_HotKeys, 1,
                                    kMaxHotCells, false};
// The entry names equal those of the hot keys, but they lie in a separate group, so the two kinds
// do not collide.
constexpr ControlGroup kSoftkeyGroup{"SoftkeyData", "KData%02u", &CAppEntry::m_SoftKeys, 1,
                                     kMaxHotCells,  false};
// The file numbers single hot cells, not dials: DData00 to DData03 are the first dial and DData04
// to DData07 the second.
constexpr ControlGroup kDialGroup{"DialData", "DData%02u", &CAppEntry::m_Dials,
                                  4,          kMaxDials,   false};
constexpr ControlGroup kTouchGroup{"TouchData", "TData%02u",  &CAppEntry::m_TouchGestures,
                                   1,           kMaxGestures, true};

// The step from one record element to the next. For a dial it covers all four hot cells, while
// CellOffset steps through them one at a time.
std::size_t ElementSize(const ControlGroup& g) {
    return g.gesture ? sizeof(TOUCH_GESTURE) : g.cellsPerElement * sizeof(HOTCELL_STRUCT);
}

// Offset of hot cell k inside a control record, and of its HOTCELL_STRUCT.
std::size_t CellOffset(const ControlGroup& g, std::size_t k) {
    // Hot cell 5 of a dial record lies at 16 + 5 * sizeof(HOTCELL_STRUCT), the second function of
    // the second dial. No dial number is needed because the cells of consecutive dials follow each
    // other without a gap.
    return kElements + k * (g.gesture ? sizeof(TOUCH_GESTURE) : sizeof(HOTCELL_STRUCT));
}

// This AppID dictionary sits directly below the model and holds the controls. The one of the same
// name inside AppList holds the application's name and path.
PropertyListDictRef ControlDict(CPropertyListFile& store, std::int32_t appIndex,
                                const ControlGroup& g) {
    // Must come before the cast below, which would turn -1 into a very large profile number.
    if (appIndex < 0) {
        return nullptr;
    }
    PropertyListDictRef profile =
        Group(store, Numbered("AppID%u", static_cast<std::size_t>(appIndex)).c_str());
    return profile ? store.OpenSubDictionary(g.groupKey, profile) : nullptr;
}

// One entry of a control group into a hot cell record and a gesture name (fields already
// hold what a missing key leaves).
void ReadEntry(CPropertyListFile& store, PropertyListDictRef entry, HOTCELL_STRUCT& cell,
               char (*name)[sizeof(TOUCH_GESTURE::Name)]) {
    // An entry that could not be opened counts as one with no keys, so the cell keeps the caller's
    // starting values.
    if (!entry) {
        return;
    }
    ReadInt(store, entry, "ButtonFunction", cell.ButtonFunction);
    // The live hot cell and the record keep the whole path a record can carry.
    ReadString(store, entry, "AppPath", cell.AppPath, sizeof cell.AppPath);
    ReadString(store, entry, "KeyStroke", cell.KeyStroke);
    // The pointer is null for the kinds whose elements have no name.
    if (name) {
        ReadString(store, entry, "Name", *name);
    }
}

// Serves two targets. A null record makes it build new hot cells for the live profile at appIndex;
// otherwise it fills the given record and leaves the live controls alone. Without the group in the
// file it returns early, and neither target changes.
void LoadControls(CTablet& tablet, CPropertyListFile& store, std::int32_t appIndex,
                  const ControlGroup& g, void* record, std::size_t size) {
    PropertyListDictRef group = ControlDict(store, appIndex, g);
    if (!group) {
        return;
    }
    // Entries are counted, not numbered: the highest number plays no part.
    const std::size_t entries = store.GetKeyCount(group);
    if (record == nullptr) {
        CAppEntry* profile = tablet.AppEntryAt(appIndex);
        if (!profile) {
            return;
        }
        // The file may hold more entries than a record can carry, so the live list is capped at
        // the same number of cells. If PData00 and PData05 are the only entries, the count is 2
        // and the loop looks for PData00 and PData01.
        const std::size_t cells = std::min(entries, g.maxElements * g.cellsPerElement);
        CAppEntry::HotCellList list;
        list.reserve(cells);
        for (std::size_t k = 0; k < cells; ++k) {
            auto cell = std::make_unique<CHotCell>(&tablet);
            // Both layouts start fresh for every cell, so a key missing from one entry does not
            // inherit the value of the entry before it.
            HOTCELL_STRUCT h = ZeroRecord<HOTCELL_STRUCT>();
            TOUCH_GESTURE t = ZeroRecord<TOUCH_GESTURE>();
            ReadEntry(store, store.OpenSubDictionary(Numbered(g.entryFormat, k), group),
                      g.gesture ? t.HotCell : h, g.gesture ? &t.Name : nullptr);
            if (g.gesture) {
                cell->SetTouchGesture(&t);
            } else {
                cell->SetHotcellStruct(&h);
            }
            list.push_back(std::move(cell));
        }
        (*profile).*g.list = std::move(list);
        return;
    }
    // Guards the unsigned subtraction below and the write of Count, which lies inside the header.
    if (size < kElements) {
        return;
    }
    const std::size_t room = std::min((size - kElements) / ElementSize(g), g.maxElements);
    // Seven dial entries make one whole dial: 7 / 4 = 1. The last three are not read into the
    // record.
    const std::size_t count = std::min(entries / g.cellsPerElement, room);
    const auto count32 = static_cast<std::int32_t>(count);
    auto* bytes = static_cast<unsigned char*>(record);
    // Count has the same offset in all control records, so the pen button type can stand for any
    // of them. The rest of the header is left as the caller filled it.
    std::memcpy(bytes + offsetof(USERSETTINGPENBUTTTON, Count), &count32, sizeof count32);
    const std::size_t cells = std::min(entries, count * g.cellsPerElement);
    for (std::size_t k = 0; k < cells; ++k) {
        unsigned char* at = bytes + CellOffset(g, k);
        PropertyListDictRef entry = store.OpenSubDictionary(Numbered(g.entryFormat, k), group);
        if (g.gesture) {
            TOUCH_GESTURE t;
            // The element is loaded from the record before the file is read, so fields without a
            // key in the file keep the caller's bytes. A caller that wants blanks for them has to
            // clear the record first.
            std::memcpy(&t, at, sizeof t);
            ReadEntry(store, entry, t.HotCell, &t.Name);
            std::memcpy(at, &t, sizeof t);
        } else {
            HOTCELL_STRUCT h;
            std::memcpy(&h, at, sizeof h);
            ReadEntry(store, entry, h, nullptr);
            std::memcpy(at, &h, sizeof h);
        }
    }
}

// Writes the live list of one profile into the tree in memory, one numbered entry for each hot
// cell. Nothing reaches the disk here; SettingsStore::Save does that once for all groups.
void SaveControls(const CTablet& tablet, CPropertyListFile& store, std::int32_t appIndex,
                  const ControlGroup& g) {
    if (appIndex < 0 || static_cast<std::size_t>(appIndex) >= tablet.m_AppEntries.size()) {
        return;
    }
    PropertyListDictRef group = ControlDict(store, appIndex, g);
    if (!group) {
        return;
    }
    const CAppEntry& profile = *tablet.m_AppEntries[static_cast<std::size_t>(appIndex)];
    const CAppEntry::HotCellList& cells = profile.*g.list;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        PropertyListDictRef entry = store.OpenSubDictionary(Numbered(g.entryFormat, k), group);
        // A skipped cell still uses up its number, so the cells behind it keep their own entries.
        if (!entry || !cells[k]) {
            continue;
        }
        const CHotCell& cell = *cells[k];
        store.SetIntValue(entry, "ButtonFunction", cell.m_nFunction);
        // The field may be filled to its last byte without a NUL, so it is turned into a
        // terminated string before the store gets a C string.
        store.SetCStringValue(entry, "AppPath", FieldText(cell.m_szAppPath).c_str());
        store.SetCStringValue(entry, "KeyStroke", FieldText(cell.m_szKeyStroke).c_str());
        // A gesture's "Name" belongs to the file; the service never writes it.
    }
}

}  // namespace

// One shared instance, created at first use and alive until the program ends, so the reference may
// be kept.
platform::FileSystem& NoFileSystem() {
    static NoFiles files;
    return files;
}

// Each file gets its name before it is loaded, and both names come from the same root. The
// platform's configuration is optional.
void LoadSettingFiles(CPropertyListStore& store, platform::Platform& platform) {
    const std::string root =
        platform.config ? platform.config->Get("ROOT", kDefaultRoot) : std::string(kDefaultRoot);
    store.SetUserSettingFileName(root);
    store.LoadUserSetting();
    store.SetDefaultSettingFileName(root);
    store.LoadDefaultSetting();
}

// Every tablet of one center gets the same store, so their settings end up in one tree and are
// written together.
CPropertyListStore& CTablet::PropertyListStore() const {
    return m_Center.PropertyList();
}

// ---- Whole tablet ------------------------------------------------------------------------

// Settings belong to the primary member of a device group only.
void SettingsStore::Load(CTablet& tablet) {
    if (!tablet.m_bPrimary) {
        return;
    }
    // Both views are pointed at the model before the test below, so the factory defaults can be
    // reached even when the user file offers nothing.
    tablet.m_UserSettingFile.SetRootDictionaryName(tablet.idVendor, tablet.idProduct);
    tablet.m_DefaultSettingFile.SetRootDictionaryName(tablet.idVendor, tablet.idProduct);
    CPropertyListFile& user = tablet.m_UserSettingFile;
    if (!user.RootDictionary()) {
        return;
    }
    // A null record directs the values into the tablet's live state. The same functions fill a
    // record when the factory defaults are asked for.
    tablet.LoadPropertyListWithPenInfo(user, nullptr);
    tablet.LoadPropertyListWithScreenMap(user, nullptr);
    tablet.LoadPropertyListWithWorkArea(user, nullptr);
    // Calibration is loaded for this device type alone; Save applies the same condition.
    if (tablet.DeviceType == 1) {
        tablet.LoadPropertyListWithMonitorInfo(user, nullptr);
    }
    // Has to precede the control loads, because it replaces the profile list and each control load
    // needs its profile to exist already.
    tablet.LoadPropertyListWithAppList(user);
    for (std::size_t i = 0; i < tablet.m_AppEntries.size(); ++i) {
        const auto p = static_cast<std::int32_t>(i);
        tablet.LoadPropertyListWithPenButton(user, p);
        tablet.LoadPropertyListWithHotkey(user, p);
        tablet.LoadPropertyListWithSoftkey(user, p);
        tablet.LoadPropertyListWithDial(user, p);
        tablet.LoadPropertyListWithTouchPad(user, p);
    }
}

void SettingsStore::Save(const CTablet& tablet) {
    if (!tablet.m_bPrimary) {
        return;
    }
    // A fresh view on the user tree at this model: the same dictionary the tablet's own view
    // found at arrival (created then if it was missing).
    CPropertyListFile user(tablet.PropertyListStore());
    // Save gets a const tablet and works through a view of its own instead of moving the tablet's.
    user.SetUserSetting(true);
    user.SetRootDictionaryName(tablet.idVendor, tablet.idProduct);
    if (!user.RootDictionary()) {
        return;
    }
    tablet.SavePropertyListWithPenInfo(user);
    tablet.SavePropertyListWithScreenMap(user);
    tablet.SavePropertyListWithWorkArea(user);
    if (tablet.DeviceType == 1) {
        tablet.SavePropertyListWithMonitorInfo(user);
    }
    // Profiles are numbered by their position, here and in the loop below. That keeps an
    // application's name and its controls under the same AppID number.
    tablet.SavePropertyListWithAppList(user);
    for (std::size_t i = 0; i < tablet.m_AppEntries.size(); ++i) {
        const auto p = static_cast<std::int32_t>(i);
        tablet.SavePropertyListWithPenButton(user, p);
        tablet.SavePropertyListWithHotkey(user, p);
        tablet.SavePropertyListWithSoftkey(user, p);
        tablet.SavePropertyListWithDial(user, p);
        tablet.SavePropertyListWithTouchPad(user, p);
    }
    // A failed write keeps the old file and is not reported further.
    tablet.PropertyListStore().SaveUserSetting();
}

// ---- Group reads -------------------------------------------------------------------------

void CTablet::LoadPropertyListWithPenInfo(CPropertyListFile& store, USERSETTINGPENINFO* record) {
    // Each line picks its target by the same test: the record if there is one, otherwise the live
    // field. Filling a record therefore leaves the live pressure curve unchanged.
    PropertyListDictRef d = Group(store, "PenInfo");
    ReadFloat(store, d, "PressureLeft", record ? record->PLeft : PLeft);
    ReadFloat(store, d, "PressureMiddleX", record ? record->PMiddleX : PMiddleX);
    ReadFloat(store, d, "PressureMiddleY", record ? record->PMiddleY : PMiddleY);
    ReadFloat(store, d, "PressureRight", record ? record->PRight : PRight);
}

void CTablet::LoadPropertyListWithScreenMap(CPropertyListFile& store,
                                            USERSETTINGSCREENMAPINFO* record) {
    // The screen id and panel number are stored directly in the model dictionary, while the four
    // edges have a group of their own.
    PropertyListDictRef model = Model(store);
    ReadInt(store, model, "ScreenId", record ? record->MonitorId : MonitorId);
    // The panel's model number is the tablet's own, whichever file it comes from.
    ReadInt(store, model, "TabletMonitorNumber", TabletMonitorModeNumber);
    PropertyListDictRef d = Group(store, "ScreenMap");
    ReadInt(store, d, "left", record ? record->MonitorLeft : MonitorLeft);
    ReadInt(store, d, "top", record ? record->MonitorTop : MonitorTop);
    ReadInt(store, d, "right", record ? record->MonitorRight : MonitorRight);
    ReadInt(store, d, "bottom", record ? record->MonitorBottom : MonitorBottom);
}

void CTablet::LoadPropertyListWithWorkArea(CPropertyListFile& store,
                                           USERSETTINGWORKAREAINFO* record) {
    PropertyListDictRef model = Model(store);
    ReadInt(store, model, "WorkOrientation",
            record ? record->TabletWorkOrientation : TabletWorkOrientation);
    ReadInt(store, model, "TabletWorkMode", record ? record->TabletWorkMode : TabletWorkMode);
    // Read by hand instead of through ReadInt because the value has to be clamped before it is
    // narrowed to 8 bits. A stored 300 becomes 10, where narrowing alone would give 44; a stored 0
    // becomes 1. Without the key the present rate stays.
    std::int32_t rate = 0;
    if (model && store.GetIntValue(model, "MouseRate", rate)) {
        (record ? record->MouseRate : MouseRate) =
            static_cast<std::uint8_t>(std::clamp(rate, 1, 10));
    }
    PropertyListDictRef d = Group(store, "WorkArea");
    // The three arrays run in parallel, so an index means the same edge in each of them and their
    // orders have to agree.
    const char* keys[4] = {"left", "top", "right", "bottom"};
    float* live[4] = {&WorkAreaLeft, &WorkAreaTop, &WorkAreaRight, &WorkAreaBottom};
    std::uint32_t* fields[4] = {nullptr, nullptr, nullptr, nullptr};
    // The addresses are taken only for a real record, since with a null one there are no fields to
    // point at.
    if (record) {
        fields[0] = &record->WorkAreaLeft;
        fields[1] = &record->WorkAreaTop;
        fields[2] = &record->WorkAreaRight;
        fields[3] = &record->WorkAreaBottom;
    }
    for (int i = 0; i < 4; ++i) {
        std::int32_t v = 0;
        // Each edge stands alone: one that is missing keeps its value while the others are still
        // loaded.
        if (!d || !store.GetIntValue(d, keys[i], v)) {
            continue;
        }
        if (record) {
            *fields[i] = static_cast<std::uint32_t>(v);
        } else {
            *live[i] = static_cast<float>(v);
        }
    }
}

// A group without some of these keys changes part of the calibration only, as every value is read
// separately.
void CTablet::LoadPropertyListWithMonitorInfo(CPropertyListFile& store,
                                              USERSETTINGCALIBRATIONINFO* record) {
    PropertyListDictRef d = Group(store, "Calibration");
    ReadInt(store, d, "bCalibrated", record ? record->bCalibrated : bCalibrated);
    ReadFloat(store, d, "kX", record ? record->kX : kX);
    ReadFloat(store, d, "kY", record ? record->kY : kY);
    ReadFloat(store, d, "kcLX", record ? record->kcLX : kcLX);
    ReadFloat(store, d, "kcLY", record ? record->kcLY : kcLY);
}

void CTablet::LoadPropertyListWithAppList(CPropertyListFile& store) {
    PropertyListDictRef d = Group(store, "AppList");
    std::int32_t count = 0;
    // Without a readable count the present profiles stay. A count of 0, in contrast, is an answer
    // and removes them all.
    if (!d || !store.GetIntValue(d, "CurrentUseCount", count)) {
        return;
    }
    // No more profiles than one application-list record can carry.
    const std::size_t n =
        std::min<std::size_t>(count < 0 ? 0 : static_cast<std::size_t>(count), kMaxSettingProfiles);
    // Drops the hot cells of the old profiles too, so the controls have to be loaded again after
    // this function.
    m_AppEntries.clear();
    for (std::size_t i = 0; i < n; ++i) {
        auto profile = std::make_unique<CAppEntry>();
        PropertyListDictRef app = store.OpenSubDictionary(Numbered("AppID%u", i), d);
        // A profile is added even if its dictionary cannot be opened. Otherwise later profiles
        // would move up and be matched with the controls of a different AppID.
        if (app) {
            ReadString(store, app, "ApplicationName", profile->m_AppEntry.AppName);
            ReadString(store, app, "ApplicationPath", profile->m_AppEntry.AppPath);
        }
        m_AppEntries.push_back(std::move(profile));
    }
}

// The index picks the AppID dictionary and, when the record is null, also the live profile whose
// list is replaced. The size matters only with a record.
void CTablet::LoadPropertyListWithPenButton(CPropertyListFile& store, std::int32_t appIndex,
                                            USERSETTINGPENBUTTTON* record, std::size_t size) {
    LoadControls(*this, store, appIndex, kPenButtonGroup, record, size);
}
void CTablet::LoadPropertyListWithHotkey(CPropertyListFile& store, std::int32_t appIndex,
                                         USERSETTINGHOTKEY* record, std::size_t size) {
    LoadControls(*this, store, appIndex, kHotkeyGroup, record, size);
}
void CTablet::LoadPropertyListWithSoftkey(CPropertyListFile& store, std::int32_t appIndex,
                                          USERSETTINGSOFTKEY* record, std::size_t size) {
    LoadControls(*this, store, appIndex, kSoftkeyGroup, record, size);
}
// A record counts dials and the live list counts hot cells; LoadControls converts between them
// with the group's four cells per element.
void CTablet::LoadPropertyListWithDial(CPropertyListFile& store, std::int32_t appIndex,
                                       USERSETTINGDIAL* record, std::size_t size) {
    LoadControls(*this, store, appIndex, kDialGroup, record, size);
}
void CTablet::LoadPropertyListWithTouchPad(CPropertyListFile& store, std::int32_t appIndex,
                                           USERSETTINGTOUCH* record, std::size_t size) {
    LoadControls(*this, store, appIndex, kTouchGroup, record, size);
}

// ---- Group writes ------------------------------------------------------------------------

void CTablet::SavePropertyListWithPenInfo(CPropertyListFile& store) const {
    // Writes into the tree under the same keys the loader reads, so the two functions have to
    // change together.
    PropertyListDictRef d = Group(store, "PenInfo");
    store.SetFloatValue(d, "PressureLeft", PLeft);
    store.SetFloatValue(d, "PressureMiddleX", PMiddleX);
    store.SetFloatValue(d, "PressureMiddleY", PMiddleY);
    store.SetFloatValue(d, "PressureRight", PRight);
}

void CTablet::SavePropertyListWithScreenMap(CPropertyListFile& store) const {
    PropertyListDictRef model = Model(store);
    store.SetIntValue(model, "ScreenId", static_cast<std::int32_t>(MonitorId));
    // Saved from the live value, which the loader sets from whichever file it is given.
    store.SetIntValue(model, "TabletMonitorNumber",
                      static_cast<std::int32_t>(TabletMonitorModeNumber));
    PropertyListDictRef d = Group(store, "ScreenMap");
    store.SetIntValue(d, "left", MonitorLeft);
    store.SetIntValue(d, "top", MonitorTop);
    store.SetIntValue(d, "right", MonitorRight);
    store.SetIntValue(d, "bottom", MonitorBottom);
}

void CTablet::SavePropertyListWithWorkArea(CPropertyListFile& store) const {
    PropertyListDictRef model = Model(store);
    store.SetIntValue(model, "WorkOrientation", TabletWorkOrientation);
    store.SetIntValue(model, "TabletWorkMode", TabletWorkMode);
    store.SetIntValue(model, "MouseRate", MouseRate);
    PropertyListDictRef d = Group(store, "WorkArea");
    // The file keeps edges as integers while the live ones are floats, so a fraction is lost: 10.7
    // is saved as 10 and comes back as 10.0.
    store.SetIntValue(d, "left", TruncClamp<std::int32_t>(WorkAreaLeft));
    store.SetIntValue(d, "top", TruncClamp<std::int32_t>(WorkAreaTop));
    store.SetIntValue(d, "right", TruncClamp<std::int32_t>(WorkAreaRight));
    store.SetIntValue(d, "bottom", TruncClamp<std::int32_t>(WorkAreaBottom));
}

// Save calls this only for tablets of device type 1, the ones whose calibration is loaded.
void CTablet::SavePropertyListWithMonitorInfo(CPropertyListFile& store) const {
    PropertyListDictRef d = Group(store, "Calibration");
    store.SetIntValue(d, "bCalibrated", bCalibrated);
    store.SetFloatValue(d, "kX", kX);
    store.SetFloatValue(d, "kY", kY);
    store.SetFloatValue(d, "kcLX", kcLX);
    store.SetFloatValue(d, "kcLY", kcLY);
}

void CTablet::SavePropertyListWithAppList(CPropertyListFile& store) const {
    PropertyListDictRef d = Group(store, "AppList");
    if (!d) {
        return;
    }
    // The loader goes by this count alone, not by the number of AppID entries, so it has to match
    // the entries written below.
    store.SetIntValue(d, "CurrentUseCount", static_cast<std::int32_t>(m_AppEntries.size()));
    for (std::size_t i = 0; i < m_AppEntries.size(); ++i) {
        PropertyListDictRef app = store.OpenSubDictionary(Numbered("AppID%u", i), d);
        const APP_ENTRY& entry = m_AppEntries[i]->m_AppEntry;
        store.SetCStringValue(app, "ApplicationName", FieldText(entry.AppName).c_str());
        store.SetCStringValue(app, "ApplicationPath", FieldText(entry.AppPath).c_str());
    }
}

void CTablet::SavePropertyListWithPenButton(CPropertyListFile& store, std::int32_t appIndex) const {
    SaveControls(*this, store, appIndex, kPenButtonGroup);
}
void CTablet::SavePropertyListWithHotkey(CPropertyListFile& store, std::int32_t appIndex) const {
    SaveControls(*this, store, appIndex, kHotkeyGroup);
}
void CTablet::SavePropertyListWithSoftkey(CPropertyListFile& store, std::int32_t appIndex) const {
    SaveControls(*this, store, appIndex, kSoftkeyGroup);
}
// Two dials are saved as eight entries, DData00 to DData07, because SaveControls works on single
// hot cells.
void CTablet::SavePropertyListWithDial(CPropertyListFile& store, std::int32_t appIndex) const {
    SaveControls(*this, store, appIndex, kDialGroup);
}
void CTablet::SavePropertyListWithTouchPad(CPropertyListFile& store, std::int32_t appIndex) const {
    SaveControls(*this, store, appIndex, kTouchGroup);
}

// ---- Factory defaults of the control lists -----------------------------------------------

namespace {

// The default view of a tablet whose settings were never loaded still finds its model.
CPropertyListFile& DefaultControls(CTablet& tablet) {
    // The lookup is repeated on a later call if the model was not found. Without a model the
    // loader finds no group and returns with the record as it was.
    if (!tablet.m_DefaultSettingFile.RootDictionary()) {
        tablet.m_DefaultSettingFile.SetRootDictionaryName(tablet.idVendor, tablet.idProduct);
    }
    return tablet.m_DefaultSettingFile;
}

// Bytes of a control record that its Count fills.
std::size_t FilledBytes(const ControlGroup& g, const void* record, std::size_t size) {
    // Count is taken from the record after the load. If the default file has no such group this is
    // still the caller's own value, so it is limited again here to what the buffer can hold.
    std::int32_t count = 0;
    std::memcpy(&count,
                static_cast<const unsigned char*>(record) + offsetof(USERSETTINGPENBUTTTON, Count),
                sizeof count);
    // Relies on the caller having checked that size covers the header, as GetDefaults does; a
    // smaller size would wrap the subtraction.
    const std::size_t room = std::min((size - kElements) / ElementSize(g), g.maxElements);
    const std::size_t n = count < 0 ? 0 : std::min(static_cast<std::size_t>(count), room);
    return kElements + n * ElementSize(g);
}

// Fills the caller's record from the factory file and returns the bytes in use. For a buffer that
// holds the header the result is at least 16, even with no elements.
std::size_t GetDefaults(CTablet& tablet, const ControlGroup& g, void* record, std::size_t size) {
    if (record == nullptr || size < kElements) {
        return 0;
    }
    // Profile 0 of the model holds the factory controls, whatever profile is restored.
    LoadControls(tablet, DefaultControls(tablet), 0, g, record, size);
    return FilledBytes(g, record, size);
}

// Resets the live controls of one profile to the factory ones. An Index of -1 means all of them,
// any other value a single hot cell. For dials the index also counts hot cells, so 5 is the second
// function of the second dial.
bool RestoreDefaults(CTablet& tablet, const ControlGroup& g, const DEFAULTSETTINGSTRUCT* request) {
    if (request == nullptr) {
        return false;
    }
    CAppEntry* profile = tablet.AppEntryAt(request->AppIndex);
    if (!profile) {
        return false;
    }
    CAppEntry::HotCellList& cells = (*profile).*g.list;
    const std::int32_t index = request->Index;
    // With an empty list only -1 passes; it then changes nothing and still succeeds.
    if (index < -1 || (index >= 0 && static_cast<std::size_t>(index) >= cells.size())) {
        return false;
    }
    // A work record for as many elements as the profile has now; the defaults fill no more.
    const std::size_t elements = std::min(cells.size() / g.cellsPerElement, g.maxElements);
    // The zero fill matters twice: Count stays 0 if the file has no such group, and keys missing
    // from an existing entry come out as zero or empty text.
    std::vector<unsigned char> work(kElements + elements * ElementSize(g), 0);
    LoadControls(tablet, DefaultControls(tablet), 0, g, work.data(), work.size());
    std::int32_t count = 0;
    std::memcpy(&count, work.data() + offsetof(USERSETTINGPENBUTTTON, Count), sizeof count);
    // With 8 dial cells in the profile and one dial in the defaults this is min(1 * 4, 8) = 4. An
    // Index of -1 then restores cells 0 to 3, while an Index of 5 changes nothing and the call
    // still returns true.
    const std::size_t defaults =
        std::min(static_cast<std::size_t>(std::max(count, 0)) * g.cellsPerElement, cells.size());
    const std::size_t first = index < 0 ? 0 : static_cast<std::size_t>(index);
    // The range is half open: a single index of 5 gives first 5 and last 6.
    const std::size_t last = index < 0 ? cells.size() : first + 1;
    // Hot cells the default file has no entry for keep their action.
    for (std::size_t k = first; k < last && k < defaults; ++k) {
        const unsigned char* at = work.data() + CellOffset(g, k);
        if (g.gesture) {
            TOUCH_GESTURE t;
            std::memcpy(&t, at, sizeof t);
            // The existing hot cell takes the new action in place, so the list keeps its length
            // and its cell objects.
            cells[k]->SetTouchGesture(&t);
        } else {
            HOTCELL_STRUCT h;
            std::memcpy(&h, at, sizeof h);
            cells[k]->SetHotcellStruct(&h);
        }
    }
    return true;
}

}  // namespace

// The record must arrive initialised, because fields without a key in the default file keep the
// bytes the caller put there.
std::size_t CTablet::GetDefaultSettingPenButton(USERSETTINGPENBUTTTON* record, std::size_t size) {
    return GetDefaults(*this, kPenButtonGroup, record, size);
}
std::size_t CTablet::GetDefaultSettingHotkey(USERSETTINGHOTKEY* record, std::size_t size) {
    return GetDefaults(*this, kHotkeyGroup, record, size);
}
std::size_t CTablet::GetDefaultSettingSoftkey(USERSETTINGSOFTKEY* record, std::size_t size) {
    return GetDefaults(*this, kSoftkeyGroup, record, size);
}
std::size_t CTablet::GetDefaultSettingDial(USERSETTINGDIAL* record, std::size_t size) {
    return GetDefaults(*this, kDialGroup, record, size);
}
std::size_t CTablet::GetDefaultSettingTouchGesture(USERSETTINGTOUCH* record, std::size_t size) {
    return GetDefaults(*this, kTouchGroup, record, size);
}
// Unlike the matching Get function this changes the live profile named in the request, not a
// record.
bool CTablet::SetDefaultSettingPenButton(const DEFAULTSETTINGSTRUCT* request) {
    return RestoreDefaults(*this, kPenButtonGroup, request);
}
bool CTablet::SetDefaultSettingHotkey(const DEFAULTSETTINGSTRUCT* request) {
    return RestoreDefaults(*this, kHotkeyGroup, request);
}
bool CTablet::SetDefaultSettingSoftkey(const DEFAULTSETTINGSTRUCT* request) {
    return RestoreDefaults(*this, kSoftkeyGroup, request);
}
bool CTablet::SetDefaultSettingDial(const DEFAULTSETTINGSTRUCT* request) {
    return RestoreDefaults(*this, kDialGroup, request);
}
// The default gesture name is read together with the action, and both are handed to the cell in
// one TOUCH_GESTURE.
bool CTablet::SetDefaultSettingTouchGesture(const DEFAULTSETTINGSTRUCT* request) {
    return RestoreDefaults(*this, kTouchGroup, request);
}

}  // namespace ink::host
